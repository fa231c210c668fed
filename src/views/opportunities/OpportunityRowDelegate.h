// Paints one row of the opportunity list: confidence dot, title, company and
// stage with its colour, owner line, confidence label and amount, on the
// selection's tint when the row is the selected opportunity.
#pragma once

#include <QStyledItemDelegate>

namespace qm {

class OpportunityRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        CompanyRole = Qt::UserRole + 1, // empty: not shown
        StageRole,
        StageColorRole,     // QColor
        OwnerTextRole,      // "Owner: Alex B." or empty
        ConfidenceTextRole, // "High" or empty
        ConfidenceColorRole,
        ValueTextRole, // empty without a value
        SelectedRole,
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace qm
