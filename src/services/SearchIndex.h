// The five category searchers of the global search, over the folded
// (lower-cased, composed) texts of the records they search. The texts of a
// store are read by one projecting query per type (contacts, notes,
// opportunities, drafts, events) at the first search, without making record
// objects, and kept current from the store's notices of inserts, writes and
// deletions, so results always reflect the records as they are, saved or not.
// Each event's contacts keep their texts side by side in two buffers (the
// folded texts that are searched, and the few texts a result shows), so that
// a search reads memory in order and the index holds no object per contact.
// Records outside any store are read afresh at each search and then forgotten.
//
// The texts of a store are shared by every index that searches it. They can
// be read on a worker thread, over a read-only connection of its own, as soon
// as the store opens (buildInBackground()); a search of that store then waits
// for the read, and the changes made meanwhile in the context (named by its
// notices) are applied once the read rows are in place.
#pragma once

#include "model/RecordTypes.h"
#include "services/FoldedText.h"
#include "services/SearchResult.h"
#include "services/SearchScoring.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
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

    // A contact of a store as the index holds it.
    struct ContactMatch {
        qint64 key;
        QUuid id;
        QString lastName;
    };
    // The store's contacts, saved or not, whose full name, company or e-mail
    // address, folded, contains the folded needle (a plain substring test),
    // in key order. Reads the cached texts, folding only contacts that
    // changed; makes no record objects.
    std::vector<ContactMatch> contactsContaining(ModelContext* context, const FoldedText& needle);

    // Forgets the texts of records that belong to no context; the engine
    // calls it when a search ends.
    void endSearch();
    // Forgets everything.
    void reset();
    // Follows the store contexts of these records from now on.
    void watchContextsOf(const QList<Event*>& events, const QList<FollowUpDraft*>& drafts);

    // Starts reading the searched texts of the store of context on a worker
    // thread, unless they are read or being read already. When the context
    // holds unsaved changes the texts are read by the first search instead.
    enum class BuildStart {
        Now,
        // For tests: returns once the worker has taken its snapshot of the
        // store; the worker then waits until releaseBuild().
        Held,
    };
    static void buildInBackground(ModelContext* context, BuildStart start = BuildStart::Now);
    // Lets a held worker go on (a search that must wait for it does too).
    static void releaseBuild(const ModelContext* context);
    // Whether the texts of context are being read on the worker.
    static bool isBuilding(const ModelContext* context);
    // Runs then on the context's thread once the texts of context are read
    // (on the next turn of the event loop when no read is running); not when
    // receiver is gone by then.
    static void whenBuilt(ModelContext* context, QObject* receiver, std::function<void()> then);

Q_SIGNALS:
    // A store context whose records were searched has been destroyed.
    void contextDestroyed();

private:
    struct ContactSlot;
    struct Bucket;
    struct CompanyEntry;
    struct OpportunityEntry;
    struct DraftEntry;
    struct EventEntry;
    struct NoteEntry;
    struct Texts;
    class StoreTexts;

    // The texts of the store of a record (brought up to date), or of the
    // records outside any store.
    Texts& textsOf(const Record* record);
    Texts& textsOf(ModelContext* context);
    Texts& looseTexts();
    // The key of a record within its texts; records outside any store get one
    // of their own for the length of a search.
    qint64 keyOf(Texts& texts, const Record* record);
    EventEntry* eventEntry(Event* event, Texts** textsOut = nullptr, qint64* keyOut = nullptr);
    void watch(ModelContext* context);
    void addLooseEvent(Texts& t, Event* event);
    void addLooseContact(Texts& t, Contact* contact);

    std::unique_ptr<Texts> loose_;
    QHash<const Record*, qint64> looseKeys_;
    QList<ModelContext*> watched_;
};

} // namespace qm
