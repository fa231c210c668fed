/*
 * Builds the layout scaffolding that panes are put together from and hands back the parts for the
 * caller to fill. The page that fills a view is the plain scroll page set in an outer layout
 * without margins, with the caller's margins put over the default ones. The pointers given back
 * carry no ownership: the widgets and layouts belong to the Qt parent passed in.
 */
#include "views/main/PaneWidgets.h"

#include "views/kit/Divider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

void fillBackground(QWidget* widget, const QColor& color)
{
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

ScrollPage makeScrollPage(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* host = new QWidget;
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(24, 24, 24, 24);
    scroll->setWidget(host);
    // setWidget turns on the host's own background fill, so the fills are switched off only after
    // it; in the other order the host would cover the colour behind it.
    scroll->viewport()->setAutoFillBackground(false);
    host->setAutoFillBackground(false);
    return { scroll, host, column };
}

QHBoxLayout* dividedBarRow(QWidget* bar, int spacing)
{
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(horizontalDivider(bar));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(spacing);
    column->addLayout(row);
    return row;
}

ScrollPage fillWithScrollPage(QWidget* view, const QMargins& margins)
{
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    const ScrollPage page = makeScrollPage(view);
    page.scroll->setAccessibleName(view->accessibleName());
    outer->addWidget(page.scroll);
    page.column->setContentsMargins(margins);
    page.column->setSpacing(16);
    return page;
}

} // namespace qm
