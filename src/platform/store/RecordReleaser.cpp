#include "platform/store/RecordReleaser.h"

#include "platform/store/ModelContextInternal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

namespace qm {

namespace {

// A turn frees this many records at most, and stops earlier once it has
// taken this long (values of any size), so each piece stays short. A type's
// indexes go in a turn of their own once its records are freed.
constexpr qint64 releasePieceRecords = 4096;
constexpr qint64 releasePieceNsecs = 4'000'000;
constexpr qint64 releaseClockEvery = 64;

QPointer<RecordReleaser> applicationReleaser;

} // namespace

RecordReleaser::RecordReleaser(QObject* parent) : QObject(parent)
{
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &RecordReleaser::releasePiece);
}

RecordReleaser::~RecordReleaser()
{
    if (begun_) {
        // The last state's records before next_ are freed already.
        ModelContext::EntityState& st = *states_.back();
        for (auto it = next_; it != st.owned.cend(); ++it) delete *it;
        st.owned.clear();
    }
    states_.clear(); // each state frees its records
}

RecordReleaser* RecordReleaser::forApplication()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown() || QThread::currentThread() != app->thread()) return nullptr;
    if (!applicationReleaser) applicationReleaser = new RecordReleaser(app);
    return applicationReleaser;
}

void RecordReleaser::release(std::vector<std::unique_ptr<ModelContext::EntityState>> states)
{
    qint64 records = 0;
    for (const auto& st : states) records += st->owned.size();
    RecordReleaser* releaser = size_t(records) > atOnceLimit ? forApplication() : nullptr;
    if (!releaser) return; // the states free their records as they go
    // Ahead of those waiting: the last state is the one being freed.
    releaser->states_.insert(releaser->states_.begin(), std::make_move_iterator(states.begin()),
                             std::make_move_iterator(states.end()));
    releaser->pending_ += records;
    if (!releaser->timer_.isActive()) releaser->timer_.start();
}

qint64 RecordReleaser::pendingCount() { return applicationReleaser ? applicationReleaser->pending_ : 0; }

void RecordReleaser::releasePiece()
{
    QElapsedTimer clock;
    clock.start();
    qint64 freed = 0;
    while (!states_.empty()) {
        ModelContext::EntityState& st = *states_.back();
        if (!begun_) {
            next_ = st.owned.cbegin();
            begun_ = true;
        }
        if (next_ == st.owned.cend()) {
            const bool held = !st.owned.isEmpty();
            if (held && freed > 0) break; // its indexes go in the next turn
            st.owned.clear();             // freed: the state must not free them again
            states_.pop_back();
            begun_ = false;
            if (held) break;
            continue;
        }
        delete *next_;
        ++next_;
        --pending_;
        ++freed;
        if (freed >= releasePieceRecords || (freed % releaseClockEvery == 0 && clock.nsecsElapsed() >= releasePieceNsecs))
            break;
    }
    if (states_.empty()) timer_.stop();
}

} // namespace qm
