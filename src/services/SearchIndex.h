// The five category searchers of the global search, over a cache of the
// folded (lower-cased, composed) texts of the records they read. Cached texts
// of a record are dropped when its store context reports a write to it, and
// the contact and opportunity lists of an event are compared with the
// event's own lists at every search, so results always reflect the records
// as they are, saved or not. Records outside any context are never cached.
#pragma once

#include "model/RecordTypes.h"
#include "services/FoldedText.h"
#include "services/SearchResult.h"
#include "services/SearchScoring.h"

#include <QHash>
#include <QObject>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qm {

class ModelContext;
class Record;

class SearchIndex : public QObject {
    Q_OBJECT
public:
    explicit SearchIndex(QObject* parent = nullptr);
    ~SearchIndex() override;

    // Each searcher returns its results unsorted, in its order of production.
    // `unscoped` is true when no event scopes the search (results then carry
    // their event's name).
    QList<SearchResult> searchContacts(const SearchTokens& tokens, Event* event, bool unscoped);
    QList<SearchResult> searchCompanies(const SearchTokens& tokens, Event* event, bool unscoped);
    QList<SearchResult> searchOpportunities(const SearchTokens& tokens, Event* event, bool unscoped);
    QList<SearchResult> searchDrafts(const SearchTokens& tokens, const QList<FollowUpDraft*>& drafts, bool unscoped);
    QList<SearchResult> searchEvents(const SearchTokens& tokens, const QList<Event*>& events);

    // The contacts of the list whose full name, company or e-mail address,
    // folded, contains the folded needle (a plain substring test), in list
    // order. Reads the cached texts, folding only contacts that changed.
    QList<Contact*> contactsContaining(const QList<Contact*>& contacts, const FoldedText& needle);

    // Forgets the texts of records that belong to no context; the engine
    // calls it when a search ends.
    void endSearch();
    // Forgets everything.
    void reset();
    // Follows the store contexts of these records from now on.
    void watchContextsOf(const QList<Event*>& events, const QList<FollowUpDraft*>& drafts);

Q_SIGNALS:
    // A store context whose records were searched has been destroyed.
    void contextDestroyed();

private:
    struct ContactEntry;
    struct CompanyEntry;
    struct OpportunityEntry;
    struct DraftEntry;
    struct EventEntry;

    void watch(const Record* record);
    void recordChanged(Record* record, int property);
    void markContactDirty(const Record* contact);

    ContactEntry& contactEntry(Contact* contact);
    void refreshContact(ContactEntry& entry, Contact* contact);
    OpportunityEntry& opportunityEntry(Opportunity* opportunity);
    DraftEntry& draftEntry(FollowUpDraft* draft);
    EventEntry& eventEntry(Event* event);
    EventEntry& refreshedContacts(Event* event);
    void rebuildCompanies(EventEntry& entry);

    std::unordered_map<const Record*, std::unique_ptr<ContactEntry>> contacts_;
    std::unordered_map<const Record*, std::unique_ptr<OpportunityEntry>> opportunities_;
    std::unordered_map<const Record*, std::unique_ptr<DraftEntry>> drafts_;
    std::unordered_map<const Record*, std::unique_ptr<EventEntry>> events_;
    QHash<const Record*, const Record*> noteOwners_; // note -> contact whose texts hold it
    QList<ModelContext*> watched_;
    QList<const Record*> transient_; // records outside any context, forgotten after each search
};

} // namespace qm
