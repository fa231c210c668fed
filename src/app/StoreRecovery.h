// What start-up does with a store it cannot open. The file is judged on a
// read-only connection first (StoreCheck), so nothing is written to a file
// this version cannot read, and the judgement is put to the user:
//  - a damaged store, or one of another format: quit, or start with an empty
//    store while the file (with its -wal and -shm) is kept beside it under a
//    dated name, such as "QuillmereMac.damaged-2026-12-15-154606.store"
//    ("QuillmereMac.other-format-..." for a store of another format);
//  - a store that may well be sound but cannot be used now (another program
//    holds it, it cannot be read or written, the disk is full or failed):
//    quit, or try again; it is never moved for that. Start-up also tries
//    again by itself while the question waits (StoreOpeningQuestion), and
//    runs each attempt's steps that may block off the main thread, so that
//    the question answers throughout.
// A store found damaged while an earlier run had it open is noted beside it
// (or, where that cannot be written, with the settings), and the note is a
// reason to check it, not a verdict: before the store is opened, the walk
// over every page (StorePageWalk) reads the whole file. A walk that passes
// drops the note and the store opens; one that finds damage puts it to the
// user as above; one that could not run, or was stopped, decides nothing:
// the store is put to the user as unavailable, to try again or quit. The
// user may quit while the walk runs. A walk that met only pages it could not
// read (a read that failed) is no verdict either: it is put to the user as
// unavailable, and the note stays; damage found in the pages it did read is
// a verdict, whatever else could not be read.
// A damaged store is set aside only on damage that still holds: before it is
// moved, the walk reads it again, and only damage found in pages that were
// read moves it. When the walk passes, cannot read the store or does not
// finish, nothing is moved, and the user is told why.
// A store reached through a link (to the file, or to a folder on its way) is
// kept aside where SQLite keeps it: the real file and its -wal and -shm are
// renamed beside it, and the link stays, so the new store is made where it
// leads.
// No store file is ever deleted here, and nothing is moved before the user
// answers. Plain logic: the dialogs only show the problem or the walk's
// progress and return the choice.
#pragma once

#include "platform/store/ModelContainer.h"
#include "platform/store/StoreCheck.h"
#include "platform/store/StorePageWalk.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace qm {

class StoreRecovery {
public:
    enum class Choice { Quit, StartEmpty, TryAgain };

    struct Problem {
        QString storePath; // the file that cannot be opened
        QString reason;    // why, in a sentence
        QString keptPath;  // where it is kept when the user starts with an empty store
        StoreCheck::Verdict verdict = StoreCheck::Verdict::Damaged;
        // The ways on besides quitting: an empty store (the file kept at
        // keptPath), or trying again (when what stopped it may pass).
        bool canStartEmpty = true;
        bool canTryAgain = false;
        // Whether start-up tries again by itself while the question waits:
        // a store that may be sound but cannot be read or used now (another
        // program holds it, a network home not mounted yet, a disk waking
        // up). Never a store found damaged or of another format, nor one
        // noted damaged whose walk over every page could not read it or did
        // not finish (a walk over the whole file is repeated only when the
        // user asks).
        bool triesAgainBySelf = false;
        // Found damaged while in use: whether the damage is noted, so that
        // quitting means being asked again at the next start.
        bool rememberedForNextStart = true;
    };
    using Chooser = std::function<Choice(const Problem&)>;

    // The walk over every page of a store noted damaged, as it ended, and
    // whether the run is to end (the user quit, or a signal asked for the
    // end, while it ran).
    struct Walk {
        StorePageWalk::Result result;
        bool quit = false;
    };
    using Walker = std::function<Walk(const QString& storePath)>;
    // The walk on the calling thread, with no one to quit it.
    static Walk walkHere(const QString& storePath);
    // Whether a walk made just before a damaged store is set aside confirms
    // its damage; if not, why, in words that follow "It was not kept aside: ".
    static bool damageConfirmed(const StorePageWalk::Result& walked, QString* why);

    // The dated name under which the store at storePath is kept, beside
    // its real file (links to the file, or to a folder on its way, resolved
    // as SQLite resolves them): the first of
    // "<name>.<word>-<date>-<time>.store", then "-2", "-3"... for which
    // neither the file nor its -wal or -shm exists, <name> being the
    // store's own. The word is "damaged", or "other-format" for a store of
    // another format.
    static QString keptPath(const QString& storePath, const QDateTime& when,
                            StoreCheck::Verdict verdict = StoreCheck::Verdict::Damaged);

    // Renames the store's real file and its -wal and -shm (those that exist)
    // to keptPath and keptPath-wal, keptPath-shm; a link to the store stays
    // where it is. All or none: when one cannot be moved, those moved go
    // back and error says why. The notes of the moved file's damage go
    // (beside it, and in settings when given).
    // Where the file system refuses to rename without replacing (EINVAL or
    // ENOSYS), each file gets its new name as a second link and then loses
    // the old one: never copied, and a name taken meanwhile is not replaced.
    static bool moveAside(const QString& storePath, const QString& keptPath, QString* error,
                          QSettings* settings = nullptr);
    // The call with which moveAside() renames without replacing (renameat2
    // with RENAME_NOREPLACE): 0, or -1 with errno set. Tests put in its place
    // one that answers as a file system that refuses the flag; null puts the
    // real call back.
    using NoReplaceRename = int (*)(const char* from, const char* to);
    static void setNoReplaceRename(NoReplaceRename rename);

    // What the user is told, and offered, about the store at storePath that
    // check (or the opening after it) found cannot be opened.
    static Problem problemFor(const QString& storePath, const StoreCheck& check);

    // A store found damaged while the program ran is remembered beside it
    // (the file "<store>-damaged", holding the reason, and the file's size,
    // time and inode as they were for the log), so that a later start walks
    // the whole file before anything opens it. Where that file cannot be
    // written (a folder that cannot be written, a disk remounted read-only,
    // something other than a file at its path), the same is kept in
    // settings, in the group damageNoteGroup with the store's path. The
    // note stands whether or not the file still matches those: a file
    // restored in place may keep all three, and one written after the note
    // (a checkpoint under way as the damage was found) may differ and be
    // damaged all the same. It goes when a walk passes, when the store is
    // moved aside, and when the store is no longer there (forgetDamage).
    // rememberDamage says where the note was kept, with error when it could
    // be kept nowhere; rememberedDamage gives the noted reason, from the
    // note beside the store or the one in settings. Only a plain file is
    // read as a note: a pipe, a folder, a device or a link at its path is
    // neither read nor removed.
    enum class Noted { BesideStore, WithSettings, Nowhere };
    static constexpr const char* damageNoteGroup = "storeDamageNote";
    static Noted rememberDamage(const QString& storePath, const QString& reason, QSettings* settings = nullptr,
                                QString* error = nullptr);
    static std::optional<QString> rememberedDamage(const QString& storePath, QSettings* settings = nullptr);
    static void forgetDamage(const QString& storePath, QSettings* settings = nullptr);
    static QString damageNotePath(const QString& storePath);

    // Runs one step of an attempt that may block (what the claim asks, the
    // look at the file, its opening: a lock, a disk or a network mount slow
    // to answer) and returns once it is over: true, or false when the run is
    // to end (the step then did not run, or what it made is not used).
    using Aside = std::function<bool(const std::function<void()>& step)>;
    // What must hold before the store file is looked at, asked again before
    // each look: Readable when it holds, else Unavailable with why and
    // SQLite's code for it (SQLITE_FULL for a full disk), a problem that may
    // pass and so is tried again by itself.
    using Claim = std::function<StoreCheck()>;

    // Opens the store at storePath (made when missing, where a link at the
    // path leads). A store noted damaged, beside it or in settings, is
    // walked first (walk; walkHere when empty), and opened only if the walk
    // passes. When it cannot be opened, asks choose, until the store opens
    // or the user quits (null). Each attempt first asks claim (when given);
    // the claim, the look and the opening run through aside (here when
    // empty), and the attempt stops, with nothing opened, when aside says
    // the run is to end.
    static std::unique_ptr<ModelContainer> open(const QString& storePath, const Chooser& choose,
                                                const Walker& walk = {}, QSettings* settings = nullptr,
                                                const Aside& aside = {}, const Claim& claim = {});
};

} // namespace qm
