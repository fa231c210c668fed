/*
 * Keeps each session in a hash and its id in a list ordered by last use, joined by the list
 * iterator stored in the entry. Opening a session first purges the expired ones, then evicts from
 * the back until there is room. Using one moves it to the front, so the back stays the oldest.
 */
#include "mcp/MCPSessionTable.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

namespace qm {

namespace {

qint64 monotonicNow()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

} // namespace

// A capacity below 1 becomes 1: with 0, the eviction loop in open() would reach for the back of an
// empty list.
MCPSessionTable::MCPSessionTable(qint64 idleMs, int capacity, Clock clock)
    : idleMs_(idleMs), capacity_(capacity < 1 ? 1 : capacity)
{
    setClock(std::move(clock));
}

void MCPSessionTable::setClock(Clock clock)
{
    clock_ = clock ? std::move(clock) : Clock(&monotonicNow);
}

QString MCPSessionTable::newSessionId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

void MCPSessionTable::erase(QHash<QString, Entry>::iterator it)
{
    // The list node goes first, because its iterator is read from the entry that the next line
    // destroys.
    recency_.erase(it->order);
    entries_.erase(it);
}

void MCPSessionTable::dropExpired(qint64 now)
{
    // The least recently used sit at the back: the expired ones are there.
    while (!recency_.empty()) {
        auto it = entries_.find(recency_.back());
        if (!expired(*it, now)) break;
        erase(it);
    }
}

QString MCPSessionTable::open(const QString& clientName)
{
    const qint64 now = clock_();
    dropExpired(now);
    while (int(entries_.size()) >= capacity_) erase(entries_.find(recency_.back()));
    QString id = newSessionId();
    while (entries_.contains(id)) id = newSessionId();
    recency_.push_front(id);
    entries_.insert(id, Entry{ clientName, now, recency_.begin() });
    return id;
}

std::optional<QString> MCPSessionTable::use(const QString& sessionId)
{
    auto it = entries_.find(sessionId);
    if (it == entries_.end()) return std::nullopt;
    const qint64 now = clock_();
    // A session idle for exactly idleMs_ is still live; one millisecond more ends it.
    if (expired(*it, now)) {
        erase(it);
        return std::nullopt;
    }
    it->lastUse = now;
    // Splicing moves the node itself, so the iterator stored in the entry stays valid.
    recency_.splice(recency_.begin(), recency_, it->order);
    return it->clientName;
}

bool MCPSessionTable::contains(const QString& sessionId) const
{
    auto it = entries_.constFind(sessionId);
    return it != entries_.constEnd() && !expired(*it, clock_());
}

} // namespace qm
