// Files of our own that a reader without a bound of its own reads whole (the
// settings, read by QSettings; the data folder's lock, read by QLockFile) are
// looked at before that reader opens them: one larger than it can
// legitimately be is damaged like any other, and is kept aside under a dated
// name (keepAsideDated), so that the reader finds none.
#pragma once

#include "platform/KeptAside.h"

#include <QString>
#include <QtGlobal>

namespace qm {

// What was found at a path: the size of a file larger than its bound (-1
// when it fits, or nothing is there), and where it went.
struct OversizedFile {
    qint64 size = -1;
    KeptAside aside;
    bool found() const { return size >= 0; }
};

// Looks at the plain file at path (through a link, as its reader would) and,
// when it holds more than largest bytes, keeps it aside in its folder under
// a dated name made of its own. What moves is the name at path: a link is
// kept aside as the link it is, and what it leads to stays untouched. Never
// copied, never over anything.
OversizedFile keepAsideWhenLarger(const QString& path, qint64 largest);

} // namespace qm
