// The register of the AI clients that talk to the MCP server and the log of
// their tool calls: every client that initializes is recorded as readOnly;
// a revoked or denied client is refused; each allowed call is logged, and
// entries older than thirty days are purged at most once an hour.
//
// A register that cannot be read is no answer: a client is then neither
// recorded again nor refused, its call is answered with the store's error.
// A new client whose record waits behind rows being written apart (an
// import) is authorized for this run until its record is stored; a record
// that could not be saved is asked again at the client's next call.
//
// Log entries are saved in batches, one transaction for all the entries of
// a quarter of a second (or of a hundred calls, whichever comes first),
// rather than one save per call. A call that changed the store saves its
// entry, with everything waiting, before its answer goes out; a batch that
// is still waiting is saved when the manager ends.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

class MCPAccessLog;
class MCPClientAuthorization;

class ModelContainer;

class MCPAuthManager {
public:
    static constexpr int retentionDays = 30;
    static constexpr qint64 purgeIntervalSeconds = 3600;
    static constexpr int batchIntervalMs = 250;
    static constexpr int batchSize = 100;

    explicit MCPAuthManager(ModelContainer* container);
    ~MCPAuthManager();
    MCPAuthManager(const MCPAuthManager&) = delete;
    MCPAuthManager& operator=(const MCPAuthManager&) = delete;

    // Finds or creates the client's record and touches its last access,
    // saved on their own; the stored record (a touch whose save failed is
    // taken back and logged), or null when there is none: a new record whose
    // save failed or whose look-up could not be read (taken back and logged:
    // asked again at the client's next call, see checkClient()), one that
    // waits for rows being written apart (authorized meanwhile, recorded
    // once they are written), or a store found damaged, where nothing more
    // is recorded.
    MCPClientAuthorization* authorizeClient(const QString& clientName);

    // What the register says of a client when its call comes.
    enum class Standing {
        Authorized, // an active record, or a new one waiting behind rows written apart
        Refused,    // revoked or denied, or never recorded
        Unread,     // the register could not be read (error: SQLite's words)
        Unrecorded, // its record could not be saved, even asked again now (error says why)
    };
    struct Check {
        Standing standing = Standing::Refused;
        QString error;
        QUuid clientId; // of an authorized client: its calls are logged under it
    };
    // A client whose record could not be saved is recorded again first.
    Check checkClient(const QString& clientName);
    // True when a record of exactly that name exists and is active (or is a
    // new one waiting behind rows written apart); reads only.
    bool isClientAuthorized(const QString& clientName);
    // Writes one access-log entry for a known client, purging when due (the
    // purge saved on its own). The entry goes into the current batch; with
    // saveNow the batch is saved before this returns. Nothing is logged on a
    // store found damaged.
    // A client whose record could not be read is not logged, and that is
    // logged as a warning.
    void logAccess(const QString& clientName, const QString& method, std::optional<qint64> resultCount,
                   bool saveNow = false);
    // The same for the client that checkClient() found (its clientId): the
    // register is not read again.
    void logAccess(const QUuid& clientId, const QString& method, std::optional<qint64> resultCount,
                   bool saveNow = false);
    // Saves the waiting entries now, in one transaction. Entries whose save
    // fails are logged and taken back out (not left to fail another
    // caller's save, nor stored later); behind rows being written apart they
    // are saved, or taken back, once those are written.
    void flush();
    // Entries logged since the last save of the batch.
    int waitingEntries() const { return waiting_; }

    std::optional<QDateTime> lastPurgeAt() const { return lastPurgeAt_; }

    // The manager's clock (access times, log timestamps, purges); tests move it.
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

private:
    // The stored (or pending) record of that name; null with error set when
    // the register, or a value of the record, could not be read.
    MCPClientAuthorization* lookUp(const QString& clientName, QString* error = nullptr);
    Check standingOf(const QString& clientName);
    void purge(const QDateTime& now);
    void dropUnsaved(const QString& error);

    ModelContainer* container_;
    std::optional<QDateTime> lastPurgeAt_;
    std::function<QDateTime()> now_;
    QTimer batchTimer_;
    int waiting_ = 0;
    // The entries not saved yet (until the context's next save).
    std::vector<MCPAccessLog*> unsaved_;
    // New clients whose records wait behind rows written apart, by name:
    // the id their record will have (their calls are logged under it).
    QHash<QString, QUuid> waitingClients_;
    // Clients whose records could not be saved, by name: why, and the id
    // given to them, which a record made at the next call keeps.
    struct FailedRecord {
        QString error;
        QUuid id;
    };
    QHash<QString, FailedRecord> unrecorded_;
};

} // namespace qm
