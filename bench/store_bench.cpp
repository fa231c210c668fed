// Store speed against raw SQLite on the same rows: 10,000 records of 100 text
// properties inserted and saved in one transaction, and read back on open.
#include "platform/store/ModelContainer.h"
#include "platform/store/RecordMacros.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

// Writes and reads the same amount of text twice, once through the record store and once through
// plain SQLite calls, so that the difference shows what the store layer costs. A record type with
// a unique id and 100 text properties supplies the rows, and one function supplies the cell texts
// to both sides. The write benchmarks start from an empty directory in each iteration. The read
// benchmarks share one store file, filled on first use, and the plain reader selects from the
// table the store wrote there.
class WideRow;
// One list feeds both the declaration and the definition of the record, so the two cannot drift
// apart. The text properties must stay together and in this order, because fillStore reaches them
// by adding 0 to 99 to the index of c00. A change in their number also means changing the loops
// that count to 100.
#define WIDE_PROPS(A, R) \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique) \
    A(Text, c00, C00, QM_NONE, 0)\
    A(Text, c01, C01, QM_NONE, 0)\
    A(Text, c02, C02, QM_NONE, 0)\
    A(Text, c03, C03, QM_NONE, 0)\
    A(Text, c04, C04, QM_NONE, 0)\
    A(Text, c05, C05, QM_NONE, 0)\
    A(Text, c06, C06, QM_NONE, 0)\
    A(Text, c07, C07, QM_NONE, 0)\
    A(Text, c08, C08, QM_NONE, 0)\
    A(Text, c09, C09, QM_NONE, 0)\
    A(Text, c10, C10, QM_NONE, 0)\
    A(Text, c11, C11, QM_NONE, 0)\
    A(Text, c12, C12, QM_NONE, 0)\
    A(Text, c13, C13, QM_NONE, 0)\
    A(Text, c14, C14, QM_NONE, 0)\
    A(Text, c15, C15, QM_NONE, 0)\
    A(Text, c16, C16, QM_NONE, 0)\
    A(Text, c17, C17, QM_NONE, 0)\
    A(Text, c18, C18, QM_NONE, 0)\
    A(Text, c19, C19, QM_NONE, 0)\
    A(Text, c20, C20, QM_NONE, 0)\
    A(Text, c21, C21, QM_NONE, 0)\
    A(Text, c22, C22, QM_NONE, 0)\
    A(Text, c23, C23, QM_NONE, 0)\
    A(Text, c24, C24, QM_NONE, 0)\
    A(Text, c25, C25, QM_NONE, 0)\
    A(Text, c26, C26, QM_NONE, 0)\
    A(Text, c27, C27, QM_NONE, 0)\
    A(Text, c28, C28, QM_NONE, 0)\
    A(Text, c29, C29, QM_NONE, 0)\
    A(Text, c30, C30, QM_NONE, 0)\
    A(Text, c31, C31, QM_NONE, 0)\
    A(Text, c32, C32, QM_NONE, 0)\
    A(Text, c33, C33, QM_NONE, 0)\
    A(Text, c34, C34, QM_NONE, 0)\
    A(Text, c35, C35, QM_NONE, 0)\
    A(Text, c36, C36, QM_NONE, 0)\
    A(Text, c37, C37, QM_NONE, 0)\
    A(Text, c38, C38, QM_NONE, 0)\
    A(Text, c39, C39, QM_NONE, 0)\
    A(Text, c40, C40, QM_NONE, 0)\
    A(Text, c41, C41, QM_NONE, 0)\
    A(Text, c42, C42, QM_NONE, 0)\
    A(Text, c43, C43, QM_NONE, 0)\
    A(Text, c44, C44, QM_NONE, 0)\
    A(Text, c45, C45, QM_NONE, 0)\
    A(Text, c46, C46, QM_NONE, 0)\
    A(Text, c47, C47, QM_NONE, 0)\
    A(Text, c48, C48, QM_NONE, 0)\
    A(Text, c49, C49, QM_NONE, 0)\
    A(Text, c50, C50, QM_NONE, 0)\
    A(Text, c51, C51, QM_NONE, 0)\
    A(Text, c52, C52, QM_NONE, 0)\
    A(Text, c53, C53, QM_NONE, 0)\
    A(Text, c54, C54, QM_NONE, 0)\
    A(Text, c55, C55, QM_NONE, 0)\
    A(Text, c56, C56, QM_NONE, 0)\
    A(Text, c57, C57, QM_NONE, 0)\
    A(Text, c58, C58, QM_NONE, 0)\
    A(Text, c59, C59, QM_NONE, 0)\
    A(Text, c60, C60, QM_NONE, 0)\
    A(Text, c61, C61, QM_NONE, 0)\
    A(Text, c62, C62, QM_NONE, 0)\
    A(Text, c63, C63, QM_NONE, 0)\
    A(Text, c64, C64, QM_NONE, 0)\
    A(Text, c65, C65, QM_NONE, 0)\
    A(Text, c66, C66, QM_NONE, 0)\
    A(Text, c67, C67, QM_NONE, 0)\
    A(Text, c68, C68, QM_NONE, 0)\
    A(Text, c69, C69, QM_NONE, 0)\
    A(Text, c70, C70, QM_NONE, 0)\
    A(Text, c71, C71, QM_NONE, 0)\
    A(Text, c72, C72, QM_NONE, 0)\
    A(Text, c73, C73, QM_NONE, 0)\
    A(Text, c74, C74, QM_NONE, 0)\
    A(Text, c75, C75, QM_NONE, 0)\
    A(Text, c76, C76, QM_NONE, 0)\
    A(Text, c77, C77, QM_NONE, 0)\
    A(Text, c78, C78, QM_NONE, 0)\
    A(Text, c79, C79, QM_NONE, 0)\
    A(Text, c80, C80, QM_NONE, 0)\
    A(Text, c81, C81, QM_NONE, 0)\
    A(Text, c82, C82, QM_NONE, 0)\
    A(Text, c83, C83, QM_NONE, 0)\
    A(Text, c84, C84, QM_NONE, 0)\
    A(Text, c85, C85, QM_NONE, 0)\
    A(Text, c86, C86, QM_NONE, 0)\
    A(Text, c87, C87, QM_NONE, 0)\
    A(Text, c88, C88, QM_NONE, 0)\
    A(Text, c89, C89, QM_NONE, 0)\
    A(Text, c90, C90, QM_NONE, 0)\
    A(Text, c91, C91, QM_NONE, 0)\
    A(Text, c92, C92, QM_NONE, 0)\
    A(Text, c93, C93, QM_NONE, 0)\
    A(Text, c94, C94, QM_NONE, 0)\
    A(Text, c95, C95, QM_NONE, 0)\
    A(Text, c96, C96, QM_NONE, 0)\
    A(Text, c97, C97, QM_NONE, 0)\
    A(Text, c98, C98, QM_NONE, 0)\
    A(Text, c99, C99, QM_NONE, 0)

class WideRow : public qm::Record { QM_RECORD(WideRow, WIDE_PROPS) };
QM_RECORD_DEFINE(WideRow, WIDE_PROPS)

namespace {

// Shared by both write benchmarks: 10,000 rows of 100 cells make a million texts per iteration.
constexpr int rowCount = 10000;

// The first arg() fills %1 and the second %2, so cellText(12, 7) gives "value 12 of column 7 with
// some text". Both write benchmarks build these texts inside the measured time.
QString cellText(int row, int col) { return QStringLiteral("value %1 of column %2 with some text").arg(row).arg(col); }

void fillStore(const QString& path)
{
    QString error;
    auto c = qm::ModelContainer::open(path, { &WideRow::entity() }, &error);
    auto* ctx = c->mainContext();
    for (int r = 0; r < rowCount; ++r) {
        auto* w = new WideRow;
        // Column 0 lands in c00 and column 99 in c99. The id is not set here; its entry in the
        // list names QM_NEW_UUID for it.
        for (int col = 0; col < 100; ++col) w->setValue(WideRow::P_c00 + col, cellText(r, col));
        ctx->insert(w);
    }
    // A single save after the loop writes all rows together, which the raw benchmark mirrors with
    // one BEGIN and COMMIT.
    ctx->save(&error);
}

void BM_StoreInsertAndSave(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        state.ResumeTiming();
        fillStore(dir.filePath(QStringLiteral("bench.store")));
    }
}
BENCHMARK(BM_StoreInsertAndSave)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawSqliteInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open(dir.filePath(QStringLiteral("raw.db")).toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        // Both statements grow by one piece per column and get their closing bracket only where
        // they are used. The insert ends up with 102 placeholders: the key, the id and 100 texts.
        // UNIQUE makes SQLite maintain an index on id as well.
        QString ddl = QStringLiteral("CREATE TABLE t (pk INTEGER PRIMARY KEY, id TEXT UNIQUE");
        QString ins = QStringLiteral("INSERT INTO t VALUES (?, ?");
        for (int col = 0; col < 100; ++col) {
            ddl += QStringLiteral(", c%1 TEXT").arg(col);
            ins += QStringLiteral(", ?");
        }
        // The table has to exist before the insert is prepared, since preparing looks up its
        // columns.
        sqlite3_exec(db, (ddl + QStringLiteral(")")).toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, (ins + QStringLiteral(")")).toUtf8().constData(), -1, &st, nullptr);
        // Without an open transaction each sqlite3_step would commit on its own, 10,000 times in
        // all.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int r = 0; r < rowCount; ++r) {
            sqlite3_bind_int64(st, 1, r + 1);
            const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
            sqlite3_bind_text(st, 2, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            for (int col = 0; col < 100; ++col) {
                const QByteArray v = cellText(r, col).toUtf8();
                // Parameters count from 1 and the first two are the key and the id, so column 0
                // binds to 3 and column 99 to 102. SQLITE_TRANSIENT makes SQLite copy the bytes,
                // which is needed because v is gone before the row is stepped.
                sqlite3_bind_text(st, col + 3, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            }
            sqlite3_step(st);
            // A stepped statement must be reset before it takes new values. The old bindings
            // survive the reset, but the next row overwrites all 102.
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // Finalized before the close, because sqlite3_close refuses to close a connection that
        // still has a statement.
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first caller fills the store and later calls get the same directory, so either read
// benchmark can run alone. Both call it ahead of their timing loop, which keeps the filling out of
// the results.
QTemporaryDir* readDir()
{
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir;
        fillStore(d->filePath(QStringLiteral("bench.store")));
        return d;
    }();
    return dir;
}

void BM_StoreOpenFetchSorted(benchmark::State& state)
{
    const QString path = readDir()->filePath(QStringLiteral("bench.store"));
    for (auto _ : state) {
        QString error;
        // Opened anew in each iteration, so no records fetched in an earlier round can be reused
        // from its context.
        auto c = qm::ModelContainer::open(path, { &WideRow::entity() }, &error);
        qm::FetchDescriptor<WideRow> d;
        d.sortBy = { qm::SortDescriptor<WideRow>::by(&WideRow::c00) };
        const auto rows = c->mainContext()->fetch(d);
        benchmark::DoNotOptimize(rows.size());
    }
}
BENCHMARK(BM_StoreOpenFetchSorted)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RawSqliteReadAll(benchmark::State& state)
{
    const QString path = readDir()->filePath(QStringLiteral("bench.store"));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_stmt* st = nullptr;
        // The table carries the record type's name, so renaming WideRow means changing this text
        // too. Rows come in whatever order SQLite reads them, without the sorting that
        // BM_StoreOpenFetchSorted asks for.
        sqlite3_prepare_v2(db, "SELECT * FROM \"WideRow\"", -1, &st, nullptr);
        qint64 bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int n = sqlite3_column_count(st);
            for (int i = 0; i < n; ++i) {
                // Asking for the size and the text makes SQLite load each value, but no QString is
                // built from it. The sum and the pointers go to DoNotOptimize so that the compiler
                // cannot drop the reads.
                bytes += sqlite3_column_bytes(st, i);
                benchmark::DoNotOptimize(sqlite3_column_text(st, i));
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_RawSqliteReadAll)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
