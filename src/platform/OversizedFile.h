// Files of our own that are looked at before they are opened (the data
// folder's lock file, before it is written again): one larger than it can
// legitimately be is damaged like any other, and is kept aside under a dated
// name (keepAsideDated).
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

// What was found at the place of a file of our own, by its mode (stat or
// lstat), when it is no plain file: "a folder", "a named pipe", "a link",
// "a socket" or "a device". Empty for a plain file.
QString notAPlainFile(unsigned mode);

} // namespace qm
