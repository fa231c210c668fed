// The context's making, its per-type state and the automatic save's timer.
#include "platform/store/ModelContextInternal.h"
#include "platform/store/RecordReleaser.h"
#include "platform/store/StoreFile.h"

#include <QTimer>

namespace qm {

namespace storedetail {
Q_LOGGING_CATEGORY(lcStore, "com.quillmere.mac.data")
} // namespace storedetail

using namespace storedetail;

namespace {

constexpr int defaultValueRetentionMsec = 30000;

} // namespace

ModelContext::ModelContext(std::unique_ptr<StoreFile> file, std::vector<const EntityDescription*> types,
                           QObject* parent)
    : QObject(parent), file_(std::move(file)), types_(std::move(types))
{
    for (const EntityDescription* e : types_) {
        auto st = std::make_unique<EntityState>();
        st->valueColumns = file_->valueColumns(*e);
        for (const PropertyDescription& p : e->properties)
            if (st->valueColumns.test(p.index) && !p.isLong()) st->shortColumns.set(p.index);
        states_.push_back(std::move(st));
    }
    autosaveTimer_.setSingleShot(true);
    connect(&autosaveTimer_, &QTimer::timeout, this, [this] {
        if (!hasChanges()) return;
        QString error;
        // Put off while rows are written apart: it runs once they are.
        if (saveOrPutOff(&error) == SaveOutcome::Failed) {
            qCWarning(lcStore, "Automatic save failed: %s", qPrintable(error));
            autosaveFailing_ = true;
            startRetries();
            Q_EMIT autosaveFailed(error);
        }
    });
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &ModelContext::retryRound);
    connect(&retentionTimer_, &QTimer::timeout, this, &ModelContext::dropUnusedValues);
    setValueRetention(defaultValueRetentionMsec);
}

ModelContext::~ModelContext()
{
    // What was made for this store goes while the store is open: a child
    // with a connection of its own (the search texts' reader) closes it
    // before the store's connection, which closes last and so removes the
    // log files.
    while (!children().isEmpty()) delete children().constLast();
    // The records and their indexes go to the releaser, which frees many of
    // them a piece at a time once this context is gone; the connection still
    // closes here.
    RecordReleaser::release(std::move(states_));
}

void ModelContext::noteReadFailure(const QString& error)
{
    ++failedReads_;
    lastReadError_ = error.isEmpty() ? QStringLiteral("the store could not be read") : error;
    startRetries();
    Q_EMIT readFailed(lastReadError_);
}

void ModelContext::setRetryIntervals(int firstMsec, int maxMsec)
{
    retryFirstMsec_ = std::max(1, firstMsec);
    retryMaxMsec_ = std::max(retryFirstMsec_, maxMsec);
    retryNextMsec_ = retryFirstMsec_;
    if (retryTimer_.isActive()) retryTimer_.start(retryNextMsec_);
}

void ModelContext::startRetries()
{
    if (isStoreDamaged()) return;
    retrying_ = true;
    if (!retryTimer_.isActive()) retryTimer_.start(retryNextMsec_);
}

void ModelContext::retryRound()
{
    // Once the store is found damaged nothing more is written, and reads
    // are not tried again: the damage path takes over.
    if (isStoreDamaged()) {
        retrying_ = false;
        return;
    }
    const quint64 readsBefore = failedReads_;
    // What the automatic save keeps unsaved is saved again (not while rows
    // are written apart: a save put off then runs once they are).
    if (autosaveMsec_ > 0 && hasChanges() && !isWritingApart()) {
        QString error;
        if (saveOrPutOff(&error) == SaveOutcome::Failed) {
            qCWarning(lcStore, "Automatic save failed again: %s", qPrintable(error));
            autosaveFailing_ = true;
            Q_EMIT autosaveFailed(error);
        }
    }
    Q_EMIT retryReads();
    // What the round asked to be read again runs on this turn of the event
    // loop: the round is judged after it.
    QMetaObject::invokeMethod(this, [this, readsBefore] {
        if (!retrying_) return;
        const bool unsaved = autosaveFailing_ && hasChanges();
        if (failedReads_ == readsBefore && !unsaved) {
            retrying_ = false;
            autosaveFailing_ = false;
            retryNextMsec_ = retryFirstMsec_;
            retryTimer_.stop();
            Q_EMIT readsRecovered();
            return;
        }
        retryNextMsec_ = std::min(retryNextMsec_ * 2, retryMaxMsec_);
        retryTimer_.start(retryNextMsec_);
    }, Qt::QueuedConnection);
}

void ModelContext::watchWriteLock()
{
    writeLockHeld_ = true;
    // Told on the watch's thread: the news comes to this thread queued, and
    // goes with this context (the watch ends with the store's connection).
    file_->watchWriteLock([this] { QMetaObject::invokeMethod(this, &ModelContext::writeLockFree, Qt::QueuedConnection); });
}

void ModelContext::writeLockFree()
{
    writeLockHeld_ = false;
    // What the automatic save keeps unsaved is saved again now, not when
    // the retries' interval is over.
    if (retrying_ && !isStoreDamaged()) retryTimer_.start(0);
    Q_EMIT writeLockFreed();
}

void ModelContext::afterWriteLockWait(QObject* receiver, std::function<void()> then, std::optional<int> patienceMsec)
{
    if (!writeLockHeld_) {
        then();
        return;
    }
    // Whichever comes first runs it, once; the wait goes with its receiver.
    auto* wait = new QTimer(receiver ? receiver : this);
    wait->setSingleShot(true);
    wait->setTimerType(Qt::PreciseTimer); // a wait stated in seconds is not stretched
    auto over = std::make_shared<bool>(false);
    auto run = [wait, over, then = std::move(then)] {
        if (std::exchange(*over, true)) return;
        wait->deleteLater();
        then();
    };
    connect(this, &ModelContext::writeLockFreed, wait, run);
    connect(wait, &QTimer::timeout, wait, run);
    wait->start(std::max(0, patienceMsec.value_or(writeLockPatienceMsec_)));
}

QString ModelContext::storePath() const { return file_ ? file_->path() : QString(); }

std::shared_ptr<StoreHealth> ModelContext::storeHealth() const { return file_ ? file_->health() : nullptr; }

bool ModelContext::isStoreDamaged() const { return file_ && file_->health() && file_->health()->isDamaged(); }

void ModelContext::startPageWalk()
{
    if (file_) file_->startPageWalk();
}

ModelContext::EntityState& ModelContext::state(const EntityDescription& e)
{
    Q_ASSERT(e.registryIndex >= 0 && size_t(e.registryIndex) < states_.size());
    return *states_[size_t(e.registryIndex)];
}

const ModelContext::EntityState& ModelContext::state(const EntityDescription& e) const
{
    return *states_[size_t(e.registryIndex)];
}

bool ModelContext::hasChanges() const { return !inserted_.empty() || !deleted_.empty() || !dirty_.empty(); }

void ModelContext::setAutosaveInterval(int msec)
{
    autosaveMsec_ = std::max(0, msec);
    if (autosaveMsec_ == 0) autosaveTimer_.stop();
}

} // namespace qm
