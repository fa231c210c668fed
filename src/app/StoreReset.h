// The one-time store reset at start-up, guarded by the settings flag
// "storeResetV1". It clears only a store left by an incompatible earlier
// format: a store this version can read is never deleted, so losing the
// settings file alone cannot wipe the user's events and contacts.
#pragma once

#include <QSettings>
#include <QString>
#include <functional>

namespace qm {

struct StoreReset {
    static constexpr const char* flagKey = "storeResetV1";

    enum class Outcome { AlreadyDone, NoFolder, KeptReadableStore, Deleted };

    // folder: the application data folder, empty when there is none.
    // isReadable: whether the store file at a path is one this version reads.
    static Outcome run(QSettings& settings, const QString& folder,
                       const std::function<bool(const QString& path)>& isReadable);

    // The three files, in the order they are deleted.
    static QStringList storeFileNames();
};

} // namespace qm
