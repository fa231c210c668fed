// Where a store file lies in a temporary folder, and the path the program
// is given for it: a plain file, or one reached through a symbolic link (to
// the file kept on "another disk", or to a folder on its way). SQLite keeps
// the store's -wal and -shm beside the real file.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace qm::test {

// The store at the folder's top: the plain file and each link lie beside
// each other.
struct StorePlace {
    const char* name;
    // Makes the folders and links under root; returns the path the program
    // opens, and the store file's real path in real.
    QString (*make)(const QDir& root, QString* real);
};

inline const StorePlace storePlaces[] = {
    { "a plain file",
      [](const QDir& root, QString* real) {
          *real = root.filePath(QStringLiteral("QuillmereMac.store"));
          return *real;
      } },
    { "a link to the file on another disk",
      [](const QDir& root, QString* real) {
          root.mkpath(QStringLiteral("disk"));
          *real = root.filePath(QStringLiteral("disk/QuillmereMac.store"));
          const QString link = root.filePath(QStringLiteral("QuillmereMac.store"));
          return QFile::link(*real, link) ? link : QString();
      } },
    { "a file in a linked folder",
      [](const QDir& root, QString* real) {
          root.mkpath(QStringLiteral("disk/Stores"));
          *real = root.filePath(QStringLiteral("disk/Stores/QuillmereMac.store"));
          return QFile::link(root.filePath(QStringLiteral("disk/Stores")), root.filePath(QStringLiteral("Stores")))
                     ? root.filePath(QStringLiteral("Stores/QuillmereMac.store"))
                     : QString();
      } },
};

// A store in a data folder of its own, reached through a link that leads to
// another disk; the paths of the link and of what it leads to are kept for
// the tests that look at them.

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
