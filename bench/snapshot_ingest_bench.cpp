// Ingesting a large event snapshot: 10,000 incoming contacts with three notes
// each and 2,000 opportunities, into an event whose store file already holds
// 10,000 contacts, half of which the incoming ones match (by id, e-mail,
// LinkedIn address and name with company). The save is included.
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Opportunity.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "peer/EventSnapshotPayload.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "sync/SnapshotIngester.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace qm;

namespace {

// Incoming numbers below incomingCount / 2 serve as indexes of stored contacts, so that half must
// not exceed storedCount. Here contacts 0 to 4999 have a stored partner and 5000 to 9999 have
// none.
constexpr int storedCount = 10000;
constexpr int incomingCount = 10000;
constexpr int companyCount = 1000;     // ten contacts per company
constexpr int opportunitiesPerCompany = 2;

// Counts seconds from one fixed instant in UTC, so each run uses the same times: at(20) is ten
// seconds after at(10).
QDateTime at(int s) { return QDateTime::fromSecsSinceEpoch(1741944600 + s, Qt::UTC); }
QString company(int i) { return QStringLiteral("Company %1").arg(i % companyCount); }
QString email(int i) { return QStringLiteral("person%1@example.com").arg(i); }

// Members are destroyed in reverse order, so the container goes before the temporary directory
// that holds its file; keep dir declared first. storedIDs[i] is the id of the contact made with
// number i.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container;
    QUuid eventID = QUuid::createUuid();
    QList<QUuid> storedIDs;
};

// A store file holding one event with its stored contacts.
std::unique_ptr<Fixture> makeStore()
{
    auto f = std::make_unique<Fixture>();
    QString error;
    f->container = makeContainer(f->dir.filePath(QStringLiteral("QuillmereMac.store")), &error);
    if (!f->container) qFatal("store: %s", qPrintable(error));
    ModelContext* ctx = f->container->mainContext();
    auto* event = new Event(f->eventID, QStringLiteral("Expo"), std::nullopt, at(0), at(86400), QStringLiteral("Hall"),
                            at(0), at(0));
    ctx->insert(event);
    // E-mail, LinkedIn address, name and company all follow from i, so makeSnapshot can rebuild
    // them for a match; the random id cannot be rebuilt and is kept in storedIDs.
    for (int i = 0; i < storedCount; ++i) {
        Contact::Fields c;
        c.id = QUuid::createUuid();
        c.event = event;
        c.syncID = QUuid::createUuid();
        c.firstName = QStringLiteral("Stored%1").arg(i);
        c.lastName = QStringLiteral("Person");
        c.company = company(i);
        c.email = email(i);
        c.linkedinURL = QStringLiteral("https://linkedin.com/in/stored%1").arg(i);
        c.title = QStringLiteral("Buyer");
        c.source = Contact::ContactSource::scanned;
        c.status = i % 3 == 0 ? Contact::MeetingStatus::met : Contact::MeetingStatus::notMet;
        c.syncCount = 1;
        f->storedIDs.append(c.id);
        ctx->insert(new Contact(c));
    }
    // Nothing may stay pending here, because BM_IngestLargeSnapshot takes hasChanges() after the
    // ingest as the sign of a failed save.
    if (!ctx->save(&error)) qFatal("save: %s", qPrintable(error));
    return f;
}

EventSnapshotPayload makeSnapshot(const Fixture& f)
{
    EventSnapshotPayload p;
    p.event.id = f.eventID;
    p.event.name = QStringLiteral("Expo");
    p.event.createdAt = at(0);
    p.event.updatedAt = at(100);
    p.event.isAdminDevice = false;
    p.event.isArchived = false;

    // Each company's opportunities are made once and copied, ids included, into all ten of its
    // contacts: 20,000 copies go in, and the final count accepts only 2,000 records.
    QHash<int, QList<ContactSyncModel::OpportunitySyncModel>> byCompany;
    for (int c = 0; c < companyCount; ++c) {
        for (int k = 0; k < opportunitiesPerCompany; ++k) {
            ContactSyncModel::OpportunitySyncModel o;
            o.id = QUuid::createUuid();
            o.createdAt = at(10);
            o.updatedAt = at(20);
            o.title = QStringLiteral("Deal %1").arg(k);
            o.companyName = company(c);
            o.value = 1000.0 * (k + 1);
            o.currency = QStringLiteral("EUR");
            o.stage = QStringLiteral("Interested");
            o.timeline = QStringLiteral("This quarter");
            o.nextStep = QStringLiteral("Call back");
            byCompany[c].append(o);
        }
    }

    p.contacts.reserve(incomingCount);
    for (int i = 0; i < incomingCount; ++i) {
        ContactSyncModel w;
        w.id = QUuid::createUuid();
        w.syncID = QUuid::createUuid();
        w.firstName = QStringLiteral("Incoming%1").arg(i);
        w.lastName = QStringLiteral("Person");
        w.company = company(i);
        // Numbers start at 10000, past the stored addresses 0 to 9999, so this e-mail matches no
        // stored contact.
        w.email = email(storedCount + i);
        w.source = QStringLiteral("scanned");
        w.status = i % 2 ? QStringLiteral("met") : QStringLiteral("notMet");
        w.phone = QStringLiteral("+1 555 %1").arg(i);
        w.city = QStringLiteral("Lyon");
        w.aiSummary = QStringLiteral("Interested in the pilot programme.");
        w.enrichmentStatus = QStringLiteral("complete");
        w.alsoMetBy = { QStringLiteral("Kim") };
        // Half of them are stored already, found by each rule in turn.
        if (i < incomingCount / 2) {
            const int s = i;
            // Each rule gets 1,250 of the 5,000. A record starts with a fresh id, a new e-mail and
            // an unknown name, and its case changes only what its own rule needs, so no other rule
            // can find the partner.
            switch (i % 4) {
            case 0: w.id = f.storedIDs[s]; break;
            case 1: w.email = QStringLiteral(" ") + email(s).toUpper(); break;
            case 2:
                w.email.reset();
                w.linkedinURL = QStringLiteral("https://linkedin.com/in/stored%1").arg(s);
                break;
            case 3:
                w.email.reset();
                // Contact 7 arrives as "stored7 PERSON" of Company 7 for the stored "Stored7
                // Person", so the names match only when case is ignored.
                w.firstName = QStringLiteral("stored%1").arg(s);
                w.lastName = QStringLiteral("PERSON");
                break;
            }
            w.company = company(s);
        }
        // makeStore adds no notes, so these 30,000 are all the store may hold after the ingest.
        for (int n = 0; n < 3; ++n) {
            ContactSyncModel::NoteSyncModel note;
            note.id = QUuid::createUuid();
            note.syncID = QUuid::createUuid();
            note.createdAt = at(30 + n);
            note.noteType = QStringLiteral("text");
            note.textContent = QStringLiteral("Note %1 about the meeting at the booth.").arg(n);
            note.authorName = QStringLiteral("Kim");
            w.notes.append(note);
        }
        w.opportunities = byCompany.value(i % companyCount);
        p.contacts.append(w);
    }
    return p;
}

void BM_IngestLargeSnapshot(benchmark::State& state)
{
    // The ingest's own log lines would drown the output.
    QLoggingCategory::setFilterRules(QStringLiteral("com.quillmere.mac.*.info=false"));
    SnapshotIngester ingester([] { return QStringLiteral("Pat's iPhone"); }, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        // A used store would still hold the notes of the round before, and the counts below would
        // no longer hold, so each iteration makes its own.
        std::unique_ptr<Fixture> f = makeStore();
        const EventSnapshotPayload snapshot = makeSnapshot(*f);
        state.ResumeTiming();

        ingester.ingest(snapshot, f->container->mainContext());

        state.PauseTiming();
        ModelContext* ctx = f->container->mainContext();
        // SkipWithError marks the run as failed but does not leave the function, so the count
        // check and the reset below still run.
        if (ctx->hasChanges()) state.SkipWithError("the save failed");
        // Half matched, half new; every note and opportunity stored once.
        if (ctx->fetchCount<Contact>() != storedCount + incomingCount / 2
            || ctx->fetchCount<ContactNote>() != 3 * incomingCount
            || ctx->fetchCount<Opportunity>() != companyCount * opportunitiesPerCompany)
            state.SkipWithError("unexpected record counts");
        // Done while the timer is paused; left to the end of the scope, closing the store and
        // deleting its directory would count as ingest time.
        f.reset();
        state.ResumeTiming();
    }
}
// Real time includes waiting for the disk during the save, which CPU time leaves out.
BENCHMARK(BM_IngestLargeSnapshot)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    // Qt derives default locations for settings and data from these two names, so they are set
    // before AppSettings::shared() is first used.
    QCoreApplication::setOrganizationName(QStringLiteral("QuillmereBench"));
    QCoreApplication::setApplicationName(QStringLiteral("com.quillmere.mac"));
    setKeychainBackend(makeMemoryKeychainBackend());
    AppSettings::shared().setDisplayName(QStringLiteral("Lee"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
