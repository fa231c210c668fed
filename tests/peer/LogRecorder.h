// Records the log lines written while it lives (category, level, text), for
// tests that check what was logged and what was not.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <mutex>

namespace qm::test {

struct LogLine {
    QString category;
    QtMsgType type;
    QString text;
};

class LogRecorder {
public:
    LogRecorder()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&LogRecorder::handle);
    }
    ~LogRecorder()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }

    QList<LogLine> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    QStringList texts() const
    {
        QStringList out;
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
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    static LogRecorder*& instance()
    {
        static LogRecorder* current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (LogRecorder* r = instance()) {
            std::lock_guard lock(r->m_mutex);
            r->m_lines.append({QString::fromUtf8(context.category ? context.category : ""), type, text});
        }
    }

    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QList<LogLine> m_lines;
};

} // namespace qm::test
