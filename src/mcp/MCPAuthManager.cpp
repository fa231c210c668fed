#include "mcp/MCPAuthManager.h"

#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"
#include "platform/LogCategories.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoredChange.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>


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
        unsaved_.clear();
        batchTimer_.stop();
    });
}

MCPAuthManager::~MCPAuthManager()
{
    flush();
}

MCPClientAuthorization* MCPAuthManager::lookUp(const QString& clientName, QString* error)
{
    ModelContext* context = container_->mainContext();
    const ReadWatch reads(context);
    FetchDescriptor<MCPClientAuthorization> d;
    d.predicate = [&clientName](const MCPClientAuthorization* a) { return a->clientName() == clientName; };
    QString unread;
    const QList<MCPClientAuthorization*> found = context->fetch(d, &unread);
    MCPClientAuthorization* record = found.isEmpty() ? nullptr : found.first();
    // What it holds is read now too: a value whose read failed answers none,
    // which is no answer (not revoked, not another name).
    if (record) (void)record->isActive();
    if (unread.isEmpty() && reads.failed()) unread = reads.error();
    if (unread.isEmpty()) return record;
    if (error) *error = unread;
    return nullptr;
}

MCPClientAuthorization* MCPAuthManager::authorizeClient(const QString& clientName)
{
    ModelContext* context = container_->mainContext();
    // A damaged store saves nothing more: a new or touched record would only
    // wait in memory, so nothing is changed and nothing is read either.
    if (context->isStoreDamaged()) return nullptr;
    // The record is found or made, and touched, as a change of its own (see
    // storeChange()): a record whose save fails is taken back, so a client
    // is authorized by a stored record, or by one that waits behind rows
    // being written apart; a record that could not be saved is asked again
    // at the next call. A look-up that cannot be read is no "none": it makes
    // no second record, it refuses the change.
    const QDateTime now = now_();
    // A new client keeps the id it was first given in this run, so that
    // calls logged while its record waits name the record it gets.
    QUuid id = unrecorded_.value(clientName).id;
    if (id.isNull()) id = waitingClients_.value(clientName);
    if (id.isNull()) id = QUuid::createUuid();
    waitingClients_.insert(clientName, id);
    auto made = std::make_shared<bool>(false);
    auto change = [this, context, clientName, now, id, made](QString* error) {
        QString unread;
        MCPClientAuthorization* record = lookUp(clientName, &unread);
        if (!unread.isEmpty()) {
            *error = refusal::unreadStore(unread);
            return false;
        }
        if (record) {
            record->setLastAccessedAt(now);
            return true;
        }
        auto* created = new MCPClientAuthorization(clientName, MCPClientAuthorization::Permission::readOnly);
        created->setId(id);
        created->setFirstAuthorizedAt(now);
        created->setLastAccessedAt(now);
        context->insert(created);
        *made = true;
        return true;
    };
    storeChange(*context, &batchTimer_, std::move(change), [this, clientName, id, made](const ChangeOutcome& outcome) {
        // Told at once, or once the rows being written apart are written.
        if (waitingClients_.value(clientName) == id) waitingClients_.remove(clientName);
        if (outcome.stored()) {
            unrecorded_.remove(clientName);
            if (*made) qCInfo(lcMcp, "Auto-authorized new MCP client: %s", qUtf8Printable(clientName));
            return;
        }
        qCWarning(lcMcp, "The record of MCP client %s could not be saved: %s", qUtf8Printable(clientName),
                  qUtf8Printable(outcome.error));
        unrecorded_.insert(clientName, FailedRecord{ outcome.error, id });
    });
    // Stored, or as stored before (a touch that failed is taken back).
    return lookUp(clientName);
}

MCPAuthManager::Check MCPAuthManager::standingOf(const QString& clientName)
{
    Check check;
    MCPClientAuthorization* record = lookUp(clientName, &check.error);
    if (!check.error.isEmpty()) {
        check.standing = Standing::Unread;
    } else if (record) {
        check.standing = record->isActive() ? Standing::Authorized : Standing::Refused;
        check.clientId = record->id();
    } else if (waitingClients_.contains(clientName)) {
        check.standing = Standing::Authorized; // recorded once the rows being written apart are written
        check.clientId = waitingClients_.value(clientName);
    } else if (auto it = unrecorded_.constFind(clientName); it != unrecorded_.constEnd()) {
        check.standing = Standing::Unrecorded;
        check.error = it->error;
    }
    return check;
}

MCPAuthManager::Check MCPAuthManager::checkClient(const QString& clientName)
{
    // A client that initialized while its record could not be saved is
    // recorded now (or waits again behind rows being written apart).
    if (unrecorded_.contains(clientName) && !container_->mainContext()->isStoreDamaged())
        authorizeClient(clientName);
    return standingOf(clientName);
}

bool MCPAuthManager::isClientAuthorized(const QString& clientName)
{
    return standingOf(clientName).standing == Standing::Authorized;
}

void MCPAuthManager::logAccess(const QString& clientName, const QString& method, std::optional<qint64> resultCount,
                               bool saveNow)
{
    // An entry that can never be saved would stay in memory, one more with
    // every call, for as long as the damaged store stays open.
    if (container_->mainContext()->isStoreDamaged()) return;
    QUuid clientId;
    QString unread;
    if (MCPClientAuthorization* client = lookUp(clientName, &unread)) clientId = client->id();
    else if (unread.isEmpty()) clientId = waitingClients_.value(clientName);
    if (!unread.isEmpty())
        qCWarning(lcMcp, "A call of %s is not logged: access-log entries could not be saved, as the client's record "
                         "could not be read (%s)", qUtf8Printable(clientName), qUtf8Printable(unread));
    if (clientId.isNull()) return;
    logAccess(clientId, method, resultCount, saveNow);
}

void MCPAuthManager::logAccess(const QUuid& clientId, const QString& method, std::optional<qint64> resultCount,
                               bool saveNow)
{
    if (clientId.isNull() || container_->mainContext()->isStoreDamaged()) return;
    const QDateTime now = now_();
    // Before the entry joins the batch: the purge is saved on its own.
    if (!lastPurgeAt_ || lastPurgeAt_->secsTo(now) >= purgeIntervalSeconds) purge(now);

    std::optional<int> count;
    if (resultCount) count = int(std::clamp<qint64>(*resultCount, 0, std::numeric_limits<int>::max()));
    auto* entry = new MCPAccessLog(clientId, method, count);
    entry->setTimestamp(now);
    ModelContext* context = container_->mainContext();
    context->insert(entry);
    unsaved_.push_back(entry);
    // Nothing here reads an entry again: once its batch is saved it leaves
    // memory (a later fetch reads it from the store).
    context->releaseWhenSaved(entry);

    ++waiting_;
    if (saveNow || waiting_ >= batchSize) flush();
    else if (!batchTimer_.isActive()) batchTimer_.start();
}

void MCPAuthManager::purge(const QDateTime& now)
{
    ModelContext* context = container_->mainContext();
    // Behind rows being written apart: with a later call, once they are written.
    if (context->isWritingApart()) return;
    // Otherwise tried again an hour on, whatever comes of it.
    lastPurgeAt_ = now;
    // Thirty calendar days back in the user's calendar and time zone.
    QDateTime cutoff = now.toLocalTime().addDays(-retentionDays).toUTC();
    if (!cutoff.isValid()) cutoff = now;
    // A change of its own (see storeChangeNow()): a purge that fails is
    // taken back whole, and no later save stores half of it.
    const ChangeOutcome outcome = storeChangeNow(*context, [context, cutoff](QString* error) {
        FetchDescriptor<MCPAccessLog> old;
        old.where = MCPAccessLog::timestampKey < cutoff; // in SQL: only the expired entries become objects
        QString unread;
        const QList<MCPAccessLog*> expired = context->fetch(old, &unread);
        if (!unread.isEmpty()) {
            *error = unread;
            return false;
        }
        for (MCPAccessLog* e : expired)
            if (!context->remove(e, error)) return false;
        return true;
    });
    if (!outcome.stored())
        qCWarning(lcMcp, "The access log could not be purged: %s", qUtf8Printable(outcome.error));
}

void MCPAuthManager::flush()
{
    batchTimer_.stop();
    if (waiting_ == 0) return;
    waiting_ = 0;
    ModelContext* context = container_->mainContext();
    QString error;
    switch (context->saveOrPutOff(&error)) {
    case ModelContext::SaveOutcome::Saved:
        return;
    case ModelContext::SaveOutcome::PutOff:
        // Saved with the rows being written apart, or taken back then.
        context->whenSaved(&batchTimer_, [this](bool stored, const QString& why) {
            if (!stored) dropUnsaved(why);
        });
        return;
    case ModelContext::SaveOutcome::Failed:
        dropUnsaved(error);
        return;
    }
}

void MCPAuthManager::dropUnsaved(const QString& error)
{
    // Entries that could not be saved are taken back out: none waits to
    // make another caller's save fail, and none is stored later.
    const std::vector<MCPAccessLog*> entries = std::exchange(unsaved_, {});
    qCWarning(lcMcp, "%ld access-log entries could not be saved and are dropped: %s", long(entries.size()),
              qUtf8Printable(error));
    ModelContext* context = container_->mainContext();
    for (MCPAccessLog* e : entries) {
        QString why;
        if (!context->remove(e, &why))
            qCWarning(lcMcp, "An access-log entry could not be taken back out: %s", qUtf8Printable(why));
    }
}

} // namespace qm
