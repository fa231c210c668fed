/*
 * Builds the search box, sort bar and row list, and gives row painters their drawing helpers. The
 * text and symbol helpers each return the x where they stopped, so a painter can chain them from
 * left to right and add its own gaps. They set the painter's pen and font without restoring them.
 */
#include "views/companies/ListChrome.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>

namespace qm {

SearchBox makeSearchBox(QWidget* parent, int fieldWidth, const QString& accessibleName)
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("searchBox"));
    box->setStyleSheet(
        QStringLiteral("#searchBox { background: #FFFFFF; border: 0.5px solid #E5DFD8; border-radius: 5px; }"));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(4);
    layout->addWidget(new SystemSymbol(Symbol::magnifyingglass, 10, BrandColor::textSecondary(), box));
    auto* field = new QLineEdit(box);
    field->setFrame(false);
    field->setPlaceholderText(QCoreApplication::translate("ListChrome", "Search"));
    field->setAccessibleName(accessibleName);
    field->setFont(BrandFont::caption());
    field->setFixedWidth(fieldWidth);
    layout->addWidget(field);
    return { box, field };
}

SortBar makeSortBar(QWidget* parent, const QList<QPair<QString, int>>& items)
{
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 3, 10, 3);
    bar->setSpacing(6);
    QLabel* label = plainLabel(QCoreApplication::translate("ListChrome", "Sort:"), BrandFont::caption(),
                               BrandColor::textSecondary(), parent);
    bar->addWidget(label);
    auto* menu = new QComboBox(parent);
    label->setBuddy(menu);
    menu->setAccessibleName(QCoreApplication::translate("ListChrome", "Sort"));
    // The value travels as the item's user data, so callers can read it back with currentData()
    // whatever the translated title is.
    for (const auto& [title, value] : items) menu->addItem(title, value);
    menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    bar->addWidget(menu);
    return { bar, menu };
}

void paintRowFrame(QPainter* p, const QRect& r, bool selected)
{
    if (selected) {
        QPainterPath path;
        // The tint stops one pixel short of the bottom to leave the divider clear: in a row 50
        // high from y 0 it covers 0 to 48, and the divider is at 49.
        path.addRoundedRect(QRectF(r.adjusted(4, 0, -4, -1)), 6, 6);
        p->fillPath(path, withOpacity(BrandColor::accent(), 0.08));
    }
    p->setPen(BrandColor::border());
    p->drawLine(r.left() + 16, r.bottom(), r.right(), r.bottom());
}

QListView* makeRowList(QWidget* parent, QAbstractItemDelegate* delegate, const QString& accessibleName)
{
    auto* list = new QListView(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setAccessibleName(accessibleName);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    delegate->setParent(list);
    list->setItemDelegate(delegate);
    list->setStyleSheet(QStringLiteral("QListView { background: #F5F2EE; }"));
    return list;
}

int drawRowText(QPainter* p, int x, int baselineY, const QString& text, const QFont& font, const QColor& color,
                int maxRight)
{
    // An empty text takes no room, and the painter's font and pen are left as they were.
    if (text.isEmpty()) return x;
    p->setFont(font);
    p->setPen(color);
    const QFontMetrics fm(font);
    // Once x has passed maxRight the width is held at 0 instead of going negative. From x 100 with
    // maxRight 250 the text gets 150.
    const QString shown = fm.elidedText(text, Qt::ElideRight, qMax(0, maxRight - x));
    p->drawText(x, baselineY, shown);
    return x + fm.horizontalAdvance(shown);
}

int drawRowSymbol(QPainter* p, int x, int baselineY, Symbol name, int side, const QColor& color)
{
    // The square's bottom edge lies on the baseline: baseline 30 and side 12 give y 18 to 30.
    paintSymbol(*p, QRectF(x, baselineY - side, side, side), name, color);
    return x + side;
}

} // namespace qm
