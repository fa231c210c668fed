/*
 * Lists a contact's captures as clickable rows and redraws them only when something they show has
 * changed. showContact() joins the data of the captures and the state of their image files into
 * one signature text and compares it with the last one. A change in the watched folder does not
 * redraw anything itself: it emits filesChanged(), the detail view calls showContact() again, and
 * the signature decides. Clicking a row emits captureChosen() with its capture.
 */
#include "views/contacts/ContactDocumentsSection.h"

#include "views/contacts/ContactDetailRules.h"
#include "views/kit/DateText.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"
#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "platform/MediaFolders.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

namespace {

// Fills the 48 by 48 square and crops what sticks out: an image of 200 by 100 is scaled to 96 by
// 48 and drawn from x = -24, losing 24 pixels on either side. With no path, or a file that cannot
// be decoded, a symbol on a plain ground is drawn instead.
QPixmap thumbnail(const std::optional<QString>& path)
{
    QPixmap out(48, 48);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 48, 48), 6, 6);
    QImage img;
    if (path) img = QImageReader(*path).read();
    if (!img.isNull()) {
        p.setClipPath(clip);
        const QImage scaled = img.scaled(48, 48, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawImage(QPoint((48 - scaled.width()) / 2, (48 - scaled.height()) / 2), scaled);
    } else {
        p.fillPath(clip, BrandColor::border());
        paintSymbol(p, QRectF(16, 16, 16, 16), Symbol::docTextImage, BrandColor::textSecondary());
    }
    return out;
}

} // namespace

ContactDocumentsSection::ContactDocumentsSection(QWidget* parent)
    : SectionCard(tr("Documents"), Symbol::docRichtext, nullptr, parent), watcher_(new QFileSystemWatcher(this))
{
    // Shown again by the detail, which watches the reads of every showing.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // Before the first contact there are no rows to bring up to date.
        if (contact_) Q_EMIT filesChanged();
    });
}

// Tries the folders from the deepest up and takes the first that exists. If only the event's
// folder is there, creating the photo folder in it raises the signal, and the showContact() that
// follows moves the watch down to it. Without an event the watch is taken off.
void ContactDocumentsSection::watchFolderOf(const std::optional<QUuid>& eventID)
{
    QString target;
    if (eventID) {
        const QString photos = eventPhotosDirectory(*eventID);
        for (const QString& folder : { photos, QFileInfo(photos).path(), eventsMediaRoot() }) {
            if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
                target = folder;
                break;
            }
        }
    }
    const QStringList watched = watcher_->directories();
    // At most one folder is watched, so comparing with a list of one is enough. Qt drops a deleted
    // folder by itself, and the next call then finds the list empty and adds what exists.
    if (watched == QStringList{ target } || (watched.isEmpty() && target.isEmpty())) return;
    if (!watched.isEmpty()) watcher_->removePaths(watched);
    if (!target.isEmpty()) watcher_->addPath(target);
}

void ContactDocumentsSection::showContact(Contact* c)
{
    // A null contact is ignored and leaves the rows as they are.
    if (!c) return;
    contact_ = c;
    const QList<CaptureMedia*> captures = ContactDetailRules::sortedCaptures(*c);
    const std::optional<QUuid> eventID = c->event() ? std::optional<QUuid>(c->event()->id()) : std::nullopt;
    // Done before the signature check because the folder to watch can change while the rows stay
    // the same.
    watchFolderOf(eventID);
    QString signature = eventID ? eventID->toString() : QString();
    for (const CaptureMedia* m : captures) {
        // A missing caption is written as the separator itself, so it gives two separators where
        // an empty caption gives one, and the two differ.
        signature += m->id().toString() + m->captureType() + m->imageFileName() + m->capturedAt().toString(Qt::ISODateWithMs) +
                     m->caption().value_or(QStringLiteral("\x1f")) + QLatin1Char('\x1f');
        // The image file as it is now: a file that arrives or changes redraws the row.
        if (const auto path = ContactDetailRules::captureImagePath(eventID, m->imageFileName())) {
            // Size and time of change stand for the content, which spares decoding each image just
            // to compare it.
            const QFileInfo file(*path);
            signature += QString::number(file.size()) + QLatin1Char(':') +
                         QString::number(file.lastModified().toMSecsSinceEpoch());
        }
        signature += QLatin1Char('\x1e');
    }
    // Nothing visible changed, so the rows stay, along with their focus, and no image is decoded
    // again. A first contact without event or captures matches the initial empty signature, and
    // needs no rows.
    if (signature == signature_) return;
    signature_ = signature;
    // Deleting a row also takes it out of the layout; the list must be cleared after it, or rows()
    // would hand out dead pointers.
    qDeleteAll(rows_);
    rows_.clear();
    for (CaptureMedia* m : captures) {
        auto* row = new QPushButton(this);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
        const QString title = ContactDetailRules::captureTitle(m->captureType());
        row->setAccessibleName(title);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->setSpacing(12);
        auto* thumb = new QLabel(row);
        thumb->setPixmap(thumbnail(ContactDetailRules::captureImagePath(eventID, m->imageFileName())));
        thumb->setFixedSize(48, 48);
        h->addWidget(thumb);
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        col->addWidget(plainLabel(title, BrandFont::bodyEmphasis(), BrandColor::textPrimary(), row));
        col->addWidget(plainLabel(abbreviatedDateTimeText(m->capturedAt()),
                                  BrandFont::caption(), BrandColor::textSecondary(), row));
        if (m->caption() && !m->caption()->isEmpty()) {
            QLabel* caption = plainLabel(*m->caption(), BrandFont::caption(), BrandColor::textSecondary(), row);
            caption->setWordWrap(true);
            // Room for two lines: with a line spacing of 14 the limit is 14 * 2 + 2 = 30 pixels,
            // and a longer caption is cut off there.
            caption->setMaximumHeight(QFontMetrics(BrandFont::caption()).lineSpacing() * 2 + 2);
            col->addWidget(caption);
        }
        h->addLayout(col, 1);
        h->addWidget(new SystemSymbol(Symbol::arrowUpForwardSquare, 12, BrandColor::textSecondary(), row));
        // A button works out its size from its own text and icon, not from the layout inside it,
        // so the height is set by hand: 48 for the thumbnail, 2 + 2 for the margins and 4 to
        // spare.
        row->setMinimumHeight(52 + 4);
        // Lets a click on a label or picture reach the button beneath. It has to come after the
        // last child is added, since later ones would not be found.
        for (QWidget* child : row->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(row, &QPushButton::clicked, this, [this, m] { Q_EMIT captureChosen(m); });
        contentLayout()->addWidget(row);
        rows_.append(row);
    }
}

} // namespace qm
