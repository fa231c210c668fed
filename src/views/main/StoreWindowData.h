// The window's view of the store: looks records up by identifier in the
// main context and gives the plain entries the window's rules work on.
#pragma once

#include "views/main/SidebarRules.h"
#include "views/main/StoreRead.h"
#include "views/main/WindowDataSource.h"
#include "model/RecordTypes.h"

#include <QList>

namespace qm {

class ModelContext;

class StoreWindowData : public WindowDataSource {
public:
    explicit StoreWindowData(ModelContext* context);

    ModelContext* context() const { return context_; }

    // Each watched as a whole: the look-up, the relationship and the values.
    StoreRead<QVector<ContactEntry>> contactsOf(const QUuid& eventID) const override;
    StoreRead<QVector<OpportunityEntry>> opportunitiesOf(const QUuid& eventID) const override;
    StoreRead<bool> isActiveEvent(const QUuid& eventID) const override;
    StoreRead<std::optional<DraftEntry>> draft(const QUuid& draftID) const override;

    Event* event(const QUuid& id) const;
    Contact* contact(const QUuid& id) const;
    Opportunity* opportunity(const QUuid& id) const;
    FollowUpDraft* draftRecord(const QUuid& id) const;

    // Every event, latest start first (events without a start date last);
    // unread when a read of them failed (no list is an answer then).
    StoreRead<QList<Event*>> eventsByStartDate() const;
    StoreRead<QList<Event*>> activeEvents() const;
    // How many events are active, counted in SQL (no record read or made).
    StoreRead<int> activeEventCount() const;
    // Every draft; unread when they could not be read (an empty list would
    // say there are no drafts).
    StoreRead<QList<FollowUpDraft*>> allDrafts() const;
    // The sidebar's summaries of events, in their order: each unread when
    // that event's own values could not be read; a contact count is none
    // when that alone could not. The contacts of all the events are counted
    // together, in one grouped read of the store.
    static QVector<StoreRead<SidebarEvent>> summaries(const QList<Event*>& events);

private:
    ModelContext* context_;
};

} // namespace qm
