// One hit of the global search in the overlay's list: the category's symbol,
// the main and secondary text, the event's name as a pill (when allowed and
// known) and a tinted background while it is the highlighted hit. A click
// opens it and hovering highlights it; the overlay attaches both. Assistive
// technology sees a list item, selected while highlighted, whose press opens
// it.
#pragma once

#include "views/kit/SymbolTable.h"

#include "services/SearchResult.h"

#include <QAbstractButton>

class QLabel;

namespace qm {

class SearchResultRow : public QAbstractButton {
    Q_OBJECT
public:
    SearchResultRow(const SearchResult& result, bool showEventPill, QWidget* parent = nullptr);

    // The system symbol of a category.
    static Symbol symbolOf(SearchResultCategory category);

    const SearchResult& result() const { return result_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QLabel* secondaryLabel() const { return secondary_; }
    QLabel* eventPill() const { return pill_; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void hovered();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* e) override;

private:
    SearchResult result_;
    QLabel* primary_;
    QLabel* secondary_ = nullptr;
    QLabel* pill_ = nullptr;
    bool selected_ = false;
};

} // namespace qm
