#include "app/StoreRecovery.h"

#include "model/Schema.h"
#include "platform/LogCategories.h"
#include "platform/store/StoreCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qm {

namespace {

const QStringList& companionSuffixes()
{
    static const QStringList suffixes{ QString(), QStringLiteral("-wal"), QStringLiteral("-shm") };
    return suffixes;
}

} // namespace

QString StoreRecovery::keptPath(const QString& storePath, const QDateTime& when)
{
    const QFileInfo store(storePath);
    const QString stem = store.completeBaseName() + QStringLiteral(".damaged-")
                         + when.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    const QString suffix = store.suffix().isEmpty() ? QString() : QLatin1Char('.') + store.suffix();
    for (int n = 1;; ++n) {
        const QString candidate =
            store.dir().filePath(stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + suffix);
        bool taken = false;
        for (const QString& s : companionSuffixes()) taken = taken || QFileInfo::exists(candidate + s);
        if (!taken) return candidate;
    }
}

bool StoreRecovery::moveAside(const QString& storePath, const QString& keptPath, QString* error)
{
    QStringList moved;
    for (const QString& s : companionSuffixes()) {
        if (!QFileInfo::exists(storePath + s)) continue;
        QFile file(storePath + s);
        if (file.rename(keptPath + s)) {
            moved << s;
            continue;
        }
        if (error) *error = QStringLiteral("%1 could not be renamed: %2").arg(storePath + s, file.errorString());
        for (const QString& back : std::as_const(moved)) QFile::rename(keptPath + back, storePath + back);
        return false;
    }
    return true;
}

std::unique_ptr<ModelContainer> StoreRecovery::open(const QString& storePath, const Chooser& choose)
{
    QString moveFailure;
    for (;;) {
        Problem problem;
        problem.storePath = storePath;
        if (storePath.isEmpty()) {
            problem.reason = QStringLiteral("There is no application data folder.");
            problem.canStartEmpty = false;
        } else {
            const StoreCheck check = StoreCheck::inspect(storePath);
            QString error = check.reason;
            if (check.canOpen()) {
                if (std::unique_ptr<ModelContainer> container = makeContainer(storePath, &error)) return container;
            }
            switch (check.verdict) {
            case StoreCheck::Verdict::Damaged:
                problem.reason = QStringLiteral("The file is damaged (%1).").arg(error);
                break;
            case StoreCheck::Verdict::OtherFormat:
                problem.reason = QStringLiteral("The file cannot be read by this version: %1.").arg(error);
                break;
            default:
                problem.reason = QStringLiteral("The store could not be opened (%1).").arg(error);
                break;
            }
            if (!moveFailure.isEmpty())
                problem.reason += QStringLiteral(" Keeping it aside failed: %1.").arg(moveFailure);
            problem.keptPath = keptPath(storePath, QDateTime::currentDateTime());
        }
        qCCritical(lcData, "The store %s cannot be opened: %s", qUtf8Printable(storePath), qUtf8Printable(problem.reason));
        if (choose(problem) == Choice::Quit || !problem.canStartEmpty) return nullptr;
        QString error;
        moveFailure.clear();
        if (moveAside(storePath, problem.keptPath, &error))
            qCWarning(lcData, "The store that could not be opened is kept as %s", qUtf8Printable(problem.keptPath));
        else
            moveFailure = error;
    }
}

} // namespace qm
