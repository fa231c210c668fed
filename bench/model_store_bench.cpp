// The store with the application's own records, against raw SQLite on the
// same rows measured in the same run, at 10,000, 50,000 and 200,000 contacts:
//  - fully filled contacts inserted into one event and saved in one save;
//  - a store of that many contacts (20 events, two notes per contact) opened,
//    and one event's contacts fetched sorted by name, with the peak resident
//    memory of the process during that work;
//  - one property write followed by a save (50,000 contacts);
//  - one event's stored contacts (2,500 of 50,000) each given a new title,
//    sync time and count, then saved in one save, as a sync brings back.
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "ProcessMemory.h"

#include <map>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using qm::Event;
using qm::Contact;
using qm::ContactNote;

namespace {

// The value depends only on the kind, row and column, apart from the UUIDs, which are random. Row
// 3, column 5 gives the int 3, the double 1.5, the float 0.75 and true, since 3 + 5 is even.
// Relationship kinds reach the default and get an invalid QVariant, so callers must treat them
// apart. fill() and the raw insert both draw from here, which keeps their rows comparable.
QVariant sampleValue(qm::Kind kind, int row, int column)
{
    switch (kind) {
    case qm::Kind::Text: case qm::Kind::OptText:
        return QStringLiteral("text %1 of field %2, long enough to look like data").arg(row).arg(column);
    case qm::Kind::Int: case qm::Kind::OptInt: return row % 1000;
    case qm::Kind::Double: case qm::Kind::OptDouble: return row * 0.5;
    case qm::Kind::Float: case qm::Kind::OptFloat: return float(row) * 0.25f;
    case qm::Kind::Bool: return (row + column) % 2 == 0;
    case qm::Kind::Date: case qm::Kind::OptDate: return QDateTime::fromMSecsSinceEpoch(1700000000000LL + row * 1000LL, Qt::UTC);
    case qm::Kind::Uuid: case qm::Kind::OptUuid: return QVariant::fromValue(QUuid::createUuid());
    // The cast keeps the low byte of the row, so the filling byte repeats after 256 rows.
    case qm::Kind::Bytes: case qm::Kind::OptBytes: return QByteArray(64, char(row));
    case qm::Kind::TextList: return QStringList{ QStringLiteral("Ana"), QStringLiteral("Ben") };
    default: return {};
    }
}

// Every attribute of the contact gets a value.
void fill(Contact* c, int row)
{
    for (const auto& p : Contact::entity().properties) {
        if (p.isRelationship()) continue;
        c->setValue(p.index, sampleValue(p.kind, row, p.index));
    }
    // These four setters replace the sample text written by the loop, so they have to come after
    // it.
    c->setStatus(QStringLiteral("met"));
    c->setSource(QStringLiteral("scanned"));
    c->setEnrichmentStatus(QStringLiteral("complete"));
    // 7919 and 100000 have no common factor, so the first 100,000 rows get distinct names in
    // scattered order, which gives the sorting real work: row 13 makes 102947 and so "Name 2947".
    // From row 100,000 on the names repeat and the first name breaks the tie. The product fits an
    // int for the 200,000 rows used here, but would overflow from row 271,182.
    c->setLastName(QStringLiteral("Name %1").arg((row * 7919) % 100000));
}

// The event is only inserted into the context; it reaches the file with the caller's next save.
Event* makeEvent(qm::ModelContext* ctx, int n)
{
    auto* e = new Event(QUuid::createUuid(), QStringLiteral("Event %1").arg(n), std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
    ctx->insert(e);
    return e;
}

// The clock covers making, filling and linking the contacts and the one save. Creating the store,
// saving its event and closing the container happen while timing is paused.
void BM_SaveContacts(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        QString error;
        auto c = qm::makeContainer(dir.filePath(QStringLiteral("b.store")), &error);
        auto* ctx = c->mainContext();
        ctx->setAutosaveInterval(0);
        Event* e = makeEvent(ctx, 0);
        // Saved ahead of the clock, so that the event's own insert is not part of the timed save.
        ctx->save(&error);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            auto* contact = new Contact(Contact::Fields{});
            fill(contact, i);
            // The loop never calls insert() for the contact: the link to an event already in the
            // context is what brings it into the save.
            contact->setEvent(e);
        }
        if (!ctx->save(&error)) state.SkipWithError(error.toUtf8().constData());
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
}

// The same rows straight into the store's Contact table with sqlite3.
void BM_RawSaveContacts(benchmark::State& state)
{
    const auto& props = Contact::entity().properties;
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.store"));
        QString error;
        // The container is destroyed at once, so sqlite3 is the only user of the file from here
        // on.
        qm::makeContainer(path, &error).reset(); // the same tables, empty
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        QStringList cols, marks;
        for (const auto& p : props) {
            // To-many relationships have no column in this table, while to-one relationships do.
            // The binding loop below must skip the same kind, or each later value would land in
            // the wrong column.
            if (p.kind == qm::Kind::ToMany) continue;
            cols << QLatin1Char('"') + p.name + QLatin1Char('"');
            marks << QStringLiteral("?");
        }
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, QStringLiteral("INSERT INTO \"Contact\" (%1) VALUES (%2)")
                                   .arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                                   .toUtf8().constData(), -1, &st, nullptr);
        state.ResumeTiming();
        // One transaction for all rows mirrors the single save of BM_SaveContacts; without it
        // SQLite would commit each insert on its own.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < count; ++i) {
            // Parameters count from 1, and col moves on only for bound properties, so it can
            // differ from p.index.
            int col = 1;
            for (const auto& p : props) {
                if (p.kind == qm::Kind::ToMany) continue;
                const QVariant v = sampleValue(p.kind, i, p.index);
                if (p.kind == qm::Kind::ToOne) sqlite3_bind_int64(st, col, 1);
                else if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QUuid) {
                    const QByteArray u = v.toString().toUtf8();
                    // SQLITE_TRANSIENT makes SQLite copy the bytes now; u is gone before
                    // sqlite3_step() reads them.
                    sqlite3_bind_text(st, col, u.constData(), int(u.size()), SQLITE_TRANSIENT);
                } else if (v.typeId() == QMetaType::QByteArray) {
                    const QByteArray b = v.toByteArray();
                    sqlite3_bind_blob(st, col, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
                    sqlite3_bind_double(st, col, v.toDouble());
                } else if (v.typeId() == QMetaType::QDateTime) {
                    sqlite3_bind_int64(st, col, v.toDateTime().toMSecsSinceEpoch());
                } else {
                    sqlite3_bind_int64(st, col, v.toLongLong());
                }
                ++col;
            }
            sqlite3_step(st);
            // The statement is prepared once, outside the timing, and must be reset before it can
            // take the next row's bindings.
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_finalize(st);
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// Each size beside its raw reference.
BENCHMARK(BM_SaveContacts)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawSaveContacts)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveContacts)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawSaveContacts)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveContacts)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawSaveContacts)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The constructor writes the whole store and lets its container go, leaving the file for the
// benchmarks to reopen. dir removes that file when it is destroyed, so the object must outlive
// every container opened on path.
struct LargeStore {
    QTemporaryDir dir;
    QString path;
    // Kept as an id, since the Event object belongs to the constructor's container; the benchmarks
    // look the event up again in their own.
    QUuid eventID;
    explicit LargeStore(int count)
    {
        path = dir.filePath(QStringLiteral("large.store"));
        QString error;
        auto c = qm::makeContainer(path, &error);
        auto* ctx = c->mainContext();
        ctx->setAutosaveInterval(0);
        QList<Event*> events;
        for (int e = 0; e < 20; ++e) events << makeEvent(ctx, e);
        eventID = events[7]->id();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < count; ++i) {
            auto* contact = new Contact(Contact::Fields{});
            fill(contact, i);
            // Contacts go round the events in turn, so events[7] gets rows 7, 27, 47 and so on. A
            // count divisible by 20 gives each event exactly count / 20, the number the readers
            // check: 2,500 of 50,000.
            contact->setEvent(events[i % 20]);
            for (int n = 0; n < 2; ++n) {
                auto* note = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), contact, now, now,
                                             ContactNote::NoteType::text, QStringLiteral("A note of some length %1").arg(n),
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             false, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, QStringLiteral("BENCH-DEVICE"));
                (void)note;
            }
        }
        ctx->save(&error);
    }
};

// One store file per size, made once and kept for the run.
LargeStore& largeStore(int count)
{
    // A store is built by the first benchmark that asks for its size and shared by the later ones,
    // so changes saved by the write benchmarks stay in it.
    static std::map<int, std::unique_ptr<LargeStore>> stores;
    auto& s = stores[count];
    if (!s) {
        s = std::make_unique<LargeStore>(count);
        bench::resetPeak();
    }
    return *s;
}

// Opens the store afresh and fetches one event's contacts, sorted, as the
// descriptor made for that event asks.
template <typename MakeDescriptor>
void openAndFetchEventContacts(benchmark::State& state, MakeDescriptor makeDescriptor)
{
    // Asked for before the loop, so that building the store is not timed.
    LargeStore& s = largeStore(int(state.range(0)));
    const int expected = int(state.range(0)) / 20;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::resetPeak();
        state.ResumeTiming();
        QString error;
        auto c = qm::makeContainer(s.path, &error);
        auto* ctx = c->mainContext();
        Event* event = ctx->find<Event>(s.eventID);
        // The event belongs to this iteration's container, so the descriptor has to be made anew
        // each time.
        const auto contacts = ctx->fetch(makeDescriptor(event));
        if (contacts.size() != expected) state.SkipWithError("wrong count");
        state.PauseTiming();
        peak = std::max(peak, bench::peakResidentMB());
        c.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peak;
}

// The event's contacts picked by a C++ test of each contact and sorted by
// reading the records.
void BM_OpenAndFetchEventContacts(benchmark::State& state)
{
    openAndFetchEventContacts(state, [](Event* event) {
        qm::FetchDescriptor<Contact> d;
        // This compares pointers, which works because the event was found in the same context that
        // runs the fetch.
        d.predicate = [event](const Contact* ct) { return ct->event() == event; };
        d.sortBy = { qm::SortDescriptor<Contact>::by(&Contact::lastName), qm::SortDescriptor<Contact>::by(&Contact::firstName) };
        return d;
    });
}

// The same question asked in SQL: the event's contacts by their to-one key,
// sorted by the attributes, so that only the matching rows are read.
void BM_OpenAndFetchEventContactsInSQL(benchmark::State& state)
{
    openAndFetchEventContacts(state, [](Event* event) {
        qm::FetchDescriptor<Contact> d;
        d.where = Contact::eventKey == event;
        d.sortBy = { qm::SortDescriptor<Contact>::by(Contact::lastNameKey), qm::SortDescriptor<Contact>::by(Contact::firstNameKey) };
        return d;
    });
}

// The reference for both fetch benchmarks: plain sqlite3 finds the contacts through a join on the
// event's id, sorts by the same two names and reads each column.
void BM_RawReadEventContacts(benchmark::State& state)
{
    LargeStore& s = largeStore(int(state.range(0)));
    const int expected = int(state.range(0)) / 20;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::resetPeak();
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open(s.path.toUtf8().constData(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT c.* FROM \"Contact\" c JOIN \"Event\" e ON c.\"event\" = e.Z_PK WHERE e.\"id\" = ? "
                           "ORDER BY c.\"lastName\", c.\"firstName\"",
                           -1, &st, nullptr);
        // The text must match the stored form of the id, upper case without braces; otherwise no
        // row is found and the count check fails.
        const QByteArray id = s.eventID.toString(QUuid::WithoutBraces).toUpper().toUtf8();
        sqlite3_bind_text(st, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        int rows = 0;
        // The loop ends on an error too; rows missing because of it show up as a wrong count.
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            const int n = sqlite3_column_count(st);
            // Keeps the compiler from dropping column reads whose results are not used.
            for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(sqlite3_column_blob(st, i));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (rows != expected) state.SkipWithError("wrong count");
        state.PauseTiming();
        peak = std::max(peak, bench::peakResidentMB());
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peak;
}

BENCHMARK(BM_OpenAndFetchEventContacts)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawReadEventContacts)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenAndFetchEventContacts)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawReadEventContacts)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenAndFetchEventContacts)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenAndFetchEventContactsInSQL)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenAndFetchEventContactsInSQL)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawReadEventContacts)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteOnePropertyAndSave(benchmark::State& state)
{
    LargeStore& s = largeStore(50000);
    QString error;
    auto c = qm::makeContainer(s.path, &error);
    auto* ctx = c->mainContext();
    ctx->setAutosaveInterval(0);
    Contact* contact = ctx->fetch<Contact>({ {}, {}, 1 }).first();
    int i = 0;
    for (auto _ : state) {
        // The rating runs from 1 to 5 and starts over (i = 4 gives 5, i = 5 gives 1), so each
        // write differs from the one before and the save has a change to store.
        contact->setInteractionRating(1 + (i++ % 5));
        if (!ctx->save(&error)) state.SkipWithError(error.toUtf8().constData());
    }
}
BENCHMARK(BM_WriteOnePropertyAndSave)->Unit(benchmark::kMicrosecond);

void BM_UpdateEventContactsAndSave(benchmark::State& state)
{
    LargeStore& s = largeStore(50000);
    QString error;
    auto c = qm::makeContainer(s.path, &error);
    auto* ctx = c->mainContext();
    ctx->setAutosaveInterval(0);
    Event* event = ctx->find<Event>(s.eventID);
    const QList<Contact*> contacts = event->contacts();
    for (Contact* contact : contacts) (void)contact->title(); // every value read before the clock runs
    int round = 0;
    qint64 saveNs = 0;
    for (auto _ : state) {
        ++round;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (Contact* contact : contacts) {
            // The round number makes the title new each time, so every contact is changed in every
            // round.
            contact->setTitle(QStringLiteral("Title of round %1").arg(round));
            contact->setLastSyncedAt(now);
            contact->setSyncCount(contact->syncCount() + 1);
        }
        // A second clock for the save alone; the benchmark's own time also holds the setters.
        QElapsedTimer saving;
        saving.start();
        if (!ctx->save(&error)) state.SkipWithError(error.toUtf8().constData());
        saveNs += saving.nsecsElapsed();
    }
    state.counters["contacts"] = double(contacts.size());
    // The mean save per round in milliseconds: 250,000,000 ns over 10 rounds gives 25. The test
    // avoids a division by zero when no round ran.
    state.counters["save_ms"] = round ? double(saveNs) / 1e6 / round : 0.0;
}
BENCHMARK(BM_UpdateEventContactsAndSave)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
