/*
 * Lists the contacts, companies, opportunities or drafts of one event and keeps the highlighted
 * row in step with the window's shared selection. Companies are plain strings in a string list
 * model; the other kinds are records in a live model that is given a query. A row made current by
 * the user is written to the window selection, and a change of that selection comes back to move
 * the row. Moves made by the second path are silenced, so the two do not feed each other.
 */
#include "views/main/StandInListView.h"

#include "views/kit/BrandFont.h"
#include "views/kit/LiveListModel.h"
#include "views/main/SelectionStepper.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"

#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>

namespace qm {

StandInListView::StandInListView(ListPaneRules::Content content, Event* event, ViewServices& services, QWidget* parent)
    : QWidget(parent), content_(content), event_(event), services_(services)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    using C = ListPaneRules::Content;
    // The search field exists for contacts only; for the other kinds search_ stays null and is
    // tested before use.
    if (content_ == C::Contacts) {
        search_ = new QLineEdit(this);
        search_->setPlaceholderText(tr("Search contacts"));
        search_->setAccessibleName(tr("Search contacts"));
        search_->setClearButtonEnabled(true);
        v->addWidget(search_);
    }
    list_ = new QListView(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFont(BrandFont::bodyRegular());
    // Lets the view measure one row and use its height for the rest, which holds as long as every
    // row has the same height.
    list_->setUniformItemSizes(true);
    list_->setAccessibleName(tr("Items"));
    list_->setStyleSheet(QStringLiteral("QListView { background: #F5F2EE; } QListView::item { padding: 6px 10px; }"
                                        "QListView::item:selected { background: #2D5F3F; color: white; }"));
    v->addWidget(list_, 1);

    if (content_ == C::Companies) {
        companies_ = new QStringListModel(this);
        list_->setModel(companies_);
        // Company rows are derived from contacts and have no records of their own, so only a
        // change to contacts rebuilds them.
        connect(services_.context, &ModelContext::entitiesChanged, this, [this](const QSet<QString>& types) {
            if (types.contains(Contact::entity().name)) reload();
        });
    } else {
        QStringList watched;
        switch (content_) {
        case C::Contacts: watched = { Contact::entity().name }; break;
        case C::Opportunities: watched = { Opportunity::entity().name }; break;
        // Drafts depend on contacts too: a draft without a subject is shown under its contact's
        // name, and the contact's event decides whether it is listed.
        default: watched = { FollowUpDraft::entity().name, Contact::entity().name }; break;
        }
        records_ = new LiveListModel(services_.context, watched, this);
        // The casts below rest on the query in reload() supplying records of the type that
        // content_ stands for; the two switches have to be changed together.
        records_->setData([this](Record* r, int role) -> QVariant {
            if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
            switch (content_) {
            case ListPaneRules::Content::Contacts: return static_cast<Contact*>(r)->fullName();
            case ListPaneRules::Content::Opportunities: {
                auto* o = static_cast<Opportunity*>(r);
                // An opportunity without a title is listed under its company's name.
                return o->title().isEmpty() ? o->companyName() : o->title();
            }
            default: {
                auto* d = static_cast<FollowUpDraft*>(r);
                return d->subject().isEmpty() && d->contact() ? d->contact()->fullName() : d->subject();
            }
            }
        });
        list_->setModel(records_);
    }
    if (search_) connect(search_, &QLineEdit::textChanged, this, &StandInListView::reload);
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        // The current index turns invalid when the list empties; the window's selection is then
        // left as it is.
        if (!index.isValid()) return;
        WindowSelection& sel = *services_.selection;
        switch (content_) {
        case C::Contacts: sel.setSelectedContact(records_->at<Contact>(index.row())->id()); break;
        case C::Companies: sel.setSelectedCompany(index.data().toString()); break;
        case C::Opportunities: sel.setSelectedOpportunity(records_->at<Opportunity>(index.row())->id()); break;
        case C::Drafts: sel.setSelectedDraft(records_->at<FollowUpDraft>(index.row())->id()); break;
        default: break;
        }
    });
    connect(services_.selection, &WindowSelection::selectionChanged, this, &StandInListView::followSelection);
    reload();
    // reload() returns early without an event and does not reach its own call, so the row is
    // brought in line here as well.
    followSelection();
}

void StandInListView::reload()
{
    if (!event_ || event_->isDeleted()) {
        if (records_) records_->setQuery({});
        if (companies_ && !companies_->stringList().isEmpty()) companies_->setStringList({});
        return;
    }
    using C = ListPaneRules::Content;
    StoreWindowData& data = *services_.data;
    // The queries capture the id, not the event pointer, and look everything up through the data
    // object, which has to outlive the model.
    const QUuid eventID = event_->id();
    switch (content_) {
    case C::Contacts: {
        const QString needle = search_ ? search_->text().trimmed() : QString();
        // The search text is copied into the query and stays fixed there; typing installs a new
        // query through reload(). An empty needle lets every contact through.
        records_->setQuery([&data, eventID, needle]() {
            const QVector<ContactEntry> entries = data.contactsOf(eventID);
            QList<Record*> out;
            for (const QUuid& id : SelectionStepper::contactOrder(entries)) {
                // An id whose record is not found is skipped, so the model gets no null entry from
                // here.
                Contact* c = data.contact(id);
                if (c && (needle.isEmpty() || c->fullName().contains(needle, Qt::CaseInsensitive))) out.append(c);
            }
            return out;
        });
        break;
    }
    case C::Companies: {
        const QStringList next = SelectionStepper::companyOrder(data.contactsOf(eventID));
        // Setting the list resets the model and loses the current row, so it is done only when the
        // names or their order have changed.
        if (next != companies_->stringList()) companies_->setStringList(next);
        break;
    }
    case C::Opportunities:
        records_->setQuery([&data, eventID]() {
            QList<Record*> out;
            for (const QUuid& id : SelectionStepper::opportunityOrder(data.opportunitiesOf(eventID)))
                if (Opportunity* o = data.opportunity(id)) out.append(o);
            return out;
        });
        break;
    case C::Drafts:
        records_->setQuery([&data, eventID]() {
            QList<Record*> out;
            for (FollowUpDraft* d : data.allDrafts()) {
                Contact* c = d->contact();
                // A draft has no event of its own here, so it belongs to the event of its contact;
                // drafts whose contact is missing, deleted or without an event are left out.
                if (c && !c->isDeleted() && c->event() && c->event()->id() == eventID) out.append(d);
            }
            return out;
        });
        break;
    default: break;
    }
    // The selected entry may now stand in another row or be gone, so the highlight is worked out
    // again.
    followSelection();
}

void StandInListView::followSelection()
{
    const WindowSelection& sel = *services_.selection;
    // Stays -1 when nothing of this kind is selected, which selectRow() takes as no row.
    int row = -1;
    using C = ListPaneRules::Content;
    switch (content_) {
    case C::Contacts:
        if (auto id = sel.selectedContact()) row = records_->rowOf(services_.data->contact(*id));
        break;
    case C::Companies:
        // An exact match: with "Acme" in the list, a selection of "ACME" gives -1 and no row is
        // highlighted.
        if (auto name = sel.selectedCompany()) row = int(companies_->stringList().indexOf(*name));
        break;
    case C::Opportunities:
        if (auto id = sel.selectedOpportunity()) row = records_->rowOf(services_.data->opportunity(*id));
        break;
    case C::Drafts:
        if (auto id = sel.selectedDraft()) row = records_->rowOf(services_.data->draftRecord(*id));
        break;
    default: break;
    }
    selectRow(row);
}

void StandInListView::selectRow(int row)
{
    QAbstractItemModel* model = list_->model();
    const QModelIndex want = row >= 0 ? model->index(row, 0) : QModelIndex();
    // After a click the row is already current, so the selection change it caused ends here.
    if (list_->currentIndex() == want) return;
    // With signals on, moving the row would run the currentChanged handler and write the selection
    // back to the window it came from.
    const QSignalBlocker block(list_->selectionModel());
    if (want.isValid()) {
        list_->selectionModel()->setCurrentIndex(want, QItemSelectionModel::ClearAndSelect);
    } else {
        list_->selectionModel()->clear();
    }
    // The block also kept the view from hearing of the move, so it has to be told to repaint.
    list_->viewport()->update();
}

} // namespace qm
