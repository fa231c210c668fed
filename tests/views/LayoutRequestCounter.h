// Counts the LayoutRequest events each widget handles, through an event
// filter on the application, and runs the event loop until the layouts have
// settled. A widget whose layout asks for itself again and again (a fit that
// feeds back into itself) shows up as a count that keeps growing.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QHash>
#include <QThread>
#include <QWidget>

#include <functional>

namespace qmtest {

class LayoutRequestCounter : public QObject {
public:
    LayoutRequestCounter() { qApp->installEventFilter(this); }
    ~LayoutRequestCounter() override { qApp->removeEventFilter(this); }

    void reset()
    {
        counts_.clear();
        total_ = 0;
    }
    int total() const { return total_; }
    // The most any one widget handled since the last reset, and which one.
    int most() const { return busiest().count; }
    QString busiestName() const { return busiest().name; }

    // Runs the event loop until `ready` holds and no layout request came for
    // a few rounds in a row. False when that never happens before the cap,
    // which only catches a loop that does not end.
    bool settle(const std::function<bool()>& ready = [] { return true; }, int capMsec = 10000)
    {
        QDeadlineTimer deadline(capMsec);
        int quiet = 0;
        while (quiet < 4) {
            if (deadline.hasExpired()) return false;
            const int before = total_;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            quiet = total_ == before && ready() ? quiet + 1 : 0;
            if (quiet) QThread::msleep(1);
        }
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()) {
            ++total_;
            Entry& e = counts_[watched];
            if (e.name.isEmpty())
                e.name = QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ')
                    + watched->objectName();
            ++e.count;
        }
        return false;
    }

private:
    struct Entry {
        int count = 0;
        QString name;
    };
    Entry busiest() const
    {
        Entry top;
        for (const Entry& e : counts_)
            if (e.count > top.count) top = e;
        return top;
    }

    // Keys are only compared, never followed: a counted widget may be gone.
    QHash<QObject*, Entry> counts_;
    int total_ = 0;
};

} // namespace qmtest
