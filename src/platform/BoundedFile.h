// Files of our own read whole with a bound: only a plain file is read, it is
// opened so that nothing blocks (a pipe or a device at its place is not even
// read), and no more than the bound is ever held.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace qm {

// Where a link at path leads, through links to links; path when it is no
// link. Also for a link that leads nowhere: the file it would be.
QString linkEnd(const QString& path);

enum class BoundedRead { missing, read, failed, notPlain, tooLarge };

// The whole content of the file at path. Missing when there is no file in a
// folder that is there; failed, with the system's words, when it could not
// be read; not plain, with the same, when it is a folder, a pipe, a device
// or a socket; too large, with its size, when it holds more
// than bound bytes (it is not read, or no further than that): error then
// says so, naming the file as what ("a journal": "longer than a journal can
// be").
BoundedRead readBoundedFile(const QString& path, qint64 bound, const QString& what, QByteArray* bytes,
                            QString* error);

} // namespace qm
