// Files of our own that read wrong are kept beside their place under a dated
// name ("<name>.damaged-<yyyy-MM-dd-HHmmss>[-N].<suffix>"), never replacing
// anything and never by copying.
#pragma once

#include <QByteArray>
#include <QString>

namespace qm {

// Renames from to to without replacing anything at to, never by copying; a
// link is renamed as the link it is. Where the file system refuses to rename
// without replacing (NFS and some FUSE file systems answer EINVAL, a kernel
// without the call ENOSYS), the file gets the new name as a second link, and
// then loses the old one. False with errno set when it could not.
bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to);

// Where a file kept aside went: its new name (empty when it was gone
// meanwhile, nothing being left to keep), or the name tried and the
// system's error when it could not be kept.
struct KeptAside {
    QString kept;
    QString tried;
    int error = 0;
    bool failed() const { return error != 0; }
};

// Keeps the file at file aside in its own folder, under the first free dated
// name made of named's name (file itself, or a link that leads to it). move
// moves it (renameWithoutReplacing unless said), failing with errno set and
// with EEXIST for a name already taken.
using KeepAsideMove = bool (*)(const QByteArray& from, const QByteArray& to);
KeptAside keepAsideDated(const QString& file, const QString& named, KeepAsideMove move = renameWithoutReplacing);

} // namespace qm
