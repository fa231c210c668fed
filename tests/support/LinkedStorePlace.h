// A store reached through a symbolic link, laid out in a temporary folder:
// a link to the file kept on "another disk", or a linked folder on the
// store's way. SQLite keeps the store's -wal and -shm beside the real file.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace qm::test {

struct LinkedStorePlace {
    const char* name;
    const char* store;  // the path the program is given
    const char* link;   // a link on its way
    const char* target; // what the link leads to
    const char* real;   // the store's real file
};

inline constexpr LinkedStorePlace linkedStorePlaces[] = {
    { "a link to the file on another disk", "data/QuillmereMac.store", "data/QuillmereMac.store",
      "disk/Stores/QuillmereMac.store", "disk/Stores/QuillmereMac.store" },
    { "a file in a linked folder", "data/Stores/QuillmereMac.store", "data/Stores", "disk/Stores",
      "disk/Stores/QuillmereMac.store" },
};

// The place under root: its paths, once its folders and its link are made
// (made is false when one could not be).
struct LinkedStorePaths {
    QString store, link, target, real;
    bool made = false;
};

inline LinkedStorePaths makeLinkedStorePlace(const QDir& root, const LinkedStorePlace& place)
{
    LinkedStorePaths p;
    p.store = root.filePath(QLatin1String(place.store));
    p.link = root.filePath(QLatin1String(place.link));
    p.target = root.filePath(QLatin1String(place.target));
    p.real = root.filePath(QLatin1String(place.real));
    p.made = root.mkpath(QStringLiteral("data")) && root.mkpath(QStringLiteral("disk/Stores"))
             && QFile::link(p.target, p.link);
    return p;
}

} // namespace qm::test
