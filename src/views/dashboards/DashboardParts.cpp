/*
 * Builds the widgets and layouts the dashboards share: headed cards, six-column tables, tile rows,
 * rules and status lines. Most functions create a piece under the given parent and hand it back
 * for the caller to place and fill. Tables are made in layers: a headed card receives a header row
 * and a rule, and data rows built from SixColumnRow line up with that header because both divide
 * their width the same way. ColumnLabel fits those columns, as it claims no width of its own and
 * shortens its text only while painting.
 */
#include "views/dashboards/DashboardParts.h"

#include "views/dashboards/CompactCurrencyText.h"
#include "views/dashboards/StatTile.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SectionCard.h"
#include "views/kit/SystemSymbol.h"
#include "views/main/PaneWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qm {

QVBoxLayout* dashboardColumn(QWidget* view)
{
    return fillWithScrollPage(view, QMargins(16, 16, 16, 16)).column;
}

void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text) label->setText(text);
}

// The label passed in is reparented to the new widget, which then owns it. With fillRow, a
// trailing stretch takes the spare width and keeps symbol and text together at the leading edge.
QWidget* symbolText(Symbol symbol, double symbolSize, QLabel* text, int spacing, QWidget* parent,
                    bool fillRow)
{
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(new SystemSymbol(symbol, symbolSize, BrandColor::textSecondary(), w));
    text->setParent(w);
    row->addWidget(text);
    if (fillRow) row->addStretch(1);
    return w;
}

// Returns two widgets: block goes into the caller's layout, card receives the content.
HeadedCard headedCard(const QString& heading, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(sectionHeading(heading, 4, block));
    auto* card = new SectionCard(std::nullopt, std::nullopt, nullptr, block);
    column->addWidget(card);
    return { block, card };
}

// The heads are made without a parent because addCell gives each one its column as parent. Filling
// up to six columns keeps three heads, say, over the first three cells of the rows below.
QWidget* tableHeaderRow(const QStringList& heads, QWidget* parent)
{
    auto* row = new SixColumnRow(0, parent);
    row->setContentsMargins(0, 0, 0, 2);
    for (const QString& h : heads) row->addCell(plainLabel(h, BrandFont::caption(), BrandColor::textTertiary()));
    row->fillEmpty();
    return row;
}

HeadedCard tableCard(const QString& heading, const QStringList& heads, QWidget* parent)
{
    const HeadedCard block = headedCard(heading, parent);
    QVBoxLayout* content = block.card->contentLayout();
    content->addWidget(tableHeaderRow(heads, block.card));
    content->addWidget(horizontalRule(block.card));
    return block;
}

QVBoxLayout* rowsColumn(QVBoxLayout* content, QWidget* parent)
{
    auto* rows = new QWidget(parent);
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    content->addWidget(rows);
    return column;
}

// The layout has no parent yet, so the caller must add it to a layout or widget that takes
// ownership.
QHBoxLayout* tileRow()
{
    auto* tiles = new QHBoxLayout;
    tiles->setContentsMargins(0, 8, 0, 0);
    tiles->setSpacing(0);
    return tiles;
}

// Rule and tile appear and vanish together, so no stray rule remains. For a total of zero or less
// the tile keeps its previous text, unseen.
void showPipelineTile(StatTile* tile, QWidget* rule, double total, const QString& currency)
{
    const bool pipeline = total > 0;
    rule->setVisible(pipeline);
    tile->setVisible(pipeline);
    if (pipeline) tile->setValueText(compactCurrencyText(total, currency));
}

QVBoxLayout* actionCardColumn(SectionCard* card, const QString& heading)
{
    auto* stack = new QVBoxLayout;
    stack->setSpacing(0);
    QLabel* label = sectionHeading(heading, 0, card);
    // This replaces the margins sectionHeading set, which loses nothing as its leading padding is
    // 0 here. With the stack's spacing at 0, these 8 pixels are the gap below the heading.
    label->setContentsMargins(0, 0, 0, 8);
    stack->addWidget(label);
    card->contentLayout()->addLayout(stack);
    return stack;
}

QWidget* allCaughtUpLine(const QString& text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(6);
    row->addWidget(new SystemSymbol(Symbol::checkmarkSealFill, 14, BrandColor::accent(), line));
    row->addWidget(plainLabel(text, BrandFont::bodyRegular(), BrandColor::textSecondary(), line));
    row->addStretch(1);
    return line;
}

// Starts hidden; the caller decides when to show it.
QLabel* makeUnreadLine(const QString& text, QWidget* parent)
{
    QLabel* line = plainLabel(text, BrandFont::bodyRegular(), BrandColor::danger(), parent);
    line->setWordWrap(true);
    line->setContentsMargins(0, 8, 0, 8);
    line->setVisible(false);
    return line;
}

QLabel* sectionHeading(const QString& text, int leadingPadding, QWidget* parent)
{
    QFont font = BrandFont::captionEmphasis();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    QLabel* label = plainLabel(text, font, BrandColor::textTertiary(), parent);
    label->setContentsMargins(leadingPadding, 0, 0, 0);
    return label;
}

QFrame* horizontalRule(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    // The line is nothing but its background: without auto-fill the Window colour set below would
    // not be painted.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, BrandColor::border());
    line->setPalette(pal);
    return line;
}

QFrame* verticalRule(QWidget* parent)
{
    QFrame* line = horizontalRule(parent);
    // Overrides the fixed height of 1 that horizontalRule set.
    line->setFixedSize(1, 40);
    return line;
}

QFont roundedDigitsFont(double size)
{
    QFont font = makeBrandFont(size, BrandWeight::Semibold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

HeaderCard::HeaderCard(QWidget* parent) : QFrame(parent)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(16);
}

// Replaces the frame's own painting; the corners outside the rounded shape stay unpainted, so what
// lies behind shows through.
void HeaderCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(BrandColor::tileFill());
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

SixColumnRow::SixColumnRow(int verticalPadding, QWidget* parent) : QWidget(parent)
{
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    layout_->setSpacing(0);
}

void SixColumnRow::addCell(QWidget* cell)
{
    // The first cell is the leading one; later cells are centred, the count so far telling them
    // apart.
    addCell(cell, cells_ == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
}

void SixColumnRow::addCell(QWidget* cell, Qt::Alignment alignment)
{
    auto* column = new QWidget(this);
    // Ignoring the content's width, together with the equal stretch below, makes all columns
    // equally wide: six columns in 600 pixels get 100 each. Otherwise a long text would widen its
    // column and break the line-up between rows.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* box = new QHBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    if (auto* label = qobject_cast<QLabel*>(cell)) {
        label->setParent(column);
        // A label fills the column and aligns its text inside it, so a ColumnLabel knows the full
        // width it may paint in.
        label->setAlignment(alignment);
        box->addWidget(label);
    } else if (cell && (alignment & Qt::AlignLeft)) {
        // A leading cell takes its whole column, so what it holds is cut
        // only where the column ends.
        cell->setParent(column);
        // Only the vertical part is passed on, since a horizontal flag would hold the cell at its
        // preferred width.
        box->addWidget(cell, 1, alignment & Qt::AlignVertical_Mask);
    } else if (cell) {
        cell->setParent(column);
        box->addWidget(cell, 0, alignment);
    }
    // A null cell still adds an empty column and is counted, which fillEmpty relies on.
    layout_->addWidget(column, 1);
    ++cells_;
}

// Completes the row, so a cell added afterwards would become a seventh column.
void SixColumnRow::addCells(std::initializer_list<QWidget*> cells)
{
    for (QWidget* cell : cells) addCell(cell);
    fillEmpty();
}

void SixColumnRow::fillEmpty()
{
    while (cells_ < 6) addCell(nullptr);
}

ColumnLabel::ColumnLabel(const QFont& font, const QColor& color, QWidget* parent) : QLabel(parent)
{
    // Keeps characters that look like markup as plain text, matching what paintEvent draws.
    setTextFormat(Qt::PlainText);
    setFont(font);
    setLabelColor(this, color);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ColumnLabel::setFullText(const QString& text)
{
    if (text == this->text()) return;
    // The label keeps the whole text (what assistive technology reads and
    // what the layout is offered); only the painting is cut to the width.
    setText(text);
    setAccessibleName(text);
}

// Worked out from the current width at each call, so a resize needs no stored state. The width is
// kept at 1 or more even when the column has collapsed.
QString ColumnLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(contentsRect().width(), 1));
}

// A minimum width of zero lets the column become narrower than the text; the height still follows
// the font.
QSize ColumnLabel::minimumSizeHint() const { return { 0, QLabel::minimumSizeHint().height() }; }

// Draws the shortened text in place of QLabel's own painting, using the alignment addCell set and
// the palette's text colour. Line breaks are drawn as spaces, so a row stays one line high.
void ColumnLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

} // namespace qm
