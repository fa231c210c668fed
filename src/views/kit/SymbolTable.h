// The one list of the system-symbol names the views draw, each with the icon
// file drawn for it (resources/icons, compiled in under ":/icons"). Views name
// a symbol by its enumerator, so every name in use is in this list and has
// its icon by construction.
#pragma once

#include <QList>
#include <QString>

namespace qm {

// X(enumerator, system-symbol name, icon file without ".svg"). An outline
// icon stands for both the plain and the ".fill" form of a symbol unless the
// filled form has a drawing of its own.
#define QM_SYMBOLS(X) \
    X(archivebox, "archivebox", "archive") \
    X(arrowClockwise, "arrow.clockwise", "rotate-cw") \
    X(arrowDownCircle, "arrow.down.circle", "circle-arrow-down") \
    X(arrowDownDoc, "arrow.down.doc", "file-down") \
    X(arrowRightCircle, "arrow.right.circle", "circle-arrow-right") \
    X(arrowTriangle2Circlepath, "arrow.triangle.2.circlepath", "refresh-cw") \
    X(arrowUpCircle, "arrow.up.circle", "circle-arrow-up") \
    X(arrowUpForwardSquare, "arrow.up.forward.square", "square-arrow-out-up-right") \
    X(arrowUpRight, "arrow.up.right", "arrow-up-right") \
    X(at, "at", "at-sign") \
    X(bell, "bell", "bell") \
    X(bold, "bold", "bold") \
    X(brain, "brain", "brain") \
    X(building2, "building.2", "building-2") \
    X(building2Fill, "building.2.fill", "building-2") \
    X(calendar, "calendar", "calendar") \
    X(calendarBadgeClock, "calendar.badge.clock", "calendar-clock") \
    X(calendarBadgePlus, "calendar.badge.plus", "calendar-plus") \
    X(chartBarFill, "chart.bar.fill", "chart-column") \
    X(chartPieFill, "chart.pie.fill", "chart-pie") \
    X(checkmark, "checkmark", "check") \
    X(checkmarkCircle, "checkmark.circle", "circle-check") \
    X(checkmarkCircleFill, "checkmark.circle.fill", "circle-check") \
    X(checkmarkSeal, "checkmark.seal", "badge-check") \
    X(checkmarkSealFill, "checkmark.seal.fill", "badge-check") \
    X(checkmarkShieldFill, "checkmark.shield.fill", "shield-check") \
    X(chevronDown, "chevron.down", "chevron-down") \
    X(chevronRight, "chevron.right", "chevron-right") \
    X(chevronUp, "chevron.up", "chevron-up") \
    X(circle, "circle", "circle") \
    X(clockFill, "clock.fill", "clock") \
    X(docOnDoc, "doc.on.doc", "copy") \
    X(docPlaintext, "doc.plaintext", "file") \
    X(docRichtext, "doc.richtext", "file-type") \
    X(docText, "doc.text", "file-text") \
    X(docTextImage, "doc.text.image", "file-image") \
    X(envelope, "envelope", "mail") \
    X(envelopeFill, "envelope.fill", "mail") \
    X(exclamationmarkTriangle, "exclamationmark.triangle", "triangle-alert") \
    X(exclamationmarkTriangleFill, "exclamationmark.triangle.fill", "triangle-alert") \
    X(flagFill, "flag.fill", "flag") \
    X(flameFill, "flame.fill", "flame") \
    X(gearshape, "gearshape", "settings") \
    X(globe, "globe", "globe") \
    X(handRaised, "hand.raised", "hand") \
    X(infoCircle, "info.circle", "info") \
    X(iphone, "iphone", "smartphone") \
    X(iphoneAndArrowForward, "iphone.and.arrow.forward", "smartphone-nfc") \
    X(iphoneSlash, "iphone.slash", "phone-off") \
    X(italic, "italic", "italic") \
    X(line3HorizontalDecreaseCircle, "line.3.horizontal.decrease.circle", "list-filter") \
    X(link, "link", "link") \
    X(linkCircle, "link.circle", "link") \
    X(listBullet, "list.bullet", "list") \
    X(lockFill, "lock.fill", "lock") \
    X(lockShield, "lock.shield", "shield-lock") \
    X(magnifyingglass, "magnifyingglass", "search") \
    X(mappin, "mappin", "map-pin") \
    X(mappinAndEllipse, "mappin.and.ellipse", "map-pinned") \
    X(network, "network", "network") \
    X(noteText, "note.text", "notepad-text") \
    X(paperplane, "paperplane", "send") \
    X(paperplaneFill, "paperplane.fill", "send") \
    X(pencil, "pencil", "pencil") \
    X(pencilAndOutline, "pencil.and.outline", "pencil-ruler") \
    X(pencilLine, "pencil.line", "pencil-line") \
    X(person2, "person.2", "users") \
    X(person2Fill, "person.2.fill", "users") \
    X(personBadgeKey, "person.badge.key", "user-key") \
    X(personBadgeKeyFill, "person.badge.key.fill", "user-key") \
    X(personCircle, "person.circle", "circle-user") \
    X(personFill, "person.fill", "user") \
    X(personFillCheckmark, "person.fill.checkmark", "user-check") \
    X(personFillQuestionmark, "person.fill.questionmark", "user-search") \
    X(personSlash, "person.slash", "user-x") \
    X(photo, "photo", "image") \
    X(powerplug, "powerplug", "plug") \
    X(qrcode, "qrcode", "qr-code") \
    X(scope, "scope", "crosshair") \
    X(sliderHorizontal3, "slider.horizontal.3", "sliders-horizontal") \
    X(squareAndArrowDown, "square.and.arrow.down", "download") \
    X(squareAndArrowUp, "square.and.arrow.up", "share") \
    X(star, "star", "star") \
    X(starFill, "star.fill", "star-fill") \
    X(tag, "tag", "tag") \
    X(target, "target", "target") \
    X(textBadgeStar, "text.badge.star", "file-text-sparkles") \
    X(trash, "trash", "trash-2") \
    X(tray, "tray", "inbox") \
    X(trayAndArrowUp, "tray.and.arrow.up", "archive-restore") \
    X(underline, "underline", "underline") \
    X(vovavivs, "vovavivs", "sparkles") \
    X(waveform, "waveform", "audio-waveform") \
    X(xmark, "xmark", "x") \
    X(xmarkCircle, "xmark.circle", "circle-x") \
    X(xmarkCircleFill, "xmark.circle.fill", "circle-x") \
    X(xmarkShieldFill, "xmark.shield.fill", "shield-x")

enum class Symbol {
    None, // no symbol: draws nothing
#define QM_SYMBOL_ENUMERATOR(id, name, file) id,
    QM_SYMBOLS(QM_SYMBOL_ENUMERATOR)
#undef QM_SYMBOL_ENUMERATOR
};

// Every symbol of the list (None excepted), in list order.
const QList<Symbol>& allSymbols();

// The system-symbol name ("checkmark.circle.fill"); empty for None.
QString symbolName(Symbol symbol);

// The resource path of the icon drawn for the symbol (":/icons/<file>.svg");
// empty for None.
QString symbolIconPath(Symbol symbol);

// A short readable name for a symbol ("checkmark.circle.fill" -> "checkmark
// circle"), used as the accessible name of a lone symbol.
QString symbolReadableName(Symbol symbol);

} // namespace qm
