#include "app/StoreReset.h"

#include "app/StoreRecovery.h"
#include "platform/LogCategories.h"

#include <QDateTime>
#include <QDir>

namespace qm {

QStringList StoreReset::storeFileNames()
{
    return { QStringLiteral("QuillmereMac.store"), QStringLiteral("QuillmereMac.store-shm"),
             QStringLiteral("QuillmereMac.store-wal") };
}

StoreReset::Outcome StoreReset::run(QSettings& settings, const QString& folder,
                                    const std::function<StoreCheck::Verdict(const QString&)>& judge, QString* keptPath)
{
    if (settings.value(QLatin1String(flagKey), false).toBool()) return Outcome::AlreadyDone;
    if (folder.isEmpty()) return Outcome::NoFolder;
    const QString store = QDir(folder).filePath(storeFileNames().first());
    Outcome outcome = Outcome::KeptReadableStore;
    const StoreCheck::Verdict verdict = judge(store);
    if (verdict == StoreCheck::Verdict::Unavailable) {
        qCWarning(lcData, "The store cannot be judged now and stays where it is");
        outcome = Outcome::KeptUnavailableStore;
    } else if (verdict == StoreCheck::Verdict::Damaged || verdict == StoreCheck::Verdict::OtherFormat) {
        // A failed move leaves the files where they are; the store's opening
        // then asks the user.
        const QString kept = StoreRecovery::keptPath(store, QDateTime::currentDateTime(), verdict);
        QString error;
        if (StoreRecovery::moveAside(store, kept, &error)) {
            qCWarning(lcData, "The store this version cannot read is kept as %s", qUtf8Printable(kept));
            if (keptPath) *keptPath = kept;
            outcome = Outcome::MovedAside;
        } else {
            qCWarning(lcData, "The store this version cannot read stays: %s", qUtf8Printable(error));
            outcome = Outcome::LeftUnreadable;
        }
    }
    settings.setValue(QLatin1String(flagKey), true);
    settings.sync();
    return outcome;
}

} // namespace qm
