#include "views/kit/SymbolTable.h"

#include <QHash>

#include <algorithm>

namespace qm {
namespace {

const QHash<QString, QString>& table()
{
    // System-symbol name -> icon file (without ".svg"). The outline icon
    // stands for both the plain and the ".fill" form of a symbol.
    static const QHash<QString, QString> icons{
        { QStringLiteral("archivebox"), QStringLiteral("archive") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("rotate-cw") },
        { QStringLiteral("arrow.down.circle"), QStringLiteral("circle-arrow-down") },
        { QStringLiteral("arrow.down.doc"), QStringLiteral("file-down") },
        { QStringLiteral("arrow.right.circle"), QStringLiteral("circle-arrow-right") },
        { QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("refresh-cw") },
        { QStringLiteral("arrow.up.circle"), QStringLiteral("circle-arrow-up") },
        { QStringLiteral("arrow.up.forward.square"), QStringLiteral("square-arrow-out-up-right") },
        { QStringLiteral("arrow.up.right"), QStringLiteral("arrow-up-right") },
        { QStringLiteral("bell"), QStringLiteral("bell") },
        { QStringLiteral("brain"), QStringLiteral("brain") },
        { QStringLiteral("building.2"), QStringLiteral("building-2") },
        { QStringLiteral("building.2.fill"), QStringLiteral("building-2") },
        { QStringLiteral("calendar"), QStringLiteral("calendar") },
        { QStringLiteral("calendar.badge.clock"), QStringLiteral("calendar-clock") },
        { QStringLiteral("calendar.badge.plus"), QStringLiteral("calendar-plus") },
        { QStringLiteral("chart.bar.fill"), QStringLiteral("chart-column") },
        { QStringLiteral("chart.pie.fill"), QStringLiteral("chart-pie") },
        { QStringLiteral("checkmark"), QStringLiteral("check") },
        { QStringLiteral("checkmark.circle"), QStringLiteral("circle-check") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle-check") },
        { QStringLiteral("checkmark.seal"), QStringLiteral("badge-check") },
        { QStringLiteral("checkmark.seal.fill"), QStringLiteral("badge-check") },
        { QStringLiteral("checkmark.shield.fill"), QStringLiteral("shield-check") },
        { QStringLiteral("chevron.down"), QStringLiteral("chevron-down") },
        { QStringLiteral("chevron.right"), QStringLiteral("chevron-right") },
        { QStringLiteral("chevron.up"), QStringLiteral("chevron-up") },
        { QStringLiteral("circle"), QStringLiteral("circle") },
        { QStringLiteral("clock.fill"), QStringLiteral("clock") },
        { QStringLiteral("doc.on.doc"), QStringLiteral("copy") },
        { QStringLiteral("doc.plaintext"), QStringLiteral("file") },
        { QStringLiteral("doc.richtext"), QStringLiteral("file-type") },
        { QStringLiteral("doc.text"), QStringLiteral("file-text") },
        { QStringLiteral("doc.text.image"), QStringLiteral("file-image") },
        { QStringLiteral("envelope"), QStringLiteral("mail") },
        { QStringLiteral("envelope.fill"), QStringLiteral("mail") },
        { QStringLiteral("exclamationmark.triangle"), QStringLiteral("triangle-alert") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("triangle-alert") },
        { QStringLiteral("flag.fill"), QStringLiteral("flag") },
        { QStringLiteral("flame.fill"), QStringLiteral("flame") },
        { QStringLiteral("gearshape"), QStringLiteral("settings") },
        { QStringLiteral("globe"), QStringLiteral("globe") },
        { QStringLiteral("hand.raised"), QStringLiteral("hand") },
        { QStringLiteral("info.circle"), QStringLiteral("info") },
        { QStringLiteral("iphone"), QStringLiteral("smartphone") },
        { QStringLiteral("iphone.and.arrow.forward"), QStringLiteral("smartphone-nfc") },
        { QStringLiteral("iphone.slash"), QStringLiteral("phone-off") },
        { QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("list-filter") },
        { QStringLiteral("link"), QStringLiteral("link") },
        { QStringLiteral("link.circle"), QStringLiteral("link") },
        { QStringLiteral("list.bullet"), QStringLiteral("list") },
        { QStringLiteral("lock.fill"), QStringLiteral("lock") },
        { QStringLiteral("lock.shield"), QStringLiteral("shield-lock") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("search") },
        { QStringLiteral("mappin"), QStringLiteral("map-pin") },
        { QStringLiteral("mappin.and.ellipse"), QStringLiteral("map-pinned") },
        { QStringLiteral("network"), QStringLiteral("network") },
        { QStringLiteral("note.text"), QStringLiteral("notepad-text") },
        { QStringLiteral("paperplane.fill"), QStringLiteral("send") },
        { QStringLiteral("pencil"), QStringLiteral("pencil") },
        { QStringLiteral("pencil.and.outline"), QStringLiteral("pencil-ruler") },
        { QStringLiteral("pencil.line"), QStringLiteral("pencil-line") },
        { QStringLiteral("person.2"), QStringLiteral("users") },
        { QStringLiteral("person.2.fill"), QStringLiteral("users") },
        { QStringLiteral("person.badge.key"), QStringLiteral("user-key") },
        { QStringLiteral("person.badge.key.fill"), QStringLiteral("user-key") },
        { QStringLiteral("person.circle"), QStringLiteral("circle-user") },
        { QStringLiteral("person.fill"), QStringLiteral("user") },
        { QStringLiteral("person.fill.checkmark"), QStringLiteral("user-check") },
        { QStringLiteral("person.fill.questionmark"), QStringLiteral("user-search") },
        { QStringLiteral("person.slash"), QStringLiteral("user-x") },
        { QStringLiteral("photo"), QStringLiteral("image") },
        { QStringLiteral("plus"), QStringLiteral("plus") },
        { QStringLiteral("qrcode"), QStringLiteral("qr-code") },
        { QStringLiteral("scope"), QStringLiteral("crosshair") },
        { QStringLiteral("slider.horizontal.3"), QStringLiteral("sliders-horizontal") },
        { QStringLiteral("sparkles"), QStringLiteral("sparkles") },
        { QStringLiteral("square.and.arrow.down"), QStringLiteral("download") },
        { QStringLiteral("square.and.arrow.up"), QStringLiteral("share") },
        { QStringLiteral("star"), QStringLiteral("star") },
        { QStringLiteral("star.fill"), QStringLiteral("star") },
        { QStringLiteral("tag"), QStringLiteral("tag") },
        { QStringLiteral("target"), QStringLiteral("target") },
        { QStringLiteral("text.badge.star"), QStringLiteral("file-text-sparkles") },
        { QStringLiteral("tray"), QStringLiteral("inbox") },
        { QStringLiteral("tray.and.arrow.up"), QStringLiteral("archive-restore") },
        { QStringLiteral("trash"), QStringLiteral("trash-2") },
        // The mark of AI-written content.
        { QStringLiteral("vovavivs"), QStringLiteral("sparkles") },
        { QStringLiteral("waveform"), QStringLiteral("audio-waveform") },
        { QStringLiteral("xmark"), QStringLiteral("x") },
        { QStringLiteral("xmark.circle"), QStringLiteral("circle-x") },
        { QStringLiteral("xmark.circle.fill"), QStringLiteral("circle-x") },
        { QStringLiteral("xmark.shield.fill"), QStringLiteral("shield-x") },
    };
    return icons;
}

} // namespace

QString symbolIconPath(const QString& name)
{
    const auto it = table().constFind(name);
    if (it == table().constEnd()) return {};
    return QStringLiteral(":/icons/") + *it + QStringLiteral(".svg");
}

QStringList symbolNames()
{
    QStringList names = table().keys();
    std::sort(names.begin(), names.end());
    return names;
}

QString symbolReadableName(const QString& name)
{
    QStringList parts = name.split(u'.', Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("fill"));
    if (name == QStringLiteral("vovavivs")) return QStringLiteral("AI");
    return parts.join(u' ');
}

} // namespace qm
