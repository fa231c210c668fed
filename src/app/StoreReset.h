// The one-time store reset at start-up, guarded by the settings flag
// "storeResetV1". It clears away only a store this version cannot read (one
// left by an incompatible earlier format, or a damaged one), and deletes
// nothing: the unreadable files are moved aside under a dated name beside
// them (StoreRecovery::keptPath), and a fresh store takes their place. A
// store this version can read is kept, so losing the settings file alone
// cannot wipe the user's events and contacts.
#pragma once

#include <QSettings>
#include <QString>
#include <functional>

namespace qm {

struct StoreReset {
    static constexpr const char* flagKey = "storeResetV1";

    enum class Outcome { AlreadyDone, NoFolder, KeptReadableStore, MovedAside, LeftUnreadable };

    // folder: the application data folder, empty when there is none.
    // isReadable: whether the store file at a path is one this version reads.
    // keptPath: set to where an unreadable store was moved.
    static Outcome run(QSettings& settings, const QString& folder,
                       const std::function<bool(const QString& path)>& isReadable, QString* keptPath = nullptr);

    // The three files, in the order they are moved.
    static QStringList storeFileNames();
};

} // namespace qm
