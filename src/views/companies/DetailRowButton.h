// A row of a detail card that leads somewhere: an optional leading symbol,
// a column of text lines, trailing texts and a chevron, the whole row one
// flat button. Lines and trailing texts with empty text are hidden, so a row
// is updated in place with new values.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QPushButton>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace qm {

class SystemSymbol;

class DetailRowButton : public QPushButton {
    Q_OBJECT
public:
    explicit DetailRowButton(Symbol leadingSymbol = Symbol::None, QWidget* parent = nullptr);

    // A new line under the others in the left column; returns its index.
    int addLine(const QFont& font, const QColor& color);
    // A new trailing text before the chevron; returns its index.
    int addTrailing(const QFont& font, const QColor& color);
    void setLine(int index, const QString& text);
    void setTrailing(int index, const QString& text);
    QLabel* line(int index) const { return lines_.value(index); }
    QLabel* trailing(int index) const { return trailing_.value(index); }
    void setTrailingSymbol(Symbol symbol, double size, const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* column_;
    QHBoxLayout* trailingRow_;
    QList<QLabel*> lines_;
    QList<QLabel*> trailing_;
    SystemSymbol* trailingSymbol_ = nullptr;
};

// A capsule badge: text with a fill or an outline.
QLabel* makeBadge(QWidget* parent);
void styleBadge(QLabel* badge, const QColor& text, const QColor& fill, const QColor& outline);

// A thin horizontal line across a card.
QWidget* makeDivider(QWidget* parent);

} // namespace qm
