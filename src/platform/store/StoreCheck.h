// A look at the store file before it is opened, on a read-only connection:
// whether this version can open it, and if not, why. Nothing is written to
// the file: the connection cannot write, and closing it copies no log into
// the file. It reads the schema, the format marker and the first and last
// rows of each table, then runs SQLite's check of every page (quick_check)
// for as long as the budget allows: a store of some thousand contacts is
// checked whole in a few milliseconds, while a very large one costs start-up
// no more than the budget (bench/store_check_bench.cpp).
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

    static constexpr std::chrono::milliseconds pageCheckBudget{ 100 };

    // budget: how long the check of every page may run (zero: not at all,
    // negative: to the end).
    static StoreCheck inspect(const QString& path, std::chrono::milliseconds budget = pageCheckBudget);
};

} // namespace qm
