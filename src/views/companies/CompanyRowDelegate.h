// Paints one company row of the company list: name, member count and
// industry, the owner line, the rating stars and the chevron, on the
// selection's tint when the row's company is the selected one.
#pragma once

#include <QStyledItemDelegate>

namespace qm {

class CompanyRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // What a row of the company model answers besides its name.
    enum Role {
        CountTextRole = Qt::UserRole + 1,
        IndustryTextRole,
        OwnersTextRole,
        UnownedTextRole,
        StarsRole,    // int: filled stars, 0 = no stars
        SelectedRole, // bool
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace qm
