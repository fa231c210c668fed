// The sessions that "initialize" hands out: session id -> client name. A
// session lives while it is used: one left idle for longer than the idle
// time is gone, and the table holds at most a bounded number, dropping the
// least recently used first. A gone session is as unknown as one never
// issued. The clock is injectable for tests. Main thread only.
#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <list>
#include <optional>

namespace qm {

class MCPSessionTable {
public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr qint64 defaultIdleMs = 24LL * 60 * 60 * 1000;
    static constexpr int defaultCapacity = 1000;

    explicit MCPSessionTable(qint64 idleMs = defaultIdleMs, int capacity = defaultCapacity, Clock clock = {});

    void setClock(Clock clock);

    // A new session for the client; may drop the least recently used one.
    QString open(const QString& clientName);
    // The client of a live session, which counts as a use of it; nothing
    // for an unknown, expired or dropped id.
    std::optional<QString> use(const QString& sessionId);
    // Whether the session is live, without counting as a use.
    bool contains(const QString& sessionId) const;

    int size() const { return int(entries_.size()); }
    qint64 idleMs() const { return idleMs_; }
    int capacity() const { return capacity_; }

private:
    struct Entry {
        QString clientName;
        qint64 lastUse = 0;
        std::list<QString>::iterator order;
    };

    bool expired(const Entry& e, qint64 now) const { return now - e.lastUse > idleMs_; }
    void dropExpired(qint64 now);
    void erase(QHash<QString, Entry>::iterator it);
    static QString newSessionId();

    qint64 idleMs_;
    int capacity_;
    Clock clock_;
    QHash<QString, Entry> entries_;
    std::list<QString> recency_; // most recently used first
};

} // namespace qm
