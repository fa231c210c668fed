// What happened to a contact, as the recent-activity tables show it: a dot
// in the accent colour when the contact was met in person (else "D4C5B9")
// and the action text ("Met", "Promoted to Target", "Enriched", "Added").
#pragma once

#include <QWidget>

class QLabel;

namespace qm {

class Contact;

class StatusDot;

class ActivityActionCell : public QWidget {
    Q_OBJECT
public:
    explicit ActivityActionCell(QWidget* parent = nullptr);
    void setContact(const Contact* contact);
    QString text() const;

private:
    StatusDot* dot_;
    QLabel* label_;
};

} // namespace qm
