/*
 * Builds the frame the settings tabs are laid out in, with the returned layouts as the link
 * between the steps. makeFormPage puts a scroll area into a tab and returns the column inside it;
 * addFormGroup inserts a group into that column and returns the column inside the group's box,
 * which the caller fills. The page column must keep the stretch it is created with as its last
 * item, because groups are inserted just before it.
 */
#include "views/settings/SettingsForm.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

QVBoxLayout* makeFormPage(QWidget* tab)
{
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(tab);
    // The content takes the width of the view, and there is no horizontal bar, so long text has to
    // wrap to be read in full.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(16, 12, 16, 16);
    page->setSpacing(14);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    page->addStretch(1);
    return page;
}

QVBoxLayout* addFormGroup(QVBoxLayout* page, const QString& heading)
{
    QWidget* parent = page->parentWidget();
    auto* group = new QWidget(parent);
    auto* v = new QVBoxLayout(group);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    if (!heading.isEmpty())
        v->addWidget(plainLabel(heading, makeBrandFont(13, BrandWeight::Semibold), BrandColor::textPrimary(), group));
    auto* box = new QFrame(group);
    // The style is bound to this object name because a QLabel is a QFrame too: a rule for the
    // class would draw the border around labels inside the box as well.
    box->setObjectName(QStringLiteral("formGroup"));
    box->setStyleSheet(QStringLiteral("#formGroup { background: #FFFFFF; border: 1px solid #E5DFD8; border-radius: 8px; }"));
    auto* content = new QVBoxLayout(box);
    content->setContentsMargins(12, 10, 12, 10);
    content->setSpacing(8);
    v->addWidget(box);
    // Keep the stretch at the end of the page.
    page->insertWidget(page->count() - 1, group);
    return content;
}

// Climbs from the column to the box and from the box to the group, so it works only for a column
// from addFormGroup and relies on there being no widget in between.
QWidget* formGroupWidget(QVBoxLayout* content) { return content->parentWidget()->parentWidget(); }

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    QLabel* l = plainLabel(text, makeBrandFont(11), BrandColor::textSecondary(), parent);
    l->setWordWrap(true);
    return l;
}

QHBoxLayout* headerRow(Symbol symbol, const QString& title, const QString& caption, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    // Aligned to the top so that the symbol stays beside the title when the caption wraps over
    // several lines.
    row->addWidget(new SystemSymbol(symbol, 20, BrandColor::accent(), parent), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(plainLabel(title, makeBrandFont(13, BrandWeight::Semibold), BrandColor::textPrimary(), parent));
    column->addWidget(captionLabel(caption, parent));
    row->addLayout(column, 1);
    return row;
}

} // namespace qm
