// The one-time store reset at start-up, guarded by the settings flag
// "storeResetV1". It clears away only a store this version cannot read (one
// left by an incompatible earlier format, or a damaged one), and deletes
// nothing: such a store is moved aside under a dated name beside it
// (StoreRecovery::keptPath), and a fresh store takes its place. A store this
// version can read is kept, so losing the settings file alone cannot wipe
// the user's events and contacts; so is one that may be sound but cannot be
// used now (another program holds it, it cannot be read or written): the
// store's opening then puts that to the user.
#pragma once

#include "platform/store/StoreCheck.h"

#include <QSettings>
#include <QString>
#include <functional>

namespace qm {

struct StoreReset {
    static constexpr const char* flagKey = "storeResetV1";

    enum class Outcome { AlreadyDone, NoFolder, KeptReadableStore, KeptUnavailableStore, MovedAside, LeftUnreadable };

    // folder: the application data folder, empty when there is none.
    // judge: what the store file at a path is to this version (StoreCheck).
    // keptPath: set to where an unreadable store was moved.
    static Outcome run(QSettings& settings, const QString& folder,
                       const std::function<StoreCheck::Verdict(const QString& path)>& judge, QString* keptPath = nullptr);

    // The three files, in the order they are moved.
    static QStringList storeFileNames();
};

} // namespace qm
