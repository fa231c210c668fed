// A look at the store file before it is opened, on a read-only connection:
// whether this version can open it, and if not, why. Nothing is written to
// the file: the connection cannot write, and closing it copies no log into
// the file. It reads the schema, the format marker and the first and last
// rows of each table, then runs SQLite's quick_check within a time budget.
// SQLite looks at the budget between its steps: the walk over every page of
// every tree (what finds a damaged page) is one step and always ends, and
// the row-by-row checks after it stop when the budget is spent. A store of a
// few thousand contacts is checked in a few milliseconds; one of 50,000
// contacts (61 MB) in about 90 ms of CPU with its file in the system's
// cache, where the whole quick_check takes 190 ms (bench/store_check_bench).
#pragma once

#include <QString>
#include <chrono>

namespace qm {

struct StoreCheck {
    enum class Verdict {
        Missing,     // no file: a new store is made
        Readable,    // this version opens it
        OtherFormat, // a database, but not a store of this format
        Damaged,     // SQLite cannot read it
    };

    Verdict verdict = Verdict::Missing;
    QString reason; // why it cannot be opened, in SQLite's words where it said

    bool canOpen() const { return verdict == Verdict::Missing || verdict == Verdict::Readable; }

    static constexpr std::chrono::milliseconds quickCheckBudget{ 100 };

    // budget: how long quick_check may run (zero: not at all, negative: to
    // the end).
    static StoreCheck inspect(const QString& path, std::chrono::milliseconds budget = quickCheckBudget);
};

} // namespace qm
