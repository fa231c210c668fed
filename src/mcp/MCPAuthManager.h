// The register of the AI clients that talk to the MCP server and the log of
// their tool calls: every client that initializes is recorded as readOnly;
// a revoked or denied client is refused; each allowed call is logged, and
// entries older than thirty days are purged at most once an hour.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace qm {

class MCPClientAuthorization;

class ModelContainer;

class MCPAuthManager {
public:
    static constexpr int retentionDays = 30;
    static constexpr qint64 purgeIntervalSeconds = 3600;

    explicit MCPAuthManager(ModelContainer* container);

    // Finds or creates the client's record and touches its last access.
    MCPClientAuthorization* authorizeClient(const QString& clientName);
    // True when a record of exactly that name exists and is active.
    bool isClientAuthorized(const QString& clientName);
    // Writes one access-log entry for a known client, purging when due.
    void logAccess(const QString& clientName, const QString& method, std::optional<qint64> resultCount);

    std::optional<QDateTime> lastPurgeAt() const { return lastPurgeAt_; }

    // The manager's clock (access times, log timestamps, purges); tests move it.
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

private:
    MCPClientAuthorization* lookUp(const QString& clientName);

    ModelContainer* container_;
    std::optional<QDateTime> lastPurgeAt_;
    std::function<QDateTime()> now_;
};

} // namespace qm
