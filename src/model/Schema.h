// The store's schema (the twelve record types in their fixed order, version
// 1.0.0) and the making of the store container.
#pragma once

#include "platform/store/ModelContainer.h"

#include <QString>
#include <memory>
#include <vector>

namespace qm {

inline constexpr const char* schemaVersion = "1.0.0";
inline constexpr const char* storeFileName = "QuillmereMac.store";
inline constexpr int autosaveIntervalMsec = 1000;

// The twelve entity descriptions in schema order, with their relationships
// resolved; built once, on first use, and kept for the life of the process.
const std::vector<const EntityDescription*>& modelTypes();

// The store container for the store at path (created when missing), with
// automatic saving on the main context; null with error set when the store
// cannot be opened, and code to SQLite's extended result code when SQLite
// failed (0 otherwise). Start-up opens "QuillmereMac.store" in the
// application data folder (StoreRecovery in the shell).
std::unique_ptr<ModelContainer> makeContainer(const QString& path, QString* error, int* code = nullptr);
// makeContainer() in two steps, for a start that opens the file off the main
// thread (opening may wait on a disk or a network mount): the store's file
// opened (made when missing) for the model's types, on any thread, null with
// error and code as above; then the container over it, on the thread its
// context is to live on.
std::unique_ptr<StoreFile> openStoreFile(const QString& path, QString* error, int* code = nullptr);
std::unique_ptr<ModelContainer> makeContainer(std::unique_ptr<StoreFile> file);

} // namespace qm
