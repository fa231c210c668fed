#include "platform/store/RecordReleaser.h"

#include "platform/store/Record.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

namespace qm {

namespace {

// A turn frees this many records at most, and stops earlier once it has
// taken this long (values of any size), so each piece stays short.
constexpr size_t releasePieceRecords = 4096;
constexpr qint64 releasePieceNsecs = 4'000'000;
constexpr size_t releaseClockEvery = 64;

QPointer<RecordReleaser> applicationReleaser;

void freeRecords(std::vector<Record*>& records)
{
    for (Record* r : records) delete r;
    records.clear();
}

} // namespace

RecordReleaser::RecordReleaser(QObject* parent) : QObject(parent)
{
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &RecordReleaser::releasePiece);
}

RecordReleaser::~RecordReleaser() { freeRecords(pending_); }

RecordReleaser* RecordReleaser::forApplication()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown() || QThread::currentThread() != app->thread()) return nullptr;
    if (!applicationReleaser) applicationReleaser = new RecordReleaser(app);
    return applicationReleaser;
}

void RecordReleaser::release(std::vector<Record*> records)
{
    RecordReleaser* releaser = records.size() > atOnceLimit ? forApplication() : nullptr;
    if (!releaser) {
        freeRecords(records);
        return;
    }
    if (releaser->pending_.empty())
        releaser->pending_ = std::move(records);
    else
        releaser->pending_.insert(releaser->pending_.end(), records.begin(), records.end());
    if (!releaser->timer_.isActive()) releaser->timer_.start();
}

qint64 RecordReleaser::pendingCount() { return applicationReleaser ? qint64(applicationReleaser->pending_.size()) : 0; }

void RecordReleaser::releasePiece()
{
    QElapsedTimer clock;
    clock.start();
    for (size_t n = 1; !pending_.empty() && n <= releasePieceRecords; ++n) {
        delete pending_.back();
        pending_.pop_back();
        if (n % releaseClockEvery == 0 && clock.nsecsElapsed() >= releasePieceNsecs) break;
    }
    if (pending_.empty()) {
        timer_.stop();
        pending_.shrink_to_fit();
    }
}

} // namespace qm
