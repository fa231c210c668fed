// Paints one row of the draft list: the section header above the first row
// of each section, then the envelope, contact and company, subject, owner
// and date, highlighted when the row's draft is the selected one.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QHash>
#include <QStyledItemDelegate>
#include <QUuid>
#include <functional>

namespace qm {

class DraftRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Header {
        QString text;
        Symbol icon = Symbol::None;
        QColor color;
    };
    static constexpr int rowHeight = 64;
    static constexpr int headerHeight = 30;

    using HeaderOf = std::function<std::optional<Header>(int row)>;
    using IsSelected = std::function<bool(int row)>;

    DraftRowDelegate(HeaderOf header, IsSelected selected, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    HeaderOf header_;
    IsSelected selected_;
};

} // namespace qm
