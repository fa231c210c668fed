/*
 * Switches a detail view between its details and a failure display, and carries the keyboard focus
 * across the switch. showUnread notes the focused widget before it disables the content, and
 * showRead undoes the switch, hands the focus back and forgets both widgets.
 */
#include "views/companies/DetailReadState.h"

#include "views/kit/QMEmptyState.h"

#include <QApplication>
#include <QBoxLayout>
#include <QWidget>

namespace qm {

DetailReadState::DetailReadState(const QString& title, const QString& what, QWidget* content, QBoxLayout* layout)
    : failure_(title, what, content->parentWidget()), content_(content)
{
    const int at = layout->indexOf(content);
    layout->insertWidget(at, failure_.line());
    // Inserting the line pushes content down by one, hence at + 2 for the state: with content at
    // 0, the line takes 0, content 1 and the state 2.
    layout->insertWidget(at + 2, failure_.state(), 1);
    failure_.state()->hide();
}

void DetailReadState::showUnread(const QString& error, bool kept)
{
    QWidget* focused = QApplication::focusWidget();
    // On a repeated failure the content is already disabled, so the widget remembered from the
    // first one is kept.
    const bool takesFocus = focused && content_->isAncestorOf(focused) && content_->isEnabled();
    if (takesFocus) focus_ = focused;
    unread_ = true;
    failure_.show(true, kept, error);
    content_->setEnabled(false);
    content_->setVisible(kept);
    failure_.state()->setVisible(ListReadFailure::stateWanted(true, kept));
    if (takesFocus) movedTo_ = QApplication::focusWidget(); // where Qt moved the focus away from the details
}

void DetailReadState::showRead()
{
    if (!unread_) return;
    unread_ = false;
    failure_.show(false, true, QString());
    failure_.state()->hide();
    content_->setVisible(true);
    content_->setEnabled(true);
    // The focus comes back unless the user put it elsewhere meanwhile.
    QWidget* now = QApplication::focusWidget();
    if (focus_ && focus_->isVisible() && focus_->isEnabled() && (!now || now == movedTo_))
        focus_->setFocus(Qt::OtherFocusReason);
    focus_.clear();
    movedTo_.clear();
}

} // namespace qm
