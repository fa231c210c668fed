#include "views/kit/RefreshPace.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <functional>

namespace qm {

namespace {

// Runs its action when its event is handled and goes. Posted at the low
// priority that Qt's own repaint requests have, it is handled after the
// events already queued, those layouts and paints among them.
class SettleMarker : public QObject {
public:
    SettleMarker(std::function<void()> action, QObject* parent) : QObject(parent), action_(std::move(action)) {}
    static QEvent::Type type()
    {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    bool event(QEvent* e) override
    {
        if (e->type() != type()) return QObject::event(e);
        action_();
        deleteLater();
        return true;
    }

private:
    std::function<void()> action_;
};

} // namespace

int RefreshPace::pauseMsec() const
{
    // The last refresh's cost so far stands for it until it is whole.
    const qint64 costMsec = std::max(lastCost_, cost_) / 1'000'000;
    const qint64 paced = std::min<qint64>(costMsec * costFactor, maxPauseMsec);
    return int(std::max<qint64>(floorMsec_, paced));
}

int RefreshPace::waitMsec() const
{
    if (!since_.isValid()) return 0;
    return int(std::max<qint64>(0, pauseMsec() - since_.elapsed()));
}

void RefreshPace::began()
{
    lastCost_ = cost_;
    cost_ = 0;
    ++generation_;
    since_.restart();
}

void RefreshPace::spentUntilSettled(QObject* owner)
{
    QElapsedTimer clock;
    clock.start();
    // The marker goes with its owner, the pace with it.
    auto* marker = new SettleMarker([this, clock, generation = generation_] {
        if (generation == generation_) spent(clock.nsecsElapsed());
    }, owner);
    QCoreApplication::postEvent(marker, new QEvent(SettleMarker::type()), Qt::LowEventPriority);
}

void RefreshPace::spent(qint64 nsecs)
{
    if (nsecs > 0) cost_ += nsecs;
}

} // namespace qm
