// Records the log lines written while it lives (category, level, text), for
// tests that check what was logged and what was not.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <mutex>

namespace qm::test {

// Collects Qt log messages in a list by installing a message handler in the constructor and
// putting the earlier one back in the destructor. Qt takes a plain function as handler, so a
// static pointer leads it to the living recorder; keep only one recorder alive at a time. A mutex
// guards the list, as messages may come from other threads.
struct LogLine {
    QString category;
    QtMsgType type;
    QString text;
};

class LogRecorder {
public:
    LogRecorder()
    {
        // Set before the handler goes in, so that the first message already finds its recorder.
        instance() = this;
        previous_ = qInstallMessageHandler(&LogRecorder::handle);
    }
    ~LogRecorder()
    {
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }

    QList<LogLine> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    QStringList texts() const
    {
        QStringList out;
        // lines() takes the lock itself and returns a copy. Holding the mutex here would deadlock,
        // as it isn't recursive.
        for (const LogLine& l : lines())
            out.append(l.text);
        return out;
    }
    bool contains(const QString& text) const { return texts().contains(text); }
    // Any line that contains `fragment` anywhere.
    bool mentions(const QString& fragment) const
    {
        for (const LogLine& l : lines()) {
            if (l.text.contains(fragment))
                return true;
        }
        return false;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    static LogRecorder*& instance()
    {
        static LogRecorder* current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // Messages are kept here and not passed on to the earlier handler.
        if (LogRecorder* r = instance()) {
            std::lock_guard lock(r->mutex_);
            r->lines_.append({QString::fromUtf8(context.category ? context.category : ""), type, text});
        }
    }

    QtMessageHandler previous_ = nullptr;
    mutable std::mutex mutex_;
    QList<LogLine> lines_;
};

} // namespace qm::test
