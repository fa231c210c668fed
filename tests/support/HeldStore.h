// Another connection to a store in an exclusive transaction, as another
// program (the sqlite3 shell, a backup tool) holds it: every write of the
// store's own connections meets its lock, while reads go on (the store
// keeps a write-ahead log). From hold() until letGo() or the end.
#pragma once

#include <QFile>
#include <QString>
#include <sqlite3.h>

namespace qm::test {

class HeldStore {
public:
    HeldStore() = default;
    HeldStore(const HeldStore&) = delete;
    HeldStore& operator=(const HeldStore&) = delete;
    ~HeldStore() { letGo(); }

    // vfs: the VFS to open it with; a counting VFS's wrappedName() keeps
    // the holder's own calls out of its counts. False when it could not.
    bool hold(const QString& path, const char* vfs = nullptr)
    {
        letGo();
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, vfs) == SQLITE_OK
            && sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        letGo();
        return false;
    }
    void letGo()
    {
        if (!db_) return;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    bool holds() const { return db_ != nullptr; }

private:
    sqlite3* db_ = nullptr;
};

} // namespace qm::test
