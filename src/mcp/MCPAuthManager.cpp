#include "mcp/MCPAuthManager.h"

#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"
#include "platform/LogCategories.h"
#include "platform/store/ModelContainer.h"

#include <algorithm>
#include <limits>


namespace qm {

MCPAuthManager::MCPAuthManager(ModelContainer* container)
    : container_(container), now_([] { return QDateTime::currentDateTimeUtc(); })
{
    batchTimer_.setSingleShot(true);
    batchTimer_.setInterval(batchIntervalMs);
    QObject::connect(&batchTimer_, &QTimer::timeout, [this] { flush(); });
    // Any save of the context (a write tool's, an automatic one) takes the
    // waiting entries with it.
    QObject::connect(container_->mainContext(), &ModelContext::saved, &batchTimer_, [this] {
        waiting_ = 0;
        batchTimer_.stop();
    });
}

MCPAuthManager::~MCPAuthManager()
{
    flush();
}

MCPClientAuthorization* MCPAuthManager::lookUp(const QString& clientName)
{
    FetchDescriptor<MCPClientAuthorization> d;
    d.predicate = [&clientName](const MCPClientAuthorization* a) { return a->clientName() == clientName; };
    QString error;
    const QList<MCPClientAuthorization*> found = container_->mainContext()->fetch(d, &error);
    return found.isEmpty() ? nullptr : found.first();
}

MCPClientAuthorization* MCPAuthManager::authorizeClient(const QString& clientName)
{
    ModelContext* context = container_->mainContext();
    // A damaged store saves nothing more: a new or touched record would only
    // wait in memory, so nothing is changed and nothing is read either.
    if (context->isStoreDamaged()) return nullptr;
    if (MCPClientAuthorization* existing = lookUp(clientName)) {
        existing->setLastAccessedAt(now_());
        context->save(); // a failed save is absorbed; the record is returned all the same
        return existing;
    }
    auto* created = new MCPClientAuthorization(clientName, MCPClientAuthorization::Permission::readOnly);
    const QDateTime now = now_();
    created->setFirstAuthorizedAt(now);
    created->setLastAccessedAt(now);
    context->insert(created);
    context->save();
    qCInfo(lcMcp, "Auto-authorized new MCP client: %s", qUtf8Printable(clientName));
    return created;
}

bool MCPAuthManager::isClientAuthorized(const QString& clientName)
{
    MCPClientAuthorization* record = lookUp(clientName);
    return record && record->isActive();
}

void MCPAuthManager::logAccess(const QString& clientName, const QString& method, std::optional<qint64> resultCount,
                               bool saveNow)
{
    // An entry that can never be saved would stay in memory, one more with
    // every call, for as long as the damaged store stays open.
    if (container_->mainContext()->isStoreDamaged()) return;
    MCPClientAuthorization* client = lookUp(clientName);
    if (!client) return;
    std::optional<int> count;
    if (resultCount) count = int(std::clamp<qint64>(*resultCount, 0, std::numeric_limits<int>::max()));
    auto* entry = new MCPAccessLog(client->id(), method, count);
    const QDateTime now = now_();
    entry->setTimestamp(now);
    ModelContext* context = container_->mainContext();
    context->insert(entry);
    // Nothing here reads an entry again: once its batch is saved it leaves
    // memory (a later fetch reads it from the store).
    context->releaseWhenSaved(entry);

    if (!lastPurgeAt_ || lastPurgeAt_->secsTo(now) >= purgeIntervalSeconds) purge(now);

    ++waiting_;
    if (saveNow || waiting_ >= batchSize) flush();
    else if (!batchTimer_.isActive()) batchTimer_.start();
}

void MCPAuthManager::purge(const QDateTime& now)
{
    // Thirty calendar days back in the user's calendar and time zone.
    QDateTime cutoff = now.toLocalTime().addDays(-retentionDays).toUTC();
    if (!cutoff.isValid()) cutoff = now;
    ModelContext* context = container_->mainContext();
    FetchDescriptor<MCPAccessLog> old;
    old.where = MCPAccessLog::timestampKey < cutoff; // in SQL: only the expired entries become objects
    QString error;
    const QList<MCPAccessLog*> expired = context->fetch(old, &error);
    if (error.isEmpty())
        for (MCPAccessLog* e : expired) context->remove(e);
    lastPurgeAt_ = now;
}

void MCPAuthManager::flush()
{
    batchTimer_.stop();
    if (waiting_ == 0) return;
    waiting_ = 0;
    // A failed save is absorbed: the entries stay in the context, and the
    // next save that succeeds stores them.
    container_->mainContext()->save();
}

} // namespace qm
