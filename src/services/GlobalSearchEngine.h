// The global search of one main window: takes the text of the search box,
// waits 100 ms for typing to pause (a newer query or clear() cancels the
// waiting search), then searches contacts, companies, opportunities, drafts
// and events and publishes one list per category, best first. A search of a
// store whose texts are still being read waits for them on the event loop.
#pragma once

#include "model/RecordTypes.h"
#include "services/SearchIndex.h"
#include "services/SearchResult.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace qm {

class GlobalSearchEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int debounceMsec = 100;

    explicit GlobalSearchEngine(QObject* parent = nullptr);
    ~GlobalSearchEngine() override;

    // Starts a debounced search. `events` are searched when no event scopes
    // the search; `drafts` are all drafts (only those of the scoping event's
    // contacts are searched when scoped). Main thread only.
    // unread: SQLite's words when the caller could not read the events or
    // drafts it hands over; the search then answers unread (see readError()).
    void search(const QString& query, const QList<Event*>& events, const QList<FollowUpDraft*>& drafts,
                Event* scope = nullptr, const QString& unread = QString());
    // Stops the pending search and empties the results.
    void clear();

    const SearchResults& results() const { return results_; }
    // Set when a read of the store failed for the last search published
    // (SQLite's words): its results are no answer, and are left empty.
    const QString& readError() const { return readError_; }
    bool isSearching() const { return isSearching_; }
    // Whether a debounced search was started and has neither run nor been
    // cancelled (it may be waiting for the store's texts to be read).
    bool hasPendingSearch() const { return timer_.isActive() || waitingForIndex_; }

    // The search itself, without the debounce: the lists that a search for
    // the query would publish (an empty map for a query of fewer than two
    // characters after trimming). Publishes nothing.
    SearchResults searchNow(const QString& query, const QList<Event*>& events, const QList<FollowUpDraft*>& drafts,
                            Event* scope = nullptr);

Q_SIGNALS:
    // Emitted at every assignment of the results.
    void resultsChanged();
    // Emitted only when the flag changes.
    void isSearchingChanged(bool isSearching);
    // Emitted when a pending search starts or ends.
    void searchTaskChanged();

private:
    struct Pending {
        QString trimmedQuery;
        QList<Event*> events;
        QList<FollowUpDraft*> drafts;
        Event* scope = nullptr;
        QString unread;
    };

    static bool isLongEnough(const QString& trimmedQuery);
    void setResults(const SearchResults& results, const QString& readError = QString());
    void setSearching(bool searching);
    void runPending();
    // A store of the request's records whose texts are still being read.
    static ModelContext* contextStillBuilding(const Pending& request);
    std::optional<SearchResults> compute(const Pending& request, const std::function<bool()>& cancelled);
    std::optional<SearchResults> computeLists(const Pending& request, const std::function<bool()>& cancelled);

    SearchResults results_;
    QString readError_;
    QString computeError_; // a read that failed during the last compute()
    bool isSearching_ = false;
    QTimer timer_;
    Pending pending_;
    quint64 generation_ = 0; // bumped by every search() and clear()
    bool waitingForIndex_ = false; // the pending search waits for the store's texts
    SearchIndex index_;
};

} // namespace qm
