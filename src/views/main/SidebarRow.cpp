/*
 * Draws one sidebar row as a button whose labels and symbols are child widgets, built anew from
 * the stored content whenever content or selection changes. Colours depend on the selection and
 * are fixed when the parts are made, so a change of selection needs a rebuild and not just a
 * repaint. The background and the focus ring are painted by the row itself beneath those parts.
 * Mouse and keyboard both end in the button's ordinary click.
 */
#include "views/main/SidebarRow.h"

#include "views/kit/Accessibility.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/StatusDot.h"
#include "views/kit/SystemSymbol.h"

#include <QKeyEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

SidebarRow::SidebarRow(const Content& content, bool selected, QWidget* parent)
    : QAbstractButton(parent), content_(content), selected_(selected)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleRole(this, QAccessible::ListItem);
    build();
}

void SidebarRow::setContent(const Content& content, bool selected)
{
    // Equal content returns before anything is deleted, so repeated updates from the owner cost
    // one comparison.
    if (content == content_ && selected == selected_) return;
    content_ = content;
    selected_ = selected;
    // The old layout has to go first, because a widget holds one layout at a time and build()
    // installs a new one. Deleting a layout leaves its widgets alive as children of the row, so
    // the next line deletes them separately.
    delete layout();
    for (QWidget* part : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete part;
    build();
    // The parts show with the row at once, not each from the event loop.
    if (isVisible())
        for (QWidget* part : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) part->show();
    update();
}

void SidebarRow::build()
{
    const Content& content = content_;
    const bool selected = selected_;
    setAccessibleSelected(this, selected);
    setAccessibleName(content.title);
    QStringList about;
    // The spoken description joins the parts that are not empty: detail "3 May" and count "12
    // contacts" give "3 May, 12 contacts". A countAbout, when there is one, is spoken in place of
    // the count.
    for (const QString& part : { content.detail, content.countAbout.isEmpty() ? content.count : content.countAbout })
        if (!part.isEmpty()) about.append(part);
    setAccessibleDescription(about.join(QStringLiteral(", ")));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 6, 10, 6);
    stack->setSpacing(4);
    const QColor white = BrandColor::surface();
    auto* first = new QHBoxLayout;
    auto* second = new QHBoxLayout;

    switch (content.kind) {
    case Kind::Portfolio: {
        first->addWidget(new SystemSymbol(Symbol::chartPieFill, 13, selected ? white : BrandColor::accent(), this));
        first->addWidget(plainLabel(content.title, BrandFont::bodyEmphasis(), selected ? white : BrandColor::textPrimary(), this));
        first->addStretch(1);
        second->addWidget(plainLabel(content.count, BrandFont::caption(),
                                     selected ? withOpacity(white, 0.8) : BrandColor::textSecondary(), this));
        second->addStretch(1);
        break;
    }
    case Kind::Active: {
        // The name keeps the default text colour, selected or not.
        auto* name = plainLabel(content.title, BrandFont::bodyEmphasis(), BrandColor::textPrimary(), this);
        // An ignored width keeps a long title from widening the row's size hint; the stretch of 1
        // then gives the label whatever width is left over.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        first->addWidget(name, 1);
        // An event without a sync colour gets no dot at all, and the title takes its space.
        if (content.syncDot) {
            auto* dot = new StatusDot(6, *content.syncDot, this);
            dot->setToolTip(plainToolTip(content.syncTooltip));
            dot->setObjectName(QStringLiteral("syncDot"));
            first->addWidget(dot, 0, Qt::AlignVCenter);
        }
        const QColor secondary = selected ? withOpacity(white, 0.8) : BrandColor::textSecondary();
        if (!content.detail.isEmpty()) second->addWidget(plainLabel(content.detail, BrandFont::caption(), secondary, this));
        second->addStretch(1);
        second->addWidget(plainLabel(content.count, BrandFont::caption(), secondary, this));
        break;
    }
    case Kind::Archived: {
        auto* name = plainLabel(content.title, BrandFont::bodyEmphasis(), selected ? white : BrandColor::textSecondary(), this);
        // As in the active row, the title's length does not count towards the row's width.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        first->addWidget(name, 1);
        second->addWidget(plainLabel(content.count, BrandFont::caption(),
                                     selected ? withOpacity(white, 0.8) : BrandColor::textTertiary(), this));
        second->addStretch(1);
        second->addWidget(new SystemSymbol(Symbol::archivebox, 10,
                                           selected ? withOpacity(white, 0.6) : BrandColor::textTertiary(), this));
        break;
    }
    }
    stack->addLayout(first);
    stack->addLayout(second);
}

QColor SidebarRow::backgroundColor() const
{
    return selected_ ? withOpacity(BrandColor::accent(), 0.8) : QColor(Qt::transparent);
}

// QAbstractButton takes no size from a layout by itself, so the hint is passed on here. build()
// must have run, since the layout is used without a null check; the constructor sees to that.
QSize SidebarRow::sizeHint() const { return layout()->sizeHint(); }

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In a row of 200 by 40 the shape covers x 4 to 196 and y 1 to 39, which leaves a gap between
    // neighbouring rows.
    const QRectF shape = QRectF(rect()).adjusted(4, 1, -4, -1);
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(backgroundColor());
        p.drawRoundedRect(shape, 6, 6);
    }
    if (hasFocus()) {
        // On a selected row the ring takes the surface colour, as an accent ring would hardly show
        // on the accent fill. It is drawn one pixel further in, with the corner radius reduced
        // from 6 to 5 to match.
        p.setPen(QPen(selected_ ? BrandColor::surface() : BrandColor::accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(shape.adjusted(1, 1, -1, -1), 5, 5);
    }
}

void SidebarRow::keyPressEvent(QKeyEvent* e)
{
    // Enter on the number pad arrives with KeypadModifier set, so that one modifier is let
    // through. Return with Ctrl, Shift or another modifier goes on to the base class, as do the
    // other keys, Space among them.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & ~Qt::KeypadModifier)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

} // namespace qm
