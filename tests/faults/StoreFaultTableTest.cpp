// Every change that users and peers make, through the service that makes
// it, with one read (then one write, then one sync) of the store failing: the
// first call, the second, and so on until the change runs without meeting
// it. Each time the store, reopened without faults, is sound, holds no link
// to nowhere that the change does not make, and holds either what it held
// before the change or what the change stores when nothing fails, and the
// one the change's own answer says: a change refused is not stored, a change
// said done is. A user's edit is never refused: it stays pending and the
// automatic save stores it, a failure told through autosaveFailed(). A change
// refused is made again once the store works and is then stored.
#include "faults/StoreDump.h"
#include "support/FaultyVfs.h"
#include "support/LoopWait.h"
#include "sync/SyncFixture.h"

#include "mcp/MCPToolHandlers.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/OpportunityStakeholder.h"
#include "model/Schema.h"
#include "peer/DeltaContactPayload.h"
#include "peer/EventSnapshotPayload.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/UuidText.h"
#include "platform/json/JSONValue.h"
#include "platform/store/ModelContainer.h"
#include "sync/SyncService.h"
#include "views/contacts/DraftWriter.h"
#include "views/main/EventDeletion.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <concepts>
#include <iostream>

using namespace qm;
using namespace qm::test;

namespace {

using Kind = FaultyVfs::Kind;

// The ids of the fixture's records, and the messages the changes bring.
struct Fixture {
    QUuid expo, fair;               // two events
    QUuid anna, ben, cy;            // Anna and Ben at the Expo, Cy at the Fair
    QUuid annaSync, benSync, cySync;
    ContactSyncModel benWire, cyWire; // as the iPhone knows them
    ContactSyncModel eveWire, deeWire; // new to the desktop
    EventSyncModel summitWire;        // an event new to the desktop
};

QString& fixturePathSetting();
QString fixturePath();
Fixture& fixture();
qint64& nowFrom(); // dates at or after this were set by the clock during a change
FaultyVfs*& faultyVfs();

// One store, copied from the fixture, open as the application opens it, with
// the services a change goes through.
struct StoreInUse {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<ModelContainer> container;
    ModelContext* ctx = nullptr;
    NoPhoneLink link;
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<MCPToolHandlers> mcp;
    LogCatcher log;
    QStringList autosaveFailures;
    Record* held = nullptr; // what a view holds when the user acts
    bool mediaRemoved = false;

    bool open(QString* error)
    {
        path = dir.filePath(QStringLiteral("QuillmereMac.store"));
        if (!QFile::copy(fixturePath(), path)) {
            *error = QStringLiteral("cannot copy the fixture");
            return false;
        }
        container = makeContainer(path, error);
        if (!container) return false;
        ctx = container->mainContext();
        ctx->setAutosaveInterval(0);
        QObject::connect(ctx, &ModelContext::autosaveFailed, ctx,
                         [this](const QString& error) { autosaveFailures << error; });
        return true;
    }
    SyncService& service()
    {
        if (!sync) sync = std::make_unique<SyncService>(link, *container, nullptr, dir.filePath(QStringLiteral("journal")));
        return *sync;
    }
    MCPToolHandlers& tools()
    {
        if (!mcp) mcp = std::make_unique<MCPToolHandlers>(container.get());
        return *mcp;
    }
    void close()
    {
        sync.reset();
        mcp.reset();
        held = nullptr;
        ctx = nullptr;
        container.reset();
    }
};

// What the change's own answer said.
struct Answer {
    bool ok = true;
    QString text;          // why it failed, as its caller is told
    bool marked = false;   // a sync message marked merged
};

struct Change {
    const char* name;
    // A user's edit in a view: never refused, stored by the automatic save.
    bool usersEdit;
    // What the view or service holds before the user acts (not counted).
    void (*prepare)(StoreInUse&);
    Answer (*run)(StoreInUse&);
};

void PrintTo(const Change& c, std::ostream* out) { *out << c.name; }

template <class T> T* findStored(StoreInUse& s, const QUuid& id)
{
    QString error;
    T* r = s.ctx->find<T>(id, &error);
    EXPECT_TRUE(r) << "fixture record missing: " << error.toStdString();
    return r;
}

// The automatic save of a user's edit: it has run when the edit is stored or
// its failure was told.
Answer automaticSave(StoreInUse& s)
{
    const bool ran = waitUntil([&] { return !s.ctx->hasChanges() || !s.autosaveFailures.isEmpty(); }, 20000);
    s.ctx->setAutosaveInterval(0);
    if (!ran) return { false, QStringLiteral("the automatic save neither stored the edit nor told a failure") };
    return { s.autosaveFailures.isEmpty(), s.autosaveFailures.join(QStringLiteral("; ")) };
}

// A sync message's outcome: an error shown, or the event marked merged.
Answer syncAnswer(StoreInUse& s, const QUuid& eventId)
{
    Answer a;
    a.ok = !s.service().lastSyncError().has_value();
    a.text = s.service().lastSyncError().value_or(QString());
    a.marked = s.service().eventSyncTimestamps().contains(eventId);
    return a;
}

Answer toolAnswer(const MCPToolCallResult& r) { return { !r.isError, r.isError ? r.text : QString() }; }

// Deleting through the store API: the delete's own answer where it gives
// one, then the save; a failed save takes the delete back.
template <class Context> bool removeAndSave(Context& ctx, Record* r, QString* error)
{
    if constexpr (requires { { ctx.remove(r, error) } -> std::same_as<bool>; }) {
        if (!ctx.remove(r, error)) return false;
    } else {
        ctx.remove(r);
    }
    if (ctx.save(error)) return true;
    ctx.rollback();
    return false;
}

void noPreparation(StoreInUse&) {}

const Change changes[] = {
    { "edit_contact_field", true,
      [](StoreInUse& s) {
          auto* anna = findStored<Contact>(s, fixture().anna);
          (void)anna->title(); // the editor shows the contact's values
          s.held = anna;
      },
      [](StoreInUse& s) {
          static_cast<Contact*>(s.held)->setTitle(QStringLiteral("Head of Sales"));
          return automaticSave(s);
      } },
    { "move_contact_by_delta", false, noPreparation,
      [](StoreInUse& s) {
          s.service().handleDeltaContact(DeltaContactPayload{ fixture().fair, fixture().benWire, QStringLiteral("Pat's iPhone"),
                                                              QStringLiteral("PHONE-1") });
          return syncAnswer(s, fixture().fair);
      } },
    { "mcp_create_note", false, [](StoreInUse& s) { s.tools(); },
      [](StoreInUse& s) {
          JSONValue::Object args{ { QStringLiteral("contact_id"), JSONValue(uuidText(fixture().cy)) },
                                  { QStringLiteral("text"), JSONValue(QStringLiteral("Wants a demo in May")) } };
          return toolAnswer(s.tools().callTool(QStringLiteral("create_note"), JSONValue(std::move(args))));
      } },
    { "mcp_update_contact_status", false, [](StoreInUse& s) { s.tools(); },
      [](StoreInUse& s) {
          JSONValue::Object args{ { QStringLiteral("contact_id"), JSONValue(uuidText(fixture().ben)) },
                                  { QStringLiteral("status"), JSONValue(QStringLiteral("met")) },
                                  { QStringLiteral("rating"), JSONValue(qint64(4)) } };
          return toolAnswer(s.tools().callTool(QStringLiteral("update_contact_status"), JSONValue(std::move(args))));
      } },
    { "delete_contact", false, noPreparation,
      [](StoreInUse& s) {
          QString error;
          Contact* anna = s.ctx->find<Contact>(fixture().anna, &error);
          if (!anna) return Answer{ false, error.isEmpty() ? QStringLiteral("not found") : error };
          const bool ok = removeAndSave(*s.ctx, anna, &error);
          return Answer{ ok, error };
      } },
    { "delete_event", false, [](StoreInUse& s) { s.held = findStored<Event>(s, fixture().expo); },
      [](StoreInUse& s) {
          QString error;
          const bool ok = EventDeletion::runNow(static_cast<Event*>(s.held), [&](const QUuid&) { s.mediaRemoved = true; },
                                                &error);
          Answer a{ ok, error };
          if (s.mediaRemoved != ok)
              a.text += s.mediaRemoved ? QStringLiteral(" [media removed though not deleted]")
                                       : QStringLiteral(" [media kept though deleted]");
          if (s.mediaRemoved != ok) a.ok = false, a.marked = s.mediaRemoved;
          return a;
      } },
    { "archive_event", true, [](StoreInUse& s) { s.held = findStored<Event>(s, fixture().fair); },
      [](StoreInUse& s) {
          static_cast<Event*>(s.held)->setIsArchived(true);
          return automaticSave(s);
      } },
    { "import_snapshot_of_new_event", false, noPreparation,
      [](StoreInUse& s) {
          s.service().handleEventSnapshot(
              EventSnapshotPayload{ fixture().summitWire, { fixture().cyWire, fixture().deeWire }, std::nullopt });
          return syncAnswer(s, fixture().summitWire.id);
      } },
    { "new_contact_by_delta", false, noPreparation,
      [](StoreInUse& s) {
          s.service().handleDeltaContact(DeltaContactPayload{ fixture().expo, fixture().eveWire, QStringLiteral("Pat's iPhone"),
                                                              QStringLiteral("PHONE-1") });
          return syncAnswer(s, fixture().expo);
      } },
    { "write_draft", false, [](StoreInUse& s) { s.held = findStored<Contact>(s, fixture().ben); },
      [](StoreInUse& s) {
          // Told at once, or once rows being written apart are written.
          std::optional<WrittenDraft> told;
          QObject receiver;
          DraftWriter::write(*s.ctx, *static_cast<Contact*>(s.held), &receiver,
                             [&](const WrittenDraft& w) { told = w; });
          if (!told && !waitUntil([&] { return told.has_value(); }, 20000))
              return Answer{ false, QStringLiteral("the draft writer told nothing") };
          return Answer{ !told->failure && told->draft, told->failure.value_or(QString()) };
      } },
};

// What one run of a change left.
struct ChangeRun {
    bool opened = false;
    QString openError;
    Answer answer;
    QStringList followUpFailures; // automatic saves after the change that failed
    bool reached = false;         // the armed call was met
    int counts[3] = { 0, 0, 0 };  // calls of each kind met
    StoreDump atAnswer;           // committed when the change answered
    StoreDump afterChange;        // committed once the automatic saves ran too
    bool retried = false;
    Answer retry;                 // the same change again once the store works
    StoreDump reopened;           // the store closed, opened again and closed
    QString reopenError;
};

// The store as another connection sees it, read through the wrapped VFS (no
// call of it is counted).
StoreDump dumpNow(const QString& path) { return dumpStore(path, modelTypes(), nowFrom(), faultyVfs()->wrappedName()); }

ChangeRun runChange(const Change& c, std::optional<std::pair<Kind, int>> fault)
{
    ChangeRun run;
    StoreInUse s;
    if (!(run.opened = s.open(&run.openError))) return run;
    c.prepare(s);
    // A user's edit starts the automatic save's timer.
    if (c.usersEdit) s.ctx->setAutosaveInterval(1);
    const std::string prefix = QFileInfo(s.path).absoluteFilePath().toStdString();
    faultyVfs()->arm(fault ? fault->first : Kind::Read, fault ? fault->second : INT_MAX, prefix);
    run.answer = c.run(s);
    run.atAnswer = dumpNow(s.path);
    // The automatic save runs twice more (saveOrPutOff() when there are changes).
    for (int i = 0; i < 2; ++i) {
        QString error;
        if (s.ctx->hasChanges() && s.ctx->saveOrPutOff(&error) == ModelContext::SaveOutcome::Failed)
            run.followUpFailures << error;
    }
    run.reached = faultyVfs()->reached();
    for (Kind k : { Kind::Read, Kind::Write, Kind::Sync }) run.counts[int(k)] = faultyVfs()->count(k);
    faultyVfs()->disarm();
    run.afterChange = dumpNow(s.path);
    if (!run.answer.ok && !c.usersEdit) {
        run.retried = true;
        // The sync service shows its last error until another one: a service
        // of its own tells the retry's outcome.
        s.sync.reset();
        run.retry = c.run(s);
        for (int i = 0; i < 2; ++i) {
            QString error;
            if (s.ctx->hasChanges() && s.ctx->saveOrPutOff(&error) == ModelContext::SaveOutcome::Failed)
                run.followUpFailures << QStringLiteral("after the retry: ") + error;
        }
    }
    const QString path = s.path;
    s.close();
    if (std::unique_ptr<ModelContainer> again = makeContainer(path, &run.reopenError)) again.reset();
    else if (run.reopenError.isEmpty()) run.reopenError = QStringLiteral("cannot open");
    run.reopened = dumpNow(path);
    return run;
}

class StoreFaultTable : public ::testing::TestWithParam<Change> {
protected:
    static inline QTemporaryDir* home = nullptr;
    static inline QTemporaryDir* settingsDir = nullptr;

    static void SetUpTestSuite()
    {
        settingsDir = new QTemporaryDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir->path());
        setKeychainBackend(makeMemoryKeychainBackend());
        saveKeychainString(QStringLiteral("DESKTOP-DEVICE"), QString::fromLatin1(deviceUUIDAccount));
        AppSettings::shared().setDisplayName(QStringLiteral("Sam"));
        faultyVfs() = new FaultyVfs;
        home = new QTemporaryDir;
        fixturePathSetting() = home->filePath(QStringLiteral("Fixture.store"));
        writeFixture();
    }
    static void TearDownTestSuite()
    {
        delete home;
        home = nullptr;
        fixturePathSetting().clear();
        delete faultyVfs();
        faultyVfs() = nullptr;
        AppSettings::shared().setDisplayName(QString());
        setKeychainBackend(nullptr);
        delete settingsDir;
        settingsDir = nullptr;
    }

    // Two events; Anna (two notes, a draft, a stake in the Expo's
    // opportunity) and Ben (a note) at the Expo, Cy at the Fair.
    static void writeFixture()
    {
        Fixture& f = fixture();
        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(fixturePath(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        ModelContext* ctx = container->mainContext();
        ctx->setAutosaveInterval(0);
        auto event = [&](const QString& name, int day) {
            auto* e = new Event(QUuid::createUuid(), name, std::nullopt, at(day * 86400), std::nullopt,
                                QStringLiteral("Hall %1").arg(day), at(0), at(0));
            ctx->insert(e);
            return e;
        };
        Event* expo = event(QStringLiteral("Expo"), 1);
        Event* fair = event(QStringLiteral("Fair"), 2);
        auto contact = [&](Event* e, const QString& first, const QString& last, const QString& company) {
            Contact::Fields fields;
            fields.id = QUuid::createUuid();
            fields.event = e;
            fields.syncID = QUuid::createUuid();
            fields.firstName = first;
            fields.lastName = last;
            fields.company = company;
            fields.email = first.toLower() + QStringLiteral("@") + company.toLower() + QStringLiteral(".test");
            fields.source = Contact::ContactSource::scanned;
            fields.status = Contact::MeetingStatus::notMet;
            fields.syncCount = 1;
            auto* c = new Contact(fields);
            ctx->insert(c);
            return c;
        };
        Contact* anna = contact(expo, QStringLiteral("Anna"), QStringLiteral("Lee"), QStringLiteral("Acme"));
        Contact* ben = contact(expo, QStringLiteral("Ben"), QStringLiteral("Ode"), QStringLiteral("Birch"));
        Contact* cy = contact(fair, QStringLiteral("Cy"), QStringLiteral("Park"), QStringLiteral("Cedar"));
        auto note = [&](Contact* c, const QString& text, int minute) {
            ctx->insert(new ContactNote(QUuid::createUuid(), QUuid::createUuid(), c, at(minute * 60), at(minute * 60),
                                        ContactNote::NoteType::text, text));
        };
        note(anna, QStringLiteral("Budget in Q3"), 1);
        note(anna, QStringLiteral("Knows Ben"), 2);
        note(ben, QStringLiteral("Send the brochure"), 3);
        auto* deal = new Opportunity(QStringLiteral("Pilot"), QStringLiteral("Acme"), expo);
        deal->setCreatedAt(at(100));
        deal->setUpdatedAt(at(100));
        ctx->insert(deal);
        auto* stake = new OpportunityStakeholder;
        stake->setContact(anna);
        stake->setOpportunity(deal);
        stake->setAddedAt(at(100));
        ctx->insert(stake);
        auto* draft = new FollowUpDraft(QStringLiteral("Follow-up: Anna Lee"), QStringLiteral("Hello Anna"),
                                        FollowUpDraft::Tone::warm, QStringLiteral("en"), std::nullopt, anna);
        draft->setGeneratedAt(at(200));
        ctx->insert(draft);
        ASSERT_TRUE(ctx->save(&error)) << error.toStdString();

        f.expo = expo->id();
        f.fair = fair->id();
        f.anna = anna->id();
        f.ben = ben->id();
        f.cy = cy->id();
        f.annaSync = anna->syncID();
        f.benSync = ben->syncID();
        f.cySync = cy->syncID();
        auto wireOf = [](const Contact* c) {
            ContactSyncModel w = wireContact(c->firstName(), c->lastName(), c->company());
            w.id = c->id();
            w.syncID = c->syncID();
            w.email = c->email();
            return w;
        };
        f.benWire = wireOf(ben);
        f.cyWire = wireOf(cy);
        container.reset();

        f.eveWire = wireContact(QStringLiteral("Eve"), QStringLiteral("Ng"), QStringLiteral("Dune"));
        f.eveWire.notes = { wireNote(QStringLiteral("Met at the bar")) };
        f.deeWire = wireContact(QStringLiteral("Dee"), QStringLiteral("Roe"), QStringLiteral("Elm"));
        f.deeWire.notes = { wireNote(QStringLiteral("Asked for pricing")) };
        f.summitWire.id = QUuid::createUuid();
        f.summitWire.name = QStringLiteral("Summit");
        f.summitWire.location = QStringLiteral("Hall 9");
        f.summitWire.createdAt = at(3600);
        f.summitWire.updatedAt = at(3600);
        // Whatever a change sets from the clock is later than this.
        nowFrom() = QDateTime::currentMSecsSinceEpoch();
    }
};

QString& fixturePathSetting()
{
    static QString path;
    return path;
}
QString fixturePath() { return fixturePathSetting(); }
Fixture& fixture()
{
    static Fixture f;
    return f;
}
qint64& nowFrom()
{
    static qint64 t = 0;
    return t;
}
FaultyVfs*& faultyVfs()
{
    static FaultyVfs* v = nullptr;
    return v;
}

// A message with the fixture's UUIDs written as the names of their records.
QString labelled(QString text)
{
    const Fixture& f = fixture();
    const std::pair<QUuid, const char*> names[] = { { f.expo, "<Expo>" }, { f.fair, "<Fair>" },
                                                    { f.summitWire.id, "<Summit>" }, { f.anna, "<Anna>" },
                                                    { f.ben, "<Ben>" }, { f.cy, "<Cy>" },
                                                    { f.eveWire.id, "<Eve>" }, { f.deeWire.id, "<Dee>" } };
    for (const auto& [id, name] : names) text.replace(uuidText(id), QLatin1String(name), Qt::CaseInsensitive);
    return text;
}

TEST_P(StoreFaultTable, EachChangeIsStoredWholeOrRefusedWhole)
{
    ASSERT_FALSE(fixturePath().isEmpty());
    const Change& c = GetParam();
    QElapsedTimer clock;
    clock.start();

    // Before: the fixture. After: the change with nothing failing, twice, so
    // that the UUIDs it makes fresh are told from the ones it keeps.
    const StoreDump rawBefore = dumpNow(fixturePath());
    ASSERT_TRUE(rawBefore.error.isEmpty()) << rawBefore.error.toStdString();
    const ChangeRun ref1 = runChange(c, std::nullopt);
    const ChangeRun ref2 = runChange(c, std::nullopt);
    ASSERT_TRUE(ref1.opened && ref2.opened) << ref1.openError.toStdString();
    ASSERT_TRUE(ref1.answer.ok) << ref1.answer.text.toStdString();
    // Every change writes: a wrapper that counted none would let every row pass.
    ASSERT_GT(ref1.counts[int(Kind::Write)], 0) << "no write of the store was counted";
    ASSERT_TRUE(ref1.followUpFailures.isEmpty()) << ref1.followUpFailures.join('\n').toStdString();
    QSet<QString> stable = ref1.afterChange.uuids;
    stable.intersect(ref2.afterChange.uuids);
    stable.unite(rawBefore.uuids);
    const StoreDump before = rawBefore.normalised(stable);
    const StoreDump after = ref1.afterChange.normalised(stable);
    ASSERT_EQ(after.rows, ref2.afterChange.normalised(stable).rows)
        << "two runs of the change store different things:\n"
        << dumpDifference(after.rows, ref2.afterChange.normalised(stable).rows).join('\n').toStdString();
    ASSERT_NE(before.rows, after.rows) << "the change stores nothing";
    ASSERT_EQ(ref1.reopened.normalised(stable).rows, after.rows);
    const QSet<QString> knownBroken = [&] {
        QSet<QString> s(before.brokenLinks.begin(), before.brokenLinks.end());
        s.unite(QSet<QString>(after.brokenLinks.begin(), after.brokenLinks.end()));
        return s;
    }();

    auto stateName = [&](const QStringList& rows) {
        return rows == before.rows ? QStringLiteral("the state before") : rows == after.rows ? QStringLiteral("the state after")
                                                                                              : QStringLiteral("neither state");
    };

    QStringList summary;
    int failingCases = 0;
    for (Kind kind : { Kind::Read, Kind::Write, Kind::Sync }) {
        QList<int> failedAt;
        int n = 1;
        for (;; ++n) {
            const ChangeRun run = runChange(c, std::make_pair(kind, n));
            if (!run.opened) {
                ADD_FAILURE() << c.name << ": the copy did not open: " << run.openError.toStdString();
                break;
            }
            if (!run.reached) break;
            const QString where = QStringLiteral("%1, %2 %3 failing (of %4)")
                                      .arg(QLatin1String(c.name), QLatin1String(FaultyVfs::name(kind)))
                                      .arg(n)
                                      .arg(ref1.counts[int(kind)]);
            // The answer says which state the store must be in: the one after
            // the change when it said done (or for a user's edit, always),
            // else the one before; so when it answered, after the automatic
            // saves that follow, and once closed and opened again (or, for a
            // change refused and made again, the state after).
            const bool toldDone = run.answer.ok || c.usersEdit;
            const StoreDump& expected = toldDone ? after : before;
            const StoreDump atAnswer = run.atAnswer.normalised(stable);
            const StoreDump settled = run.afterChange.normalised(stable);
            const StoreDump last = run.reopened.normalised(stable);
            QStringList problems;
            QString difference; // the first state that is not the one wanted
            auto expect = [&](const StoreDump& d, const StoreDump& want, const QString& when) {
                if (!d.error.isEmpty()) problems << QStringLiteral("%1: the store cannot be read: %2").arg(when, d.error);
                else if (d.rows != want.rows) {
                    problems << QStringLiteral("%1: the store is %2").arg(when, stateName(d.rows));
                    if (difference.isEmpty())
                        difference = QStringLiteral("  %1, the store against %2:\n").arg(when, stateName(want.rows))
                                     + dumpDifference(want.rows, d.rows).join(QLatin1Char('\n'));
                }
            };
            if (c.usersEdit) {
                if (run.answer.ok) expect(atAnswer, after, QStringLiteral("when the automatic save said it stored the edit"));
                else if (run.answer.text.startsWith(QLatin1String("the automatic save neither"))) problems << run.answer.text;
                expect(settled, after, QStringLiteral("once the automatic saves ran (told: %1)")
                                           .arg(run.answer.ok ? QStringLiteral("nothing") : run.answer.text));
            } else {
                const QString told = run.answer.ok ? QStringLiteral("told done") : QStringLiteral("told failure (%1)").arg(run.answer.text);
                expect(atAnswer, expected, told);
                expect(settled, expected, told + QStringLiteral(", once the automatic saves ran"));
                if (run.answer.marked && settled.rows != after.rows) problems << QStringLiteral("marked merged, but not stored");
                if (!run.followUpFailures.isEmpty())
                    problems << QStringLiteral("an automatic save after the change failed: ") + run.followUpFailures.join(QStringLiteral("; "));
            }
            if (!run.reopenError.isEmpty()) problems << QStringLiteral("the store does not open again: ") + run.reopenError;
            if (last.integrity != QLatin1String("ok")) problems << QStringLiteral("integrity_check: ") + last.integrity;
            for (const StoreDump* d : { &atAnswer, &settled, &last })
                for (const QString& link : d->brokenLinks)
                    if (!knownBroken.contains(link) && !problems.contains(QStringLiteral("a link neither state has: ") + link))
                        problems << QStringLiteral("a link neither state has: ") + link;
            if (run.retried) {
                if (!run.retry.ok) problems << QStringLiteral("made again once the store works, it failed: ") + run.retry.text;
                expect(last, after, QStringLiteral("made again once the store works"));
            } else {
                expect(last, settled, QStringLiteral("closed and opened again"));
            }
            if (!problems.isEmpty()) {
                ADD_FAILURE() << where.toStdString() << ", in "
                              << QFileInfo(QString::fromStdString(faultyVfs()->failedFile())).fileName().toStdString()
                              << ":\n  " << problems.join(QStringLiteral("\n  ")).toStdString() << "\n"
                              << labelled(difference).toStdString();
                failedAt << n;
            }
        }
        failingCases += int(failedAt.size());
        summary << QStringLiteral("%1: %2 cases%3")
                       .arg(QLatin1String(FaultyVfs::name(kind)))
                       .arg(n - 1)
                       .arg(failedAt.isEmpty() ? QString()
                                               : QStringLiteral(" (%1 fail: N=%2)")
                                                     .arg(failedAt.size())
                                                     .arg([&] {
                                                         QStringList l;
                                                         for (int i : failedAt) l << QString::number(i);
                                                         return l.join(',');
                                                     }()));
    }
    std::cout << "[ table    ] " << c.name << ": " << summary.join(QStringLiteral(", ")).toStdString() << " in "
              << clock.elapsed() << " ms" << std::endl;
    (void)failingCases;
}

INSTANTIATE_TEST_SUITE_P(Changes, StoreFaultTable, ::testing::ValuesIn(changes),
                         [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

} // namespace
