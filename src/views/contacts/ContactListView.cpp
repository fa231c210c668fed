/*
 * Shows one event's contacts below filter chips and a bar with sorting, search and a count, and
 * puts a placeholder page in place of the rows when there are none. Every change of filters, sort
 * or search ends in requery(), which hands the model a closure holding the current settings; the
 * model's refreshed signal then leads to afterRefresh(), which brings count, page and current row
 * up to date. Two kinds of marking exist side by side: the window's selection, which is shared and
 * only followed here, and chosen_, the ids that the bulk bar acts on. Changes to contacts are
 * handed to WindowCommand instead of being made on the rows.
 */
#include "views/contacts/ContactListView.h"

#include "views/contacts/ContactBulkActions.h"
#include "views/contacts/ContactDetailRules.h"
#include "views/contacts/ContactRowDelegate.h"
#include "views/contacts/ContactRowText.h"
#include "views/contacts/ContactListQuery.h"
#include "views/contacts/FilterChipBar.h"
#include "views/kit/Accessibility.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ListReadFailure.h"
#include "views/kit/LiveListModel.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/RowActivation.h"
#include "views/kit/SymbolButton.h"
#include "views/kit/SystemSymbol.h"
#include "views/kit/UnreadText.h"
#include "views/main/PaneWidgets.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowCommand.h"
#include "views/main/WindowSelection.h"
#include "views/handles/PairingControl.h"
#include "views/handles/SyncControl.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "platform/store/ModelContext.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include "views/kit/Divider.h"

#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qm {

// The order matters: all widgets and the model are made before requery() at the end, which reads
// the search field and whose refresh touches the count, the pages and the list.
ContactListView::ContactListView(Event* event, ViewServices& services, QWidget* parent)
    : QWidget(parent), event_(event), services_(services), query_(std::make_unique<ContactListQuery>())
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    chips_ = new FilterChipBar(this);
    v->addWidget(chips_);
    v->addWidget(horizontalDivider(this));

    // The rows come before the sort bar among the children, so that a
    // search for the list view finds them before the sort menu's popup.
    pages_ = new QStackedWidget(this);
    noContacts_ = new QMEmptyState(Symbol::personSlash, tr("No Contacts"),
                                   tr("This event has no contacts yet. Pair with your iPhone to sync."), std::nullopt,
                                   pages_);
    noMatches_ = new QMEmptyState(Symbol::line3HorizontalDecreaseCircle, tr("No matches"),
                                  tr("No contacts match the current filters."),
                                  QMEmptyState::CTA{ tr("Clear Filters"), [this] { clearFilters(); },
                                                     Symbol::xmarkCircle },
                                  pages_);
    failure_ = std::make_unique<ListReadFailure>(tr("Contacts could not be read"), tr("the contacts"), pages_);
    list_ = new QListView(pages_);
    list_->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and use that size for all, so the delegate must give every row
    // the same height.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setAccessibleName(tr("Contacts"));
    // The view's own fills for selected and hovered rows are made transparent, which leaves the
    // look of a selected row to the delegate.
    list_->setStyleSheet(QStringLiteral("QListView { background: #F5F2EE; } QListView::item:selected { background: "
                                        "transparent; } QListView::item:hover { background: transparent; }"));
    // A row counts as selected when it is the window's selection or is chosen for the bulk bar.
    // The callbacks read selection, chosen_ and withDrafts_ as they stand, so a change to these
    // asks for a repaint of the viewport, not for a new query.
    list_->setItemDelegate(new ContactRowDelegate(
        [this](const Contact& c) {
            const auto sel = services_.selection->selectedContact();
            return (sel && *sel == c.id()) || chosen_.contains(c.id());
        },
        [this](const Contact& c) { return withDrafts_.contains(c.id()); }, list_));
    // Mouse events of an item view arrive at its viewport, so a filter on the list itself would
    // not see the presses.
    list_->viewport()->installEventFilter(this);
    auto* sortBar = new QWidget(this);
    auto* h = new QHBoxLayout(sortBar);
    h->setContentsMargins(10, 3, 10, 3);
    h->setSpacing(6);
    QLabel* sortLabel = plainLabel(tr("Sort:"), BrandFont::caption(), BrandColor::textSecondary(), sortBar);
    h->addWidget(sortLabel);
    sortMenu_ = new QComboBox(sortBar);
    sortLabel->setBuddy(sortMenu_);
    sortMenu_->setAccessibleName(tr("Sort"));
    sortMenu_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sortMenu_->setFont(BrandFont::caption());
    // The field travels as item data, not as the row number, so the menu's order is free to differ
    // from the enum's. setSort finds the row again by this data.
    for (ContactSortField f : ContactListRules::allSortFields())
        sortMenu_->addItem(ContactListRules::rawText(f), int(f));
    h->addWidget(sortMenu_);
    direction_ = new SymbolButton(sortBar);
    direction_->setIconSize(QSize(9, 9));
    direction_->setCheckable(true);
    direction_->setChecked(true);
    direction_->setAccessibleName(tr("Ascending"));
    direction_->setIcon(symbolIcon(Symbol::chevronUp, BrandColor::textPrimary(), 9));
    h->addWidget(direction_);
    h->addStretch(1);
    auto* searchBox = new QFrame(sortBar);
    searchBox->setObjectName(QStringLiteral("contactSearchBox"));
    searchBox->setStyleSheet(QStringLiteral(
        "#contactSearchBox { background: #FFFFFF; border: 0.5px solid #E5DFD8; border-radius: 5px; }"));
    auto* sh = new QHBoxLayout(searchBox);
    sh->setContentsMargins(6, 3, 6, 3);
    sh->setSpacing(4);
    sh->addWidget(new SystemSymbol(Symbol::magnifyingglass, 10, BrandColor::textSecondary(), searchBox));
    search_ = new QLineEdit(searchBox);
    search_->setFrame(false);
    search_->setPlaceholderText(tr("Search"));
    search_->setAccessibleName(tr("Search"));
    search_->setFixedWidth(80);
    search_->setFont(BrandFont::caption());
    search_->setStyleSheet(QStringLiteral("background: transparent;"));
    sh->addWidget(search_);
    h->addWidget(searchBox);
    count_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), sortBar);
    setCaptionedValue(count_, tr("Contact count"));
    h->addWidget(count_);
    v->addWidget(sortBar);
    v->addWidget(horizontalDivider(this));
    v->addWidget(failure_->line());

    pages_->addWidget(noContacts_);
    pages_->addWidget(noMatches_);
    pages_->addWidget(failure_->state());
    pages_->addWidget(list_);
    v->addWidget(pages_, 1);
    bulkBar_ = makeBulkBar();
    v->addWidget(bulkBar_);

    // What the list keeps between runs, and the set of contacts with drafts,
    // follow the store; connected before the model, so that they are current
    // when the model re-runs.
    query_->followStore(*services_.context, this);
    // Contacts count as well as drafts, because the set is built by reading each draft's contact.
    // Only the flag falls here; withDrafts_ keeps its last answer until a run has read a new one.
    connect(services_.context, &ModelContext::entitiesChanged, this, [this](const QSet<QString>& names) {
        if (names.contains(FollowUpDraft::entity().name) || names.contains(Contact::entity().name))
            draftsKnown_ = false;
    });
    // Drafts are listed although none decides which contacts are shown: the same run works out
    // withDrafts_, which the rows display.
    model_ = new LiveListModel(services_.context,
                               { Contact::entity().name, ContactNote::entity().name, FollowUpDraft::entity().name,
                                 Event::entity().name },
                               this);
    model_->setData([this](Record* r, int role) -> QVariant {
        // The cast holds because the closure in requery() puts nothing but contacts into the
        // model.
        const auto* c = static_cast<Contact*>(r);
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return c->fullName();
        if (role == Qt::AccessibleDescriptionRole)
            return ContactRowText::accessibleDescription(*c, withDrafts_.contains(c->id()));
        return {};
    });
    // The window's selection follows the user's own acts on the rows only: a
    // row that leaves the list moves Qt's current row, which selects nothing.
    RowAccess access;
    // Answers from the window's selection, not from Qt's current row or from chosen_, so a contact
    // chosen for the bulk bar is not reported as selected.
    access.isSelected = [this](const QModelIndex& index) {
        const Contact* c = model_->at<Contact>(index.row());
        const auto selected = services_.selection->selectedContact();
        return c && selected && *selected == c->id();
    };
    // Uses the same star rectangle as eventFilter() and the same flipFavorite(), so key and click
    // have one effect.
    access.toggles.append(RowToggle{ tr("Favorite"),
                                     [this](const QModelIndex& index) {
                                         const Contact* c = model_->at<Contact>(index.row());
                                         return c && c->isFavorite();
                                     },
                                     [this](const QModelIndex& index) { flipFavorite(index); },
                                     [](const QRect& row) { return ContactRowDelegate::starRect(row); },
                                     QKeySequence(Qt::CTRL | Qt::Key_D) });
    setModelWithActivation(list_, model_, this, [this](const QModelIndex& index) { select(index); }, access);
    // Connected before the first requery() below, so that the refresh of that first run is not
    // missed.
    connect(model_, &LiveListModel::refreshed, this, &ContactListView::afterRefresh);

    connect(chips_, &FilterChipBar::filtersChanged, this, &ContactListView::setFilters);
    connect(chips_, &FilterChipBar::clearRequested, this, &ContactListView::clearFilters);
    // activated is sent when the user picks an entry, not by the setCurrentIndex() in setSort, so
    // setting the menu from code does not come back here.
    connect(sortMenu_, &QComboBox::activated, this, [this](int i) {
        setSort(ContactSortField(sortMenu_->itemData(i).toInt()), ascending_);
    });
    // The handler flips ascending_ and not the button's state. It hangs on clicked because
    // setChecked() in setSort sends toggled but not clicked; with toggled, a direction set from
    // code would be flipped again.
    connect(direction_, &QToolButton::clicked, this, [this] { setSort(sortField_, !ascending_); });
    // Runs on every change of the text, not only on Return; the query keeps this cheap by
    // searching only the last hits when the text narrows.
    connect(search_, &QLineEdit::textChanged, this, &ContactListView::requery);
    connect(services_.selection, &WindowSelection::selectionChanged, this, &ContactListView::followSelection);
    // Both services may be null. Without them the bar is brought up to date only when the choice
    // changes.
    if (services_.pairing) connect(services_.pairing, &PairingControl::stateChanged, this, &ContactListView::showBulkBar);
    if (services_.sync)
        connect(services_.sync, &SyncControl::batchGenerationStateChanged, this, &ContactListView::showBulkBar);
    requery();
    // Gives the bar its first state, since afterRefresh() does not touch it.
    showBulkBar();
}

// Fills chosenCount_ and the button members besides returning the bar, so it has to run before
// showBulkBar(), which uses them without a check.
QWidget* ContactListView::makeBulkBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("contactBulkBar"));
    bar->setStyleSheet(QStringLiteral("#contactBulkBar { background: #FFFFFF; }"));
    bar->setAttribute(Qt::WA_StyledBackground);
    QHBoxLayout* h = dividedBarRow(bar, 12);
    QFont countFont = font();
    countFont.setPointSizeF(15);
    chosenCount_ = plainLabel(QString(), countFont, QColor(0x1F, 0x29, 0x37), bar);
    h->addWidget(chosenCount_);
    h->addStretch(1);
    QFont buttonFont = font();
    buttonFont.setPointSizeF(11);
    buttonFont.setWeight(QFont::Medium);
    // Gives the buttons one look and makes the spoken name equal to the text. Symbol::None leaves
    // the icon out.
    auto button = [&](Symbol symbol, const QString& text, const QColor& color) {
        auto* b = new QPushButton(symbol == Symbol::None ? QIcon() : symbolIcon(symbol, color, 11), text, bar);
        b->setFlat(true);
        b->setFont(buttonFont);
        b->setAccessibleName(text);
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }").arg(color.name()));
        h->addWidget(b);
        return b;
    };
    const QColor green(0x2D, 0x5F, 0x3F);
    markTarget_ = button(Symbol::scope, tr("Mark as Target"), green);
    markMet_ = button(Symbol::checkmarkCircle, tr("Mark as Met"), green);
    generate_ = button(Symbol::textBadgeStar, ContactBulkActions::generateText(0), green);
    clearChosen_ = button(Symbol::None, tr("Clear"), QColor(0x4B, 0x55, 0x63));
    // A refused command keeps the contacts chosen, for the user to try again.
    const auto ended = [this](const ChangeOutcome& outcome) {
        if (outcome.stored()) endBulkAction();
    };
    connect(markTarget_, &QPushButton::clicked, this, [this, ended] {
        WindowCommand::run(services_.context, this, tr("Mark as Target"),
                           ContactBulkActions::markAsTargetChange(event_, chosen_), ended);
    });
    // The time of meeting is taken at the click and in UTC, one value for all the chosen contacts.
    connect(markMet_, &QPushButton::clicked, this, [this, ended] {
        WindowCommand::run(services_.context, this, tr("Mark as Met"),
                           ContactBulkActions::markAsMetChange(event_, chosen_, QDateTime::currentDateTimeUtc()), ended);
    });
    // Unlike the two commands above, this clears the choice at once and does not wait for an
    // outcome. When batchContactIDs() leaves no id, nothing is started, but the choice is cleared
    // all the same.
    connect(generate_, &QPushButton::clicked, this, [this] {
        const QList<QUuid> ids = ContactBulkActions::batchContactIDs(event_, chosen_);
        if (services_.sync && event_ && !ids.isEmpty())
            services_.sync->startBatchGeneration(ids, event_->id(), toRaw(FollowUpDraft::Tone::neutral));
        endBulkAction();
    });
    connect(clearChosen_, &QPushButton::clicked, this, &ContactListView::endBulkAction);
    return bar;
}

// The choice is kept by id and apart from the rows, so it outlives a new query. A contact that the
// filters hide stays chosen, and the bar's number can then be larger than the marked rows in view.
void ContactListView::setChosen(const QUuid& id, bool chosen)
{
    if (chosen) chosen_.insert(id);
    else chosen_.remove(id);
    showBulkBar();
    list_->viewport()->update();
}

void ContactListView::endBulkAction()
{
    chosen_.clear();
    showBulkBar();
    list_->viewport()->update();
}

// Derives the whole bar from chosen_ and the states of pairing and sync and changes none of them,
// so it may be called at any time. Whatever alters one of these must end here, as setChosen,
// endBulkAction and the connected signals do.
void ContactListView::showBulkBar()
{
    const int n = int(chosen_.size());
    bulkBar_->setVisible(ContactBulkActions::barShown(n));
    const QString count = ContactBulkActions::chosenText(n);
    if (chosenCount_->text() != count) chosenCount_->setText(count);
    const QString generate = ContactBulkActions::generateText(n);
    generate_->setText(generate);
    generate_->setAccessibleName(generate);
    // A missing pairing service counts as not paired. A missing sync service counts as not
    // generating, but the button is then disabled by the test two lines below.
    const bool paired = services_.pairing && services_.pairing->state() == LinkState::Paired;
    const bool generating = services_.sync && services_.sync->batchGenerationState().generating;
    generate_->setEnabled(services_.sync && ContactBulkActions::generateEnabled(paired, generating, n));
}

// Defined here because ContactListQuery and ListReadFailure are complete types in this place,
// which the unique_ptr members need in order to delete them.
ContactListView::~ContactListView() = default;

QString ContactListView::searchText() const { return search_->text(); }

// The chips are set too, not only told from: the Clear Filters button of the empty page comes
// through here and has to reset them.
void ContactListView::setFilters(const ContactFilters& filters)
{
    filters_ = filters;
    chips_->setFilters(filters_);
    requery();
}

void ContactListView::clearFilters() { setFilters({}); }

// The one way to change the order, for the menu, the button and callers alike. Menu, arrow and
// spoken name are set from the arguments, so they agree with the stored field and direction
// whoever called.
void ContactListView::setSort(ContactSortField field, bool ascending)
{
    sortField_ = field;
    ascending_ = ascending;
    sortMenu_->setCurrentIndex(sortMenu_->findData(int(field)));
    direction_->setChecked(ascending);
    direction_->setIcon(
        symbolIcon(ascending ? Symbol::chevronUp : Symbol::chevronDown, BrandColor::textPrimary(), 9));
    direction_->setAccessibleName(ascending ? tr("Ascending") : tr("Descending"));
    requery();
}

void ContactListView::requery()
{
    // Copied into the closure, so that a run the model starts later uses the settings of this
    // call; a changed setting takes effect only through another requery().
    Event* event = event_;
    const ContactFilters filters = filters_;
    const QString text = search_->text();
    const ContactSortField field = sortField_;
    const bool ascending = ascending_;
    model_->setQuery([this, event, filters, text, field, ascending]() {
        // Made before the first read, because both checks below ask it about what was read so far
        // in this run. A failure while reading drafts therefore also makes the contacts' run count
        // as failed.
        ReadWatch watch(services_.context);
        if (!draftsKnown_) {
            // Kept as they were until the drafts and their contacts read whole.
            const StoreRead<QList<FollowUpDraft*>> drafts = services_.data->allDrafts();
            if (drafts.ok()) {
                QSet<QUuid> ids = ContactListRules::contactIDsWithDrafts(drafts.value());
                // ok() speaks for the list of drafts alone; the contacts reached through the
                // drafts are read afterwards, and the watch covers those reads. Until both are
                // good, the old set stays and draftsKnown_ stays false, so the next run tries
                // again.
                if (!watch.failed()) {
                    withDrafts_ = std::move(ids);
                    draftsKnown_ = true;
                }
            }
        }
        const QList<Contact*> shown = query_->run(event, filters, text, field, ascending);
        // A run that met a failed read is no answer (the model keeps its
        // rows), and nothing it kept for the next run is to be trusted.
        if (watch.failed()) query_->forgetAll();
        else total_ = query_->liveCount();
        QList<Record*> out;
        out.reserve(shown.size());
        for (Contact* c : shown) out.append(c);
        return out;
    });
}

void ContactListView::afterRefresh()
{
    // The count is that of the last run that read whole (the rows shown are
    // that run's); a dash before one did.
    const int shown = model_->rowCount();
    const QString text = model_->hasRead() ? tr("%1 of %2").arg(shown).arg(total_) : UnreadText::figure();
    if (count_->text() != text) count_->setText(text);
    failure_->show(*model_);
    // Rows win whenever there are some, even after a failed read. A failure is tested before
    // total_, which may then be out of date. With no failure, 0 shown of 0 gives noContacts_ and 0
    // shown of 12 gives noMatches_.
    QWidget* page = shown > 0 ? static_cast<QWidget*>(list_)
        : model_->readFailed() ? static_cast<QWidget*>(failure_->state())
                               : (total_ == 0 ? noContacts_ : noMatches_);
    if (pages_->currentWidget() != page) pages_->setCurrentWidget(page);
    // The selected contact may now stand in another row or in none, so the current row is looked
    // up again.
    followSelection();
    list_->viewport()->update();
}

// The contacts in display order as the model holds them; nothing is queried here.
QList<Contact*> ContactListView::shownContacts() const
{
    QList<Contact*> out;
    for (Record* r : model_->records()) out.append(static_cast<Contact*>(r));
    return out;
}

void ContactListView::select(const QModelIndex& index)
{
    if (!index.isValid()) return;
    Contact* c = model_->at<Contact>(index.row());
    if (!c) return;
    const auto current = services_.selection->selectedContact();
    // Set only when it differs, so activating the row that is already selected leaves the window's
    // selection untouched.
    if (!current || *current != c->id()) services_.selection->setSelectedContact(c->id());
}

// Shared by the click on the star and the shortcut. An index without a contact does nothing.
void ContactListView::flipFavorite(const QModelIndex& index)
{
    if (Contact* c = model_->at<Contact>(index.row()))
        WindowCommand::run(services_.context, this, tr("Favorite"), ContactDetailRules::flipFavoriteChange(c));
}

void ContactListView::followSelection()
{
    // Found among the rows by identifier, which reads nothing: a failed
    // look-up must not take the list's current row away.
    int row = -1;
    if (const auto id = services_.selection->selectedContact()) {
        const QList<Record*>& rows = model_->records();
        for (int i = 0; i < rows.size() && row < 0; ++i)
            if (static_cast<const Contact*>(rows[i])->id() == *id) row = i;
    }
    // With nothing selected, or a selected contact that the filters hide, this is an invalid index
    // and the current row is cleared; the window's selection itself stays as it is.
    const QModelIndex want = row >= 0 ? model_->index(row, 0) : QModelIndex();
    if (list_->currentIndex() != want) {
        // Blocked so that moving the current row here is not taken for an act of the user and sent
        // back to the window's selection. The view does not hear of the move either, hence the
        // repaint below.
        const QSignalBlocker block(list_->selectionModel());
        if (want.isValid()) list_->selectionModel()->setCurrentIndex(want, QItemSelectionModel::ClearAndSelect);
        else list_->selectionModel()->clear();
    }
    list_->viewport()->update();
}

bool ContactListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease &&
        (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ControlModifier))
        return true; // the press chose the row; the release selects nothing
    // The second press of a double click arrives as MouseButtonDblClick. It is swallowed in both
    // branches below but acts in neither, so a double click chooses a row or flips its star once
    // and not twice.
    if (watched == list_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        const QModelIndex index = list_->indexAt(pos);
        // Tested before the star, so Control and a click on the star choose the row and leave the
        // favorite alone.
        if (index.isValid() && me->button() == Qt::LeftButton && (me->modifiers() & Qt::ControlModifier)) {
            // Control (Command) and a click choose the row for the bar, or
            // take it out again; the window's selection stays.
            if (event->type() == QEvent::MouseButtonPress)
                if (Contact* c = model_->at<Contact>(index.row())) setChosen(c->id(), !chosen_.contains(c->id()));
            return true;
        }
        // visualRect() and pos are both in viewport coordinates, so they can be compared directly.
        // Swallowing the press keeps a click on the star from also selecting the row.
        if (index.isValid() && me->button() == Qt::LeftButton &&
            ContactRowDelegate::starRect(list_->visualRect(index)).contains(pos)) {
            if (event->type() == QEvent::MouseButtonPress) flipFavorite(index);
            return true;
        }
    }
    // Everything else goes on to the list, which handles ordinary clicks itself.
    return QWidget::eventFilter(watched, event);
}

} // namespace qm
