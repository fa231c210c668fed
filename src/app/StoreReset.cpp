#include "app/StoreReset.h"


#include <QDir>
#include <QFile>

namespace qm {

QStringList StoreReset::storeFileNames()
{
    return { QStringLiteral("QuillmereMac.store"), QStringLiteral("QuillmereMac.store-shm"),
             QStringLiteral("QuillmereMac.store-wal") };
}

StoreReset::Outcome StoreReset::run(QSettings& settings, const QString& folder,
                                    const std::function<bool(const QString&)>& isReadable)
{
    if (settings.value(QLatin1String(flagKey), false).toBool()) return Outcome::AlreadyDone;
    if (folder.isEmpty()) return Outcome::NoFolder;
    const QDir dir(folder);
    Outcome outcome = Outcome::KeptReadableStore;
    if (!isReadable(dir.filePath(storeFileNames().first()))) {
        for (const QString& name : storeFileNames()) QFile::remove(dir.filePath(name)); // failures ignored
        outcome = Outcome::Deleted;
    }
    settings.setValue(QLatin1String(flagKey), true);
    settings.sync();
    return outcome;
}

} // namespace qm
