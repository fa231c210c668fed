// Resident memory of the benchmark process, read from /proc (Linux): the
// current figure, and the peak since the last reset.
#pragma once

#include <QFile>
#include <QString>
#include <malloc.h>

namespace bench {

inline double procStatusMB(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

inline double residentMB() { return procStatusMB("VmRSS"); }
inline double peakResidentMB() { return procStatusMB("VmHWM"); }

// Hands freed memory back to the system and starts a new peak from here.
inline void resetPeak()
{
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

} // namespace bench
