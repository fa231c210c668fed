// How often a view shows the store's changes while they come in a burst.
// The first change after a quiet spell shows on the next turn of the event
// loop; the later ones of a burst wait for a pause since the last refresh
// that showed one. The pause is a floor, or a multiple of what that last
// refresh cost (its own run and the layout it deferred) when that is more,
// so that a view over a large store spends a bounded share of the main
// thread on its refreshes however large the store grows, at the price of
// showing changes less often.
#pragma once

#include <QElapsedTimer>

class QObject;

namespace qm {

class RefreshPace {
public:
    // A refresh is followed by at least this many times its cost of quiet.
    static constexpr int costFactor = 3;
    // However costly a refresh, changes show at least this often.
    static constexpr int maxPauseMsec = 2000;

    explicit RefreshPace(int floorMsec) : floorMsec_(floorMsec) {}

    void setFloorMsec(int msec) { floorMsec_ = msec < 0 ? 0 : msec; }
    int floorMsec() const { return floorMsec_; }
    // The pause that follows the last refresh.
    int pauseMsec() const;
    // How long a change made now waits before it shows.
    int waitMsec() const;

    // A refresh that shows the store's changes begins: what the one before
    // it cost is whole.
    void began();
    // Time spent on the refresh begun last (its run, its deferred layout).
    void spent(qint64 nsecs);
    // Counts the time from now until the events already queued behind it
    // are handled (the layout passes and the painting that a deferred fit
    // leaves to the event loop) as spent on the refresh. The pace must live
    // as long as owner (a member of it).
    void spentUntilSettled(QObject* owner);

    // Counts the time from its making to its end as spent on the refresh.
    class Timed {
    public:
        explicit Timed(RefreshPace& pace) : pace_(pace) { clock_.start(); }
        ~Timed() { pace_.spent(clock_.nsecsElapsed()); }
        Timed(const Timed&) = delete;
        Timed& operator=(const Timed&) = delete;

    private:
        RefreshPace& pace_;
        QElapsedTimer clock_;
    };

private:
    int floorMsec_;
    QElapsedTimer since_;   // since the last refresh began
    int generation_ = 0;    // refreshes begun; a count settled after the next one began is dropped
    qint64 lastCost_ = 0;   // nsecs, the refresh before the last one
    qint64 cost_ = 0;       // nsecs, the last one so far
};

} // namespace qm
