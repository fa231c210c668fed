#include "app/StoreRecovery.h"

#include "model/Schema.h"
#include "platform/LogCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace qm {

namespace {

const QStringList& companionSuffixes()
{
    static const QStringList suffixes{ QString(), QStringLiteral("-wal"), QStringLiteral("-shm") };
    return suffixes;
}

// Why a store that may be sound cannot be used now, in a sentence.
QString unavailableReason(const StoreCheck& check)
{
    switch (check.code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The store is in use by another program (%1).").arg(check.reason);
    case SQLITE_READONLY:
        return QStringLiteral("The store cannot be written (%1).").arg(check.reason);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("The store cannot be opened (%1).").arg(check.reason);
    case SQLITE_IOERR:
        return QStringLiteral("Reading or writing the store failed (%1).").arg(check.reason);
    case SQLITE_FULL:
        return QStringLiteral("The disk is full (%1).").arg(check.reason);
    case SQLITE_OK: // the system's words, or the opening's own
        return QStringLiteral("The store cannot be used: %1.").arg(check.reason);
    default:
        return QStringLiteral("The store could not be opened (%1).").arg(check.reason);
    }
}

} // namespace

QString StoreRecovery::keptPath(const QString& storePath, const QDateTime& when, StoreCheck::Verdict verdict)
{
    const QFileInfo store(storePath);
    const QString word = verdict == StoreCheck::Verdict::OtherFormat ? QStringLiteral("other-format")
                                                                     : QStringLiteral("damaged");
    const QString stem = store.completeBaseName() + QLatin1Char('.') + word + QLatin1Char('-')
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

StoreRecovery::Problem StoreRecovery::problemFor(const QString& storePath, const StoreCheck& check)
{
    Problem problem;
    problem.storePath = storePath;
    problem.verdict = check.verdict;
    switch (check.verdict) {
    case StoreCheck::Verdict::Damaged:
        problem.reason = QStringLiteral("The file is damaged (%1).").arg(check.reason);
        break;
    case StoreCheck::Verdict::OtherFormat:
        problem.reason = QStringLiteral("The file cannot be read by this version: %1.").arg(check.reason);
        break;
    default:
        // The file may be sound: it is left where it is, and trying again
        // may open it once what stopped it has passed.
        problem.verdict = StoreCheck::Verdict::Unavailable;
        problem.reason = unavailableReason(check);
        problem.canStartEmpty = false;
        problem.canTryAgain = true;
        return problem;
    }
    problem.keptPath = keptPath(storePath, QDateTime::currentDateTime(), check.verdict);
    return problem;
}

std::unique_ptr<ModelContainer> StoreRecovery::open(const QString& storePath, const Chooser& choose)
{
    QString moveFailure;
    for (;;) {
        Problem problem;
        if (storePath.isEmpty()) {
            problem.reason = QStringLiteral("There is no application data folder.");
            problem.verdict = StoreCheck::Verdict::Unavailable;
            problem.canStartEmpty = false;
        } else {
            StoreCheck check = StoreCheck::inspect(storePath);
            if (check.canOpen()) {
                // The check read what opening reads; what stops the opening
                // now (a lock, a file or folder that cannot be written) is
                // judged by SQLite's word for it.
                int code = 0;
                if (std::unique_ptr<ModelContainer> container = makeContainer(storePath, &check.reason, &code))
                    return container;
                check.code = code;
                check.verdict = StoreCheck::verdictOf(code);
                if (check.verdict == StoreCheck::Verdict::Readable) check.verdict = StoreCheck::Verdict::Unavailable;
            }
            problem = problemFor(storePath, check);
            if (!moveFailure.isEmpty())
                problem.reason += QStringLiteral(" Keeping it aside failed: %1.").arg(moveFailure);
        }
        qCCritical(lcData, "The store %s cannot be opened: %s", qUtf8Printable(storePath), qUtf8Printable(problem.reason));
        const Choice choice = choose(problem);
        if (choice == Choice::TryAgain && problem.canTryAgain) continue;
        if (choice != Choice::StartEmpty || !problem.canStartEmpty) return nullptr;
        QString error;
        moveFailure.clear();
        if (moveAside(storePath, problem.keptPath, &error))
            qCWarning(lcData, "The store that could not be opened is kept as %s", qUtf8Printable(problem.keptPath));
        else
            moveFailure = error;
    }
}

} // namespace qm
