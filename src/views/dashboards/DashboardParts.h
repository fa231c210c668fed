// Pieces both dashboards lay out: section headings, thin rules, the tinted
// header card, rows of six equal columns and the fonts of the big figures.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QStringList>

class QHBoxLayout;
class QVBoxLayout;

namespace qm {

class SectionCard;
class StatTile;

// The page of a dashboard: a scrolling column filling the view, 16 in from
// its edges and 16 between the cards.
QVBoxLayout* dashboardColumn(QWidget* view);
// Sets the text only when it differs, so an unchanged label is not redrawn.
void setTextIfChanged(QLabel* label, const QString& text);
// A symbol in the secondary text colour before a label, spacing apart;
// fillRow adds a stretch after them.
QWidget* symbolText(Symbol symbol, double symbolSize, QLabel* text, int spacing, QWidget* parent,
                    bool fillRow = true);
// A section heading over a card without title, 8 points apart.
struct HeadedCard {
    QWidget* block;
    SectionCard* card;
};
HeadedCard headedCard(const QString& heading, QWidget* parent);
// The head row of a six-column table: the heads in 13 regular, 6B6660.
QWidget* tableHeaderRow(const QStringList& heads, QWidget* parent);
// A headed card that opens with a table's head row and a rule under it.
HeadedCard tableCard(const QString& heading, const QStringList& heads, QWidget* parent);
// A column of rows 12 apart, in a widget of its own at the end of the content.
QVBoxLayout* rowsColumn(QVBoxLayout* content, QWidget* parent);

// The row of stat tiles under a header card's titles.
QHBoxLayout* tileRow();
// The pipeline tile and the rule before it show only when there is a
// pipeline, with its compact figure.
void showPipelineTile(StatTile* tile, QWidget* rule, double total, const QString& currency);

// The column of a card of action rows: its heading ("NEXT ACTIONS",
// "ATTENTION ITEMS") padded 8 below, rows added after it without spacing.
QVBoxLayout* actionCardColumn(SectionCard* card, const QString& heading);
// "All caught up — no pending actions" after its seal, not clickable.
QWidget* allCaughtUpLine(const QString& text, QWidget* parent);
// A line that says what could not be read from the store, in the danger
// colour; SQLite's words as its tooltip. Hidden until shown.
QLabel* makeUnreadLine(const QString& text, QWidget* parent);

// The widgets of the list that are visible within the ancestor.
template <class W> QList<W*> visibleWithin(std::initializer_list<W*> widgets, const QWidget* within)
{
    QList<W*> out;
    for (W* w : widgets)
        if (w->isVisibleTo(within)) out.append(w);
    return out;
}

// The texts of the rows (structs with a `row` widget) visible within the ancestor.
template <class Row, class Text>
QStringList textsOfVisibleRows(const QList<Row*>& rows, const QWidget* within, Text text)
{
    QStringList out;
    for (const Row* r : rows)
        if (r->row->isVisibleTo(within)) out << text(r);
    return out;
}

// Shows the first `count` rows (structs with a `row` widget), hides the rest,
// and fills each shown row with fill(row, index).
template <class Row, class Fill> void showRows(const QList<Row*>& rows, qsizetype count, Fill fill)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i]->row->setVisible(i < count);
        if (i < count) fill(rows[i], i);
    }
}

// "NEXT ACTIONS" and the other headings: 12 semibold, tracked, 6B6660.
QLabel* sectionHeading(const QString& text, int leadingPadding, QWidget* parent);
// A thin horizontal rule across its parent's width.
QFrame* horizontalRule(QWidget* parent);
// A thin vertical rule 40 high between two tiles.
QFrame* verticalRule(QWidget* parent);
// The rounded system font with digits of equal width.
QFont roundedDigitsFont(double size);

// The tinted, rounded card of a dashboard's header.
class HeaderCard : public QFrame {
public:
    explicit HeaderCard(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* column_;
};

// A row of six columns of equal width; cells are added left to right.
class SixColumnRow : public QWidget {
public:
    SixColumnRow(int verticalPadding, QWidget* parent = nullptr);
    // Puts the widget in the next column (leading alignment for the first
    // column, centred for the others unless told).
    void addCell(QWidget* cell);
    void addCell(QWidget* cell, Qt::Alignment alignment);
    // Puts the widgets in the next columns and fills the rest with empty space.
    void addCells(std::initializer_list<QWidget*> cells);
    // Fills the remaining columns with empty space.
    void fillEmpty();

private:
    QHBoxLayout* layout_;
    int cells_ = 0;
};

// A label of one line in a column: it holds and offers its whole text, and
// paints it cut with an ellipsis where its column ends.
class ColumnLabel : public QLabel {
public:
    ColumnLabel(const QFont& font, const QColor& color, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return text(); }
    // What is painted at the present width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace qm
