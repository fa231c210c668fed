// Paints one contact list row (name with rating stars, company line, owner
// line, the five status slots, the score pill and the favourite star) with
// the selection mark and tint of the window's selected contact. The list
// flips the favourite when the star is clicked.
#pragma once

#include <QStyledItemDelegate>
#include <functional>

namespace qm {

class Contact;

class ContactRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 76;

    using ContactTest = std::function<bool(const Contact&)>;
    ContactRowDelegate(ContactTest isSelected, ContactTest hasDraft, QObject* parent = nullptr);

    // Where the favourite star of a row drawn in rowRect lies.
    static QRect starRect(const QRect& rowRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ContactTest isSelected_;
    ContactTest hasDraft_;
};

} // namespace qm
