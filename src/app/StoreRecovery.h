// What start-up does with a store it cannot open. The file is judged on a
// read-only connection first (StoreCheck), so nothing is written to a file
// this version cannot read. A store that cannot be opened is put to the user,
// who quits, or starts with an empty store while the unreadable file (with
// its -wal and -shm) is kept beside it under a dated name, such as
// "QuillmereMac.damaged-2026-12-15-154606.store". No store file is ever
// deleted here. Plain logic: the dialog only shows the problem and returns
// the choice.
#pragma once

#include "platform/store/ModelContainer.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

namespace qm {

class StoreRecovery {
public:
    enum class Choice { Quit, StartEmpty };

    struct Problem {
        QString storePath; // the file that cannot be opened
        QString reason;    // why, in a sentence
        QString keptPath;  // where it is kept when the user starts with an empty store
        bool canStartEmpty = true;
    };
    using Chooser = std::function<Choice(const Problem&)>;

    // The dated name beside storePath under which it is kept: the first of
    // "<name>.damaged-<date>-<time>.store", then "-2", "-3"... for which
    // neither the file nor its -wal or -shm exists.
    static QString keptPath(const QString& storePath, const QDateTime& when);

    // Renames the store file and its -wal and -shm (those that exist) to
    // keptPath and keptPath-wal, keptPath-shm. All or none: when one cannot
    // be moved, those moved go back and error says why.
    static bool moveAside(const QString& storePath, const QString& keptPath, QString* error);

    // Opens the store at storePath (made when missing). When it cannot be
    // opened, asks choose, until the store opens or the user quits (null).
    static std::unique_ptr<ModelContainer> open(const QString& storePath, const Chooser& choose);
};

} // namespace qm
