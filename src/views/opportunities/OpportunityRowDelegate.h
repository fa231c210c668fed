// Paints one row of the opportunity list: confidence dot, title, company and
// stage with its colour, owner line, confidence label and amount, on the
// selection's tint when the row is the selected opportunity. Every row has
// one height, with room for an owner line while any listed row has one, so
// the list lays out without asking each row.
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

    void setRoomForOwner(bool room) { roomForOwner_ = room; }
    bool roomForOwner() const { return roomForOwner_; }

private:
    bool roomForOwner_ = false;
};

} // namespace qm
