/*
 * Opens a store file for reading inside one transaction, which lasts as long as the object.
 */
#include "services/StoreSnapshot.h"

#include "model/Schema.h"
#include "platform/store/StoreFile.h"

namespace qm {

StoreSnapshot::StoreSnapshot(std::unique_ptr<StoreFile> file) : file_(std::move(file)) {}

std::unique_ptr<StoreSnapshot> StoreSnapshot::open(const QString& path, QString* error)
{
    if (path.isEmpty()) {
        if (error) *error = QStringLiteral("the store has no file to read");
        return nullptr;
    }
    std::unique_ptr<StoreFile> file = StoreFile::openForOneThread(path, modelTypes(), error);
    if (!file) return nullptr;
    // In SQLite a plain BEGIN is deferred: the first read fixes the snapshot, not this statement.
    if (!file->query(QStringLiteral("PRAGMA query_only=ON"), {}, {}, error)
        || !file->query(QStringLiteral("BEGIN"), {}, {}, error))
        return nullptr;
    return std::unique_ptr<StoreSnapshot>(new StoreSnapshot(std::move(file)));
}

// file_ is destroyed after this body, so the connection is still there for the COMMIT.
StoreSnapshot::~StoreSnapshot() { file_->query(QStringLiteral("COMMIT"), {}, {}, nullptr); }

} // namespace qm
