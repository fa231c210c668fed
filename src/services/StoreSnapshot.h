// A read-only connection of its own to a store file, inside one read
// transaction: every row read through it comes from the same snapshot of the
// store while others write. For one worker thread, which opens, reads and
// destroys it; the transaction ends when the snapshot is destroyed.
#pragma once

#include <QString>

#include <memory>

namespace qm {

class StoreFile;

class StoreSnapshot {
public:
    // The snapshot of the store file at path; null with the reason in error
    // when it cannot be opened.
    static std::unique_ptr<StoreSnapshot> open(const QString& path, QString* error);
    ~StoreSnapshot();

    StoreFile& file() { return *file_; }

private:
    explicit StoreSnapshot(std::unique_ptr<StoreFile> file);
    std::unique_ptr<StoreFile> file_;
};

} // namespace qm
