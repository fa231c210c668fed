// The Documents card: one row per capture, newest first, with a thumbnail,
// the kind, the time and the caption; a row opens the capture's preview.
#pragma once

#include "views/kit/SectionCard.h"

#include <QList>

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

private:
    QString signature_;
    QList<QWidget*> rows_;
};

} // namespace qm
