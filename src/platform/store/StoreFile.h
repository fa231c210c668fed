// The store's files: one SQLite database in WAL mode (with its -wal and -shm
// files beside it), one table per record type derived from its description.
#pragma once

#include "platform/store/Record.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qm {

class StoreFile {
public:
    ~StoreFile();

    // Opens or creates the store at path for the given types. On failure
    // returns null and sets error to a readable description.
    static std::unique_ptr<StoreFile> open(const QString& path, const std::vector<const EntityDescription*>& types,
                                           QString* error);

    // True when the file at path is a store this version can read: it is
    // missing, or it carries this format's marker.
    static bool isReadableStore(const QString& path);

    static constexpr const char* formatVersion = "1.0.0";

    QString path() const { return path_; }

    // Reads every row of a type as a fault: its key, its unique value and its
    // to-one ends (kept as the stored key in pendingKey). loadValues reads the
    // rest of one row when it is first needed.
    bool loadAll(const EntityDescription& e, std::vector<BackingData>& rows, QString* error);
    bool loadValues(const EntityDescription& e, BackingData& row, QString* error);
    // Reads the values of many faults at once: the rows with the given keys,
    // or every row when keys is null. target gives the value set of a key, or
    // null to skip that row.
    bool loadValueRows(const EntityDescription& e, const std::vector<qint64>* keys,
                       const std::function<BackingData*(qint64)>& target, QString* error);
    qint64 maxKey(const EntityDescription& e, QString* error);

    bool begin(QString* error);
    bool commit(QString* error);
    void rollback();
    bool insertRow(const Record& r, QString* error);
    bool updateRow(const Record& r, QString* error);
    bool deleteRow(const EntityDescription& e, qint64 key, QString* error);

private:
    struct Statements;
    StoreFile() = default;
    bool exec(const QString& sql, QString* error);
    bool prepareTables(QString* error);
    bool bindRow(sqlite3_stmt* st, const Record& r, QString* error);
    QString lastError() const;

    sqlite3* db_ = nullptr;
    QString path_;
    std::vector<const EntityDescription*> types_;
    std::vector<std::unique_ptr<Statements>> statements_;
};

} // namespace qm
