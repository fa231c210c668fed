// The Documents card: one row per capture, newest first, with a thumbnail,
// the kind, the time and the caption; a row opens the capture's preview.
// The event's photo folder is watched, so an image file that arrives for a
// capture (or changes) shows at once.
#pragma once

#include "views/kit/SectionCard.h"

#include <QList>
#include <QUuid>
#include <optional>

class QFileSystemWatcher;

namespace qm {

class CaptureMedia;
class Contact;

class ContactDocumentsSection : public SectionCard {
    Q_OBJECT
public:
    explicit ContactDocumentsSection(QWidget* parent = nullptr);
    void showContact(Contact* contact);
    const QList<QWidget*>& rows() const { return rows_; }

Q_SIGNALS:
    void captureChosen(CaptureMedia* capture);
    // The photos folder of the shown contact's event changed: its images
    // are to be shown again.
    void filesChanged();

private:
    // Watches the deepest of the photo folder, the event's folder and the
    // folder of all events that exists, so the folder's creation is seen too.
    void watchFolderOf(const std::optional<QUuid>& eventID);

    Contact* contact_ = nullptr;
    QFileSystemWatcher* watcher_;
    QString signature_;
    QList<QWidget*> rows_;
};

} // namespace qm
