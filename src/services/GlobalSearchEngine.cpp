/*
 * Turns a query into ranked lists through a small state machine. search() stores a request in
 * pending_ and starts the timer; runPending() either parks that request until its store's texts
 * are read or hands it to compute(), and setResults() publishes the outcome. generation_ ties the
 * steps together: a callback or computation holding an older number knows it was replaced.
 * searchNow() shares compute() but leaves the published results alone.
 */
#include "services/GlobalSearchEngine.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "platform/store/ModelContext.h"
#include "services/UnicodeText.h"

#include <algorithm>

namespace qm {

namespace {

// Stable, so results with equal scores keep the order in which the searchers returned them.
void sortByScore(QList<SearchResult>& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const SearchResult& a, const SearchResult& b) { return a.score > b.score; });
}

} // namespace

GlobalSearchEngine::GlobalSearchEngine(QObject* parent)
    : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &GlobalSearchEngine::runPending);
    // Records of a closed store must not be read by a search that still waits.
    connect(&index_, &SearchIndex::contextDestroyed, this, [this] {
        if (!hasPendingSearch()) return;
        // Published results stay as they are; only the request goes, since its raw record pointers
        // may no longer be valid. The destruction of any context the index watches ends the wait,
        // not just one this request uses.
        ++generation_;
        timer_.stop();
        waitingForIndex_ = false;
        pending_ = {};
        setSearching(false);
        Q_EMIT searchTaskChanged();
    });
}

GlobalSearchEngine::~GlobalSearchEngine() = default;

bool GlobalSearchEngine::isLongEnough(const QString& trimmedQuery)
{
    // Counted in user-perceived characters: one emoji or one accented letter
    // made of several code points is still one character.
    return UnicodeText::graphemeCount(trimmedQuery) >= 2;
}

void GlobalSearchEngine::setResults(const SearchResults& results, const QString& readError)
{
    readError_ = readError;
    results_ = readError.isEmpty() ? results : SearchResults{};
    Q_EMIT resultsChanged();
}

void GlobalSearchEngine::setSearching(bool searching)
{
    if (isSearching_ == searching) return;
    isSearching_ = searching;
    Q_EMIT isSearchingChanged(searching);
}

void GlobalSearchEngine::search(const QString& query, const QList<Event*>& events,
                                const QList<FollowUpDraft*>& drafts, Event* scope, const QString& unread)
{
    // Read before the timer stops, because hasPendingSearch() is derived from the timer and the
    // waiting flag.
    const bool wasPending = hasPendingSearch();
    if (wasPending) {
        ++generation_;
        timer_.stop();
        waitingForIndex_ = false;
    }
    const QString trimmed = UnicodeText::trimmedWhitespaceAndNewlines(query);
    if (!isLongEnough(trimmed)) {
        pending_ = {};
        setResults({});
        setSearching(false);
        if (wasPending) Q_EMIT searchTaskChanged();
        return;
    }
    setSearching(true);
    // Bumped even when nothing was pending: while runPending() computes, the timer and the waiting
    // flag are already off, yet its cancelled() check must notice a newer search.
    ++generation_;
    pending_ = Pending{ trimmed, events, drafts, scope, unread };
    index_.watchContextsOf(scope ? QList<Event*>{ scope } : events, drafts);
    // The delay counts from the latest query: calls at 0 and 60 ms lead to one run at about 160
    // ms.
    timer_.start(debounceMsec);
    Q_EMIT searchTaskChanged();
}

void GlobalSearchEngine::clear()
{
    if (hasPendingSearch()) {
        ++generation_;
        timer_.stop();
        waitingForIndex_ = false;
        Q_EMIT searchTaskChanged();
    }
    pending_ = {};
    setResults({});
    setSearching(false);
}

// Returns the first such store found. runPending() asks again after each wait, so a request spread
// over several stores waits for them one at a time.
ModelContext* GlobalSearchEngine::contextStillBuilding(const Pending& request)
{
    auto building = [](const Record* r) { return r && SearchIndex::isBuilding(r->modelContext()); };
    if (request.scope) return building(request.scope) ? request.scope->modelContext() : nullptr;
    for (const Event* e : request.events)
        if (building(e)) return e->modelContext();
    for (const FollowUpDraft* d : request.drafts)
        if (building(d)) return d->modelContext();
    return nullptr;
}

void GlobalSearchEngine::runPending()
{
    waitingForIndex_ = false;
    // While the store's texts are still being read on the worker, the search
    // waits for them on the event loop instead of holding the main thread.
    if (ModelContext* context = contextStillBuilding(pending_)) {
        waitingForIndex_ = true;
        // pending_ stays filled during the wait, so the callback can run it later. If the request
        // was cancelled or replaced meanwhile, the numbers differ and the callback does nothing.
        const quint64 generation = generation_;
        SearchIndex::whenBuilt(context, this, [this, generation] {
            if (generation == generation_ && waitingForIndex_) runPending();
        });
        return;
    }
    const quint64 generation = generation_;
    // The request is moved out, and the generation noted, before the signal: a slot may call
    // search() and fill pending_ anew without disturbing this run.
    const Pending request = std::exchange(pending_, Pending{});
    Q_EMIT searchTaskChanged();
    auto cancelled = [this, generation] { return generation_ != generation; };
    const std::optional<SearchResults> results = compute(request, cancelled);
    // Comes before the check for cancellation, so that texts of records outside any store are
    // dropped either way.
    index_.endSearch();
    // No value means a newer search took over. It owns the searching flag now, so neither flag nor
    // results are touched.
    if (!results) return;
    setResults(*results, computeError_);
    setSearching(false);
}

SearchResults GlobalSearchEngine::searchNow(const QString& query, const QList<Event*>& events,
                                            const QList<FollowUpDraft*>& drafts, Event* scope)
{
    const QString trimmed = UnicodeText::trimmedWhitespaceAndNewlines(query);
    if (!isLongEnough(trimmed)) return {};
    // This search cannot be cancelled. A failed read of the store yields an empty map, with its
    // message left in computeError_.
    const std::optional<SearchResults> results = compute(Pending{ trimmed, events, drafts, scope, QString() }, [] { return false; });
    index_.endSearch();
    return results.value_or(SearchResults{});
}

// Has three outcomes: no value when cancelled, an empty map with computeError_ set when a read
// failed, or else the lists.
std::optional<SearchResults> GlobalSearchEngine::compute(const Pending& request,
                                                         const std::function<bool()>& cancelled)
{
    if (cancelled()) return std::nullopt;
    computeError_ = request.unread;
    if (!computeError_.isEmpty()) return SearchResults{};
    // A read of the store that fails while the texts and records are looked
    // at leaves the lists incomplete: they are no answer.
    const Record* any = request.scope ? static_cast<const Record*>(request.scope)
        : !request.events.isEmpty()   ? static_cast<const Record*>(request.events.first())
        : !request.drafts.isEmpty()   ? static_cast<const Record*>(request.drafts.first())
                                      : nullptr;
    // Must exist before computeLists() starts, so that failures during its reads are seen. It
    // watches one context: that of the scope, else of the first event, else of the first draft.
    const ReadWatch reads(any ? any->modelContext() : nullptr);
    std::optional<SearchResults> found = computeLists(request, cancelled);
    if (found && reads.failed()) {
        computeError_ = reads.error();
        return SearchResults{};
    }
    return found;
}

std::optional<SearchResults> GlobalSearchEngine::computeLists(const Pending& request,
                                                              const std::function<bool()>& cancelled)
{
    const SearchTokens tokens = searchTokens(request.trimmedQuery);
    if (tokens.isEmpty()) return SearchResults{};

    const bool unscoped = request.scope == nullptr;
    // Null and deleted events are dropped here because the searchers dereference what they are
    // given.
    QList<Event*> inScope;
    if (request.scope) {
        if (!request.scope->isDeleted()) inScope.append(request.scope);
    } else {
        for (Event* e : request.events)
            if (e && !e->isDeleted()) inScope.append(e);
    }

    SearchResults results;
    using Searcher = QList<SearchResult> (SearchIndex::*)(const SearchTokens&, Event*, bool);
    const std::pair<SearchResultCategory, Searcher> perEvent[] = {
        { SearchResultCategory::contacts, &SearchIndex::searchContacts },
        { SearchResultCategory::companies, &SearchIndex::searchCompanies },
        { SearchResultCategory::opportunities, &SearchIndex::searchOpportunities },
    };
    for (const auto& [category, searcher] : perEvent) {
        QList<SearchResult> list;
        for (Event* event : std::as_const(inScope)) {
            // Cancellation is checked between searcher calls, so a call already begun runs to its
            // end.
            if (cancelled()) return std::nullopt;
            list += (index_.*searcher)(tokens, event, unscoped);
        }
        sortByScore(list);
        results.insert(category, list);
    }

    QList<FollowUpDraft*> drafts;
    for (FollowUpDraft* d : request.drafts) {
        if (!d || d->isDeleted()) continue;
        if (request.scope) {
            Contact* c = d->contact();
            Event* e = c ? c->event() : nullptr;
            // Compared by id, not by pointer. A draft without a contact, or whose contact has no
            // event, belongs to no scope and is left out.
            if (!e || e->id() != request.scope->id()) continue;
        }
        drafts.append(d);
    }
    if (cancelled()) return std::nullopt;
    QList<SearchResult> draftResults = index_.searchDrafts(tokens, drafts, unscoped);
    sortByScore(draftResults);
    results.insert(SearchResultCategory::drafts, draftResults);

    // A scoped search has no events entry in its map at all, whereas the other categories are
    // present even with an empty list.
    if (unscoped) {
        if (cancelled()) return std::nullopt;
        QList<SearchResult> eventResults = index_.searchEvents(tokens, inScope);
        sortByScore(eventResults);
        results.insert(SearchResultCategory::events, eventResults);
    }
    if (cancelled()) return std::nullopt;
    return results;
}

} // namespace qm
