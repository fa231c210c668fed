// The chips above the contact list, one per filter flag, that wrap onto
// further lines in a narrow pane, and a "Clear" chip while any flag is on.
// The bar holds no state: it shows the flags it is given and reports clicks.
#pragma once

#include "views/kit/SymbolTable.h"

#include "views/contacts/ContactFilters.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace qm {

// A capsule that toggles one filter: its symbol and title, and a check mark
// in place of the symbol while on. The clear chip has no symbol and does not
// toggle. The title is shown as given, "&" included.
class FilterChip : public QAbstractButton {
    Q_OBJECT
public:
    // Sizes in points: the title, the symbol off and the check mark on, the
    // space between them, and the padding around them.
    struct Metrics {
        double titleSize;
        double symbolSize;
        double checkSize;
        int spacing;
        int padding;
        int verticalPadding;
        int clearPadding;
    };
    // The contact list's chips and the opportunity list's (a size larger).
    static const Metrics contactMetrics;
    static const Metrics opportunityMetrics;

    FilterChip(const QString& title, Symbol symbol, bool checkable, const Metrics& metrics,
               QWidget* parent = nullptr);
    Symbol symbol() const { return symbol_; }
    // The symbol drawn now: the chip's own while off, a check mark while on.
    Symbol shownSymbol() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont titleFont(bool on) const;
    int horizontalPadding() const;
    // The symbol, the space after it and the title.
    int contentWidth() const;
    Symbol symbol_;
    Metrics metrics_;
};

class FilterChipBar : public QWidget {
    Q_OBJECT
public:
    struct ChipSpec {
        QString title;
        Symbol symbol = Symbol::None;
        bool ContactFilters::*flag;
    };
    // The seven chips in their order.
    static const QList<ChipSpec>& chipSpecs();

    explicit FilterChipBar(QWidget* parent = nullptr);
    void setFilters(const ContactFilters& filters);
    const QList<FilterChip*>& chips() const { return chips_; }
    FilterChip* clearChip() const { return clear_; }

Q_SIGNALS:
    void filtersChanged(const qm::ContactFilters& filters);
    void clearRequested();

private:
    ContactFilters filters_;
    QList<FilterChip*> chips_;
    FilterChip* clear_;
};

} // namespace qm
