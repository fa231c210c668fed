// What happened to a contact, as the recent-activity tables show it: a dot
// in the accent colour when the contact was met in person (else "D4C5B9")
// and the action text ("Met", "Promoted to Target", "Enriched", "Added"), cut
// with an ellipsis when its column is narrower.
#pragma once

#include <QWidget>

namespace qm {

class Contact;

class ColumnLabel;
class StatusDot;

class ActivityActionCell : public QWidget {
    Q_OBJECT
public:
    explicit ActivityActionCell(QWidget* parent = nullptr);
    void setContact(const Contact* contact);
    QString text() const;
    // The action text as painted: cut with an ellipsis in a narrow column.
    QString shownText() const;

private:
    StatusDot* dot_;
    ColumnLabel* label_;
};

} // namespace qm
