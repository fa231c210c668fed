// What happened to a contact, as the recent-activity tables show it: a dot
// in the accent colour when the contact was met in person (else "D4C5B9")
// and the action text ("Met", "Promoted to Target", "Enriched", "Added").
// The cell takes its whole column and draws both inside it, at the leading
// edge or centred; a text longer than the column is cut with an ellipsis.
#pragma once

#include <QColor>
#include <QWidget>

namespace qm {

class Contact;

class ActivityActionCell : public QWidget {
    Q_OBJECT
public:
    explicit ActivityActionCell(Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);
    void setContact(const Contact* contact);
    QString text() const { return text_; }
    QColor dotColor() const { return dot_; }
    // The action text as painted at the present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Qt::Alignment alignment_;
    QColor dot_;
    QString text_;
};

} // namespace qm
