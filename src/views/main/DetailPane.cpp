/*
 * Keeps one detail view or a placeholder in step with the window's selection and the store.
 * Selection changes, store changes and retries after a failed read all end in refresh(), which
 * looks the selected records up, lets DetailPaneRules choose the content, then reuses or replaces
 * the view. What was last shown is remembered in shown_, item_ and shownSelection_, so a refresh
 * that changes nothing leaves the view alone.
 */
#include "views/main/DetailPane.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"
#include "views/kit/UnreadText.h"
#include "views/main/PaneViewFactory.h"
#include "views/main/PaneWidgets.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qm {

DetailPane::DetailPane(ViewServices& services, QWidget* parent) : QWidget(parent), services_(services)
{
    fillBackground(this, BrandColor::paneBackground());
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);

    placeholder_ = new QWidget(this);
    auto* v = new QVBoxLayout(placeholder_);
    v->setSpacing(12);
    v->addStretch(1);
    placeholderSymbol_ = new SystemSymbol(Symbol::None, 28, BrandColor::border(), placeholder_);
    v->addWidget(placeholderSymbol_, 0, Qt::AlignHCenter);
    placeholderText_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary(), placeholder_);
    v->addWidget(placeholderText_, 0, Qt::AlignHCenter);
    v->addStretch(1);
    layout_->addWidget(placeholder_, 1);

    connect(services_.selection, &WindowSelection::selectionChanged, this, &DetailPane::refresh);
    connect(services_.context, &ModelContext::retryReads, this, [this] {
        if (unread_) refresh();
    });
    // A selected item that is deleted gives way to the placeholder.
    connect(services_.context, &ModelContext::entitiesChanged, this, &DetailPane::refresh);
    refresh();
}

// Built from the mode and the selected ids alone, without the store, so it can still be compared
// when the look-ups fail. A missing id becomes an empty string.
QStringList DetailPane::selectionKey() const
{
    const WindowSelection& sel = *services_.selection;
    const auto text = [](const std::optional<QUuid>& id) { return id ? id->toString() : QString(); };
    return { QString::number(int(sel.listMode())), text(sel.selectedEvent()), text(sel.selectedContact()),
             sel.selectedCompany().value_or(QString()), text(sel.selectedOpportunity()), text(sel.selectedDraft()) };
}

QLabel* DetailPane::titleLabel() const
{
    return detailView() ? detailView()->findChild<QLabel*>(QStringLiteral("detailTitle")) : nullptr;
}

void DetailPane::refresh()
{
    const WindowSelection& sel = *services_.selection;
    StoreWindowData& data = *services_.data;
    DetailItem item;
    // Made before the look-ups and asked after them: a null record alone does not tell a deleted
    // item from a failed read.
    const ReadWatch lookups(services_.context);
    if (const auto id = sel.selectedEvent()) item.event = data.event(*id);
    if (const auto id = sel.selectedContact()) item.contact = data.contact(*id);
    if (const auto id = sel.selectedOpportunity()) item.opportunity = data.opportunity(*id);
    if (const auto id = sel.selectedDraft()) item.draft = data.draftRecord(*id);
    item.company = sel.selectedCompany();
    // A selected item that could not be looked up is not gone: the item
    // shown stays while it is the one selected, else the pane says it could
    // not be read. The context's retryReads() looks again.
    const QStringList selected = selectionKey();
    unread_ = lookups.failed();
    if (unread_) {
        // With contact A shown and still selected, a failed read changes nothing here; had the
        // selection moved to B, the pane would go on to the unread line.
        if (selected == shownSelection_) return;
        shownSelection_ = selected;
        // The view is only hidden and item_ is kept, so if a retry finds the same item the view
        // comes back with its edit state and without another showItem().
        if (view_) view_->hide();
        shown_ = { DetailPaneRules::Content::Placeholder, Symbol::exclamationmarkTriangle, UnreadText::line() };
        placeholderSymbol_->setSymbol(shown_.symbol);
        if (placeholderText_->text() != shown_.text) placeholderText_->setText(shown_.text);
        placeholderText_->setToolTip(plainToolTip(lookups.error()));
        placeholder_->show();
        return;
    }
    shownSelection_ = selected;
    placeholderText_->setToolTip(QString());
    const DetailPaneRules::Selection s{ item.event != nullptr, item.contact != nullptr, item.company.has_value(),
                                        item.opportunity != nullptr, item.draft != nullptr };
    shown_ = DetailPaneRules::resolve(sel.listMode(), s);

    using C = DetailPaneRules::Content;
    if (shown_.content == C::Placeholder) {
        // An empty item_ means the view was already started fresh, so repeated refreshes under the
        // placeholder do not do it again. Clearing it also makes the next item go through
        // showItem(), even if it is the same one.
        if (view_ && !(item_ == DetailItem{})) {
            view_->startFresh();
            item_ = {};
        }
        if (view_) view_->hide();
        placeholderSymbol_->setSymbol(shown_.symbol);
        if (placeholderText_->text() != shown_.text) placeholderText_->setText(shown_.text);
        placeholder_->show();
        return;
    }
    // Only the item of the shown kind counts.
    DetailItem shownItem;
    // The event counts for each kind: the same company name under another event is a different
    // item and is handed to the view again.
    shownItem.event = item.event;
    switch (shown_.content) {
    case C::Contact: shownItem.contact = item.contact; break;
    case C::Company: shownItem.company = item.company; break;
    case C::Opportunity: shownItem.opportunity = item.opportunity; break;
    case C::Draft: shownItem.draft = item.draft; break;
    case C::Placeholder: break;
    }
    if (!view_ || viewKind_ != shown_.content) {
        if (view_) {
            layout_->removeWidget(view_);
            view_->hide();
            // Deleted from the event loop, since refresh() runs from signals and the old view's
            // code may still be on the call stack. It is hidden at once because it lives until
            // then.
            view_->deleteLater();
        }
        view_ = PaneViewFactory::makeDetailView(shown_.content, services_, this);
        viewKind_ = shown_.content;
        ++viewsMade_;
        layout_->addWidget(view_, 1);
        // A new view has been given nothing yet; the empty item_ differs from shownItem, so
        // showItem() is sure to follow.
        item_ = {};
    }
    placeholder_->hide();
    view_->show();
    // Records compare by pointer, so an edit to the record shown does not count as a new item.
    if (!(shownItem == item_)) {
        item_ = shownItem;
        view_->showItem(item_);
    }
}

} // namespace qm
