// Watches the list of events to ask again while a test runs, as a run killed
// at that instant would leave it: at each message the link takes (right after
// the sync service was told), at each it hands on, and at every turn of the
// main loop, each message the phone sent that was taken and is not yet stored
// must be in the list by its event, or the list must say every event.
#pragma once

#include "sync/SyncLink.h"
#include "sync/SyncService.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>

namespace qm::test {

class ListWatch {
public:
    // Watches the list at path while service lives.
    ListWatch(SyncLink& link, SyncService& service, QString path) : path_(std::move(path))
    {
        QObject::connect(&link, &SyncLink::messageTaken, &service, [this] {
            ++taken_;
            check("its taking off the link");
        }, Qt::DirectConnection);
        QObject::connect(&link, &SyncLink::didReceiveSyncData, &service, [this] { check("its handing on"); });
        turns_ = std::make_unique<QTimer>();
        QObject::connect(turns_.get(), &QTimer::timeout, [this] { check("a turn of the main loop"); });
        turns_->start(0);
    }

    // The next message the phone sends: its event, and how the test tells
    // that it is stored (once true, it stays so).
    void expect(const QUuid& event, std::function<bool()> stored, const QString& what)
    {
        sent_.push_back({ event, std::move(stored), what, false });
    }
    int taken() const { return taken_; }
    // Every message expected was taken and is stored.
    bool allStored()
    {
        if (taken_ < int(sent_.size())) return false;
        for (Sent& s : sent_)
            if (!s.stored && !(s.stored = s.isStored())) return false;
        return true;
    }
    int checks() const { return checks_; }
    // Each message found not accounted for, and when (the first few).
    const QStringList& lapses() const { return lapses_; }

    // Looks now.
    void check(const char* when)
    {
        ++checks_;
        bool everyEvent = false;
        QString error;
        const std::optional<QMap<QUuid, bool>> listed = SyncService::readEventsToAskAgain(path_, &error, &everyEvent);
        for (int i = 0; i < taken_ && i < int(sent_.size()); ++i) {
            Sent& s = sent_[size_t(i)];
            if (s.stored || (s.stored = s.isStored())) continue;
            if (listed && (everyEvent || listed->contains(s.event))) continue;
            if (lapses_.size() < 5)
                lapses_ << QStringLiteral("%1, not stored, was not in the list at %2%3")
                               .arg(s.what, QLatin1String(when), listed ? QString() : QStringLiteral(" (") + error + ')');
        }
    }

private:
    struct Sent {
        QUuid event;
        std::function<bool()> isStored;
        QString what;
        bool stored;
    };
    QString path_;
    std::vector<Sent> sent_;
    int taken_ = 0;
    int checks_ = 0;
    QStringList lapses_;
    std::unique_ptr<QTimer> turns_;
};

} // namespace qm::test
