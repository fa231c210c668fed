#include "app/StoreRecovery.h"

#include "model/Schema.h"
#include "platform/LogCategories.h"
#include "platform/StagedFile.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreReads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <sqlite3.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// Renames without replacing anything at to: 0, or -1 with errno set.
int renameNoReplace(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

StoreRecovery::NoReplaceRename noReplaceRename = &renameNoReplace;

// Moves the file at from to to, never replacing what is at to, and never by
// copying it. Where the file system refuses the flag that keeps a rename from
// replacing (NFS and some FUSE file systems answer EINVAL; a kernel without
// the call, ENOSYS), the file gets the new name as a second link, which fails
// with EEXIST on a name taken, and then loses the old one. False with errno
// set when it could not be moved; the file then keeps its old name alone.
bool moveWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (noReplaceRename(source.constData(), target.constData()) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(source.constData(), target.constData()) != 0) return false;
    if (::unlink(source.constData()) == 0) return true;
    const int why = errno;
    ::unlink(target.constData()); // the link just made: the file stays where it was
    errno = why;
    return false;
}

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
    case SQLITE_FULL: // however SQLite reported it (StoreReads::resultCode)
        return check.reason.isEmpty() || check.reason == StoreReads::fullDiskWords()
                   ? QStringLiteral("The store cannot be written: the disk is full.")
                   : QStringLiteral("The store cannot be written: the disk is full (%1).").arg(check.reason);
    case SQLITE_OK: // the system's words, or the opening's own
        return QStringLiteral("The store cannot be used: %1.").arg(check.reason);
    default:
        return QStringLiteral("The store could not be opened (%1).").arg(check.reason);
    }
}

// What the store file was when its damage was found, for the log: a file
// restored in place can match it, and the damaged one can differ from it.
QJsonObject fileIdentity(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return QJsonObject{
        { QStringLiteral("size"), QString::number(qint64(st.st_size)) },
        { QStringLiteral("inode"), QString::number(quint64(st.st_ino)) },
        { QStringLiteral("modified"),
          QString::number(qint64(st.st_mtim.tv_sec) * 1'000'000'000 + qint64(st.st_mtim.tv_nsec)) },
    };
}

// What lies at path itself (a link not followed): its mode, 0 when nothing.
mode_t modeAt(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// The note file at path: none, a plain file read, or something else there
// (a pipe, a folder, a device, a link), which is neither read nor waited on.
enum class NoteFile { None, Read, NotAFile };

NoteFile readNoteFile(const QString& path, QJsonObject* note)
{
    const mode_t mode = modeAt(path);
    if (mode == 0) return NoteFile::None;
    if (!S_ISREG(mode)) return NoteFile::NotAFile;
    // Not blocking and not following a link: what took the file's place
    // since the look above cannot hold the start either.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        const int failure = errno;
        if (failure == ELOOP) return NoteFile::NotAFile;
        // A note there that cannot be read still asks for the walk.
        qCWarning(lcData, "The note of damage %s cannot be read: %s", qUtf8Printable(path), std::strerror(failure));
        return NoteFile::Read;
    }
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return NoteFile::NotAFile;
    }
    // A note is a few hundred bytes; anything larger is not one.
    QFile file;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        *note = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    else
        ::close(fd);
    return NoteFile::Read;
}

// The note beside the store, written whole or not at all. Nothing but a
// plain file at its path is replaced.
bool writeNoteFile(const QString& path, const QJsonObject& note, QString* error)
{
    const mode_t mode = modeAt(path);
    if (mode != 0 && !S_ISREG(mode)) {
        *error = QStringLiteral("%1 is taken by something other than a file").arg(path);
        return false;
    }
    return StagedFile::writeWhole(path, QJsonDocument(note).toJson(QJsonDocument::Compact), error);
}

// The note kept in settings for the store at storePath (another store's
// note is not this one's).
std::optional<QJsonObject> settingsNote(QSettings& settings, const QString& storePath)
{
    settings.beginGroup(QLatin1String(StoreRecovery::damageNoteGroup));
    std::optional<QJsonObject> note;
    if (settings.value(QStringLiteral("path")).toString() == storePath) {
        note.emplace();
        for (const QString& key : settings.childKeys())
            if (key != QLatin1String("path")) note->insert(key, settings.value(key).toString());
    }
    settings.endGroup();
    return note;
}

// The note written into the settings file at once. A settings object keeps
// the first error it met for good, so the write is judged on an object of
// its own over the same file. (What it could not write stays pending in
// the settings of this process, and goes out with a later sync that
// succeeds: a note that comes late still makes a later start check.)
bool writeSettingsNote(QSettings& settings, const QString& storePath, const QJsonObject& note, QString* error)
{
    QSettings own(settings.fileName(), settings.format());
    own.remove(QLatin1String(StoreRecovery::damageNoteGroup));
    own.beginGroup(QLatin1String(StoreRecovery::damageNoteGroup));
    own.setValue(QStringLiteral("path"), storePath);
    for (auto it = note.begin(); it != note.end(); ++it) own.setValue(it.key(), it.value().toString());
    own.endGroup();
    own.sync();
    if (own.status() == QSettings::NoError) return true;
    *error = QStringLiteral("%1 cannot be %2")
                 .arg(settings.fileName(), own.status() == QSettings::FormatError ? QStringLiteral("read as settings")
                                                                                  : QStringLiteral("written"));
    return false;
}

} // namespace

QString StoreRecovery::damageNotePath(const QString& storePath) { return storePath + QStringLiteral("-damaged"); }

StoreRecovery::Noted StoreRecovery::rememberDamage(const QString& storePath, const QString& reason, QSettings* settings,
                                                   QString* error)
{
    QJsonObject note = fileIdentity(storePath);
    if (note.isEmpty()) {
        if (error) *error = QStringLiteral("%1 cannot be read").arg(storePath);
        return Noted::Nowhere;
    }
    note.insert(QStringLiteral("reason"), reason);
    QString besideError;
    if (writeNoteFile(damageNotePath(storePath), note, &besideError)) return Noted::BesideStore;
    QString settingsError = QStringLiteral("there are no settings");
    if (settings && writeSettingsNote(*settings, storePath, note, &settingsError)) {
        qCWarning(lcData, "The store's damage could not be noted beside it (%s); it is noted with the settings",
                  qUtf8Printable(besideError));
        return Noted::WithSettings;
    }
    if (error) *error = QStringLiteral("beside the store: %1; with the settings: %2").arg(besideError, settingsError);
    return Noted::Nowhere;
}

void StoreRecovery::forgetDamage(const QString& storePath, QSettings* settings)
{
    const QString path = damageNotePath(storePath);
    const mode_t mode = modeAt(path);
    if (S_ISREG(mode))
        QFile::remove(path);
    else if (mode != 0)
        qCWarning(lcData, "%s is no note of damage, and is left as it is", qUtf8Printable(path));
    if (settings && settingsNote(*settings, storePath)) {
        settings->remove(QLatin1String(damageNoteGroup));
        settings->sync();
    }
}

std::optional<QString> StoreRecovery::rememberedDamage(const QString& storePath, QSettings* settings)
{
    QJsonObject note;
    bool noted = false;
    switch (readNoteFile(damageNotePath(storePath), &note)) {
    case NoteFile::Read:
        noted = true;
        break;
    case NoteFile::NotAFile:
        qCWarning(lcData, "%s is no note of damage: it is not a plain file, and is neither read nor removed",
                  qUtf8Printable(damageNotePath(storePath)));
        break;
    case NoteFile::None:
        break;
    }
    if (!noted && settings) {
        if (std::optional<QJsonObject> kept = settingsNote(*settings, storePath)) {
            note = *kept;
            noted = true;
        }
    }
    if (!noted) return std::nullopt;
    struct stat st = {};
    if (::stat(QFile::encodeName(storePath).constData(), &st) != 0 && errno == ENOENT) {
        qCInfo(lcData, "The note of damage of %s is for a file no longer there; it is dropped",
               qUtf8Printable(storePath));
        forgetDamage(storePath, settings);
        return std::nullopt;
    }
    QJsonObject identity = note;
    identity.remove(QStringLiteral("reason"));
    if (identity != fileIdentity(storePath))
        qCInfo(lcData, "The store %s has changed since its damage was noted; it is checked all the same",
               qUtf8Printable(storePath));
    const QString reason = note.value(QStringLiteral("reason")).toString();
    return reason.isEmpty() ? QStringLiteral("it was found damaged") : reason;
}

QString StoreRecovery::keptPath(const QString& storePath, const QDateTime& when, StoreCheck::Verdict verdict)
{
    const QFileInfo store(storePath);
    const QDir folder = QFileInfo(StoreCheck::realFile(storePath)).dir();
    const QString word = verdict == StoreCheck::Verdict::OtherFormat ? QStringLiteral("other-format")
                                                                     : QStringLiteral("damaged");
    const QString stem = store.completeBaseName() + QLatin1Char('.') + word + QLatin1Char('-')
                         + when.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    const QString suffix = store.suffix().isEmpty() ? QString() : QLatin1Char('.') + store.suffix();
    for (int n = 1;; ++n) {
        const QString candidate =
            folder.filePath(stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + suffix);
        bool taken = false;
        for (const QString& s : companionSuffixes()) taken = taken || QFileInfo::exists(candidate + s);
        if (!taken) return candidate;
    }
}

bool StoreRecovery::moveAside(const QString& storePath, const QString& keptPath, QString* error, QSettings* settings)
{
    // A link to the store stays: what it leads to is moved. Renamed (or
    // linked under the new name and unlinked under the old) only, never
    // copied and removed (as QFile::rename does when a rename fails): no file
    // of the store is opened outside SQLite, and nothing already there is
    // replaced.
    const auto rename = &moveWithoutReplacing;
    const QString real = StoreCheck::realFile(storePath);
    QStringList moved;
    for (const QString& s : companionSuffixes()) {
        if (!QFileInfo::exists(real + s)) continue;
        if (rename(real + s, keptPath + s)) {
            moved << s;
            continue;
        }
        if (error) *error = QStringLiteral("%1 could not be renamed: %2").arg(real + s, QString::fromLocal8Bit(std::strerror(errno)));
        for (const QString& back : std::as_const(moved)) rename(keptPath + back, real + back);
        return false;
    }
    // A note of the moved file's damage is not about whatever comes next.
    forgetDamage(storePath, settings);
    return true;
}

void StoreRecovery::setNoReplaceRename(NoReplaceRename rename)
{
    noReplaceRename = rename ? rename : &renameNoReplace;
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
        problem.triesAgainBySelf = true;
        return problem;
    }
    problem.keptPath = keptPath(storePath, QDateTime::currentDateTime(), check.verdict);
    return problem;
}

bool StoreRecovery::damageConfirmed(const StorePageWalk::Result& walked, QString* why)
{
    switch (walked.outcome) {
    case StorePageWalk::Outcome::Damaged:
        return true;
    case StorePageWalk::Outcome::Passed:
        *why = QStringLiteral("checking it again read every page and found nothing wrong");
        return false;
    case StorePageWalk::Outcome::Unreadable:
        *why = QStringLiteral("checking it again could not read it, so the damage could not be confirmed (%1)")
                   .arg(walked.finding);
        return false;
    case StorePageWalk::Outcome::NotDone:
        break;
    }
    *why = QStringLiteral("checking it again did not finish, so the damage could not be confirmed (%1)").arg(walked.finding);
    return false;
}

StoreRecovery::Walk StoreRecovery::walkHere(const QString& storePath)
{
    return Walk{ StorePageWalk::run(storePath), false };
}

std::unique_ptr<ModelContainer> StoreRecovery::open(const QString& storePath, const Chooser& choose, const Walker& walk,
                                                    QSettings* settings, const Aside& aside, const Claim& claim)
{
    const Aside runStep = aside ? aside : Aside([](const std::function<void()>& step) {
        step();
        return true;
    });
    QString notKept; // why the store was not kept aside when the user last asked, in a sentence
    QString lastReason; // why it could not be opened at the attempt before
    for (;;) {
        Problem problem;
        if (storePath.isEmpty()) {
            problem.reason = QStringLiteral("There is no application data folder.");
            problem.verdict = StoreCheck::Verdict::Unavailable;
            problem.canStartEmpty = false;
        } else {
            // What must hold first (the data folder's lock), then the look
            // that opening needs: it reads a few pages, without writing, and
            // tells a file that cannot be walked (a folder, a pipe, one in
            // use) from a damaged one.
            StoreCheck check;
            if (!runStep([&] {
                    if (claim) check = claim();
                    if (!claim || check.canOpen()) check = StoreCheck::inspect(storePath);
                })) {
                qCInfo(lcData, "Quit while the store was tried; nothing is opened");
                return nullptr;
            }
            // The note beside the store, or the one kept with the settings
            // where that could not be written. (A note of no store is
            // dropped as it is read.)
            const std::optional<QString> noted =
                check.canOpen() ? rememberedDamage(storePath, settings) : std::nullopt;
            bool walkDecidedNothing = false;
            if (noted) {
                // Found damaged while an earlier run had it open: opened only
                // once a walk over the whole file finds nothing.
                qCInfo(lcData, "The store %s was found damaged before (%s); every page of it is checked",
                       qUtf8Printable(storePath), qUtf8Printable(*noted));
                const Walk walked = walk ? walk(storePath) : walkHere(storePath);
                if (walked.quit) {
                    qCInfo(lcData, "Quit while the store was checked; nothing is moved");
                    return nullptr;
                }
                switch (walked.result.outcome) {
                case StorePageWalk::Outcome::Passed:
                    qCInfo(lcData, "Every page of the store %s reads; the note of its damage is dropped",
                           qUtf8Printable(storePath));
                    forgetDamage(storePath, settings);
                    break;
                case StorePageWalk::Outcome::Damaged:
                    check.verdict = StoreCheck::Verdict::Damaged;
                    check.code = SQLITE_CORRUPT;
                    check.reason = walked.result.finding == *noted
                                       ? QStringLiteral("%1; it was found so while Quillmere ran before")
                                             .arg(walked.result.finding)
                                       : QStringLiteral("%1; it was found damaged while Quillmere ran before: %2")
                                             .arg(walked.result.finding, *noted);
                    break;
                case StorePageWalk::Outcome::NotDone:
                    // Neither sound nor damaged as far as anyone knows.
                    walkDecidedNothing = true;
                    check.verdict = StoreCheck::Verdict::Unavailable;
                    check.code = 0;
                    check.reason = QStringLiteral(
                                       "it was found damaged while Quillmere ran before, and checking it again "
                                       "did not finish (%1); it is opened only once a check finds it sound")
                                       .arg(walked.result.finding);
                    break;
                case StorePageWalk::Outcome::Unreadable:
                    // A page that cannot be read now says nothing of what it holds.
                    walkDecidedNothing = true;
                    check.verdict = StoreCheck::Verdict::Unavailable;
                    check.code = 0;
                    check.reason = QStringLiteral(
                                       "it was found damaged while Quillmere ran before, and checking it again "
                                       "could not read it (%1); it is opened only once a check reads it whole and "
                                       "finds it sound")
                                       .arg(walked.result.finding);
                    break;
                }
            }
            if (check.canOpen()) {
                // The check read what opening reads; what stops the opening
                // now (a lock, a file or folder that cannot be written) is
                // judged by SQLite's word for it.
                int code = 0;
                std::unique_ptr<StoreFile> file;
                if (!runStep([&] { file = openStoreFile(storePath, &check.reason, &code); })) {
                    // Closed again unused: nothing of the user's is written to it.
                    qCInfo(lcData, "Quit while the store was opened; it is closed again unused");
                    return nullptr;
                }
                if (file) return makeContainer(std::move(file));
                check.code = code;
                check.verdict = StoreCheck::verdictOf(code);
                if (check.verdict == StoreCheck::Verdict::Readable) check.verdict = StoreCheck::Verdict::Unavailable;
            }
            problem = problemFor(storePath, check);
            // The walk is made again when the user asks, not by itself.
            if (walkDecidedNothing) problem.triesAgainBySelf = false;
            if (!notKept.isEmpty()) problem.reason += QLatin1Char(' ') + notKept;
        }
        // Tried again by itself for as long as it fails the same way: said once.
        if (problem.reason != lastReason)
            qCCritical(lcData, "The store %s cannot be opened: %s", qUtf8Printable(storePath), qUtf8Printable(problem.reason));
        lastReason = problem.reason;
        const Choice choice = choose(problem);
        if (choice == Choice::TryAgain && problem.canTryAgain) continue;
        if (choice != Choice::StartEmpty || !problem.canStartEmpty) return nullptr;
        QString error;
        notKept.clear();
        // Set aside only on damage that still holds: read again, and found
        // so in pages that were read.
        if (problem.verdict == StoreCheck::Verdict::Damaged) {
            const Walk confirmed = walk ? walk(storePath) : walkHere(storePath);
            if (confirmed.quit) {
                qCInfo(lcData, "Quit while the damage was checked again; nothing is moved");
                return nullptr;
            }
            if (QString why; !damageConfirmed(confirmed.result, &why)) {
                qCWarning(lcData, "The store %s is not kept aside: %s", qUtf8Printable(storePath), qUtf8Printable(why));
                notKept = QStringLiteral("It was not kept aside: %1.").arg(why);
                continue;
            }
        }
        if (moveAside(storePath, problem.keptPath, &error, settings))
            qCWarning(lcData, "The store that could not be opened is kept as %s", qUtf8Printable(problem.keptPath));
        else
            notKept = QStringLiteral("Keeping it aside failed: %1.").arg(error);
    }
}

} // namespace qm
