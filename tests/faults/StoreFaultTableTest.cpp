// Every change that users, peers and AI assistants make, through the service
// that makes it, with one read (then one write, then one sync) of the store
// failing: the first call, the second, and so on until the change runs
// without meeting it (every call up to a bound, then a stride of them). Three
// ways: the call alone fails (a fault once); it and every read, write and
// sync after it fail until the change has answered (a fault that lasts: a
// stale handle, a failing disk); or, for reads, every later read of the same
// place fails until then, while the rest of the file reads well (a bad
// sector). The store then works again. Before each change SQLite's page
// cache is emptied, so that its reads reach the file.
// Each time the store, reopened without faults, is sound, holds no link to
// nowhere that the change does not make, and holds either what it held
// before the change or what the change stores when nothing fails, and the
// one the change's own answer says: a change refused is not stored, a change
// said done is, and no later save stores a change told failed. A user's edit
// is never refused: it stays pending and the automatic save stores it, a
// failure told through autosaveFailed(). A change refused is made again once
// the store works and is then stored.
#include "faults/PageCaches.h"
#include "faults/StoreDump.h"
#include "support/FaultyVfs.h"
#include "support/LoopWait.h"
#include "sync/SyncFixture.h"

#include "mcp/MCPAuthManager.h"
#include "mcp/MCPToolHandlers.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"
#include "model/Opportunity.h"
#include "model/OpportunityStakeholder.h"
#include "model/SavedReport.h"
#include "model/Schema.h"
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/DeltaOpportunityPayload.h"
#include "peer/DeltaReportPayload.h"
#include "peer/EventSnapshotPayload.h"
#include "peer/MediaBlobPayload.h"
#include "peer/PairingBond.h"
#include "peer/SyncEnvelope.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/MediaFolders.h"
#include "platform/UuidText.h"
#include "platform/json/JSONValue.h"
#include "platform/store/ModelContainer.h"
#include "sync/SyncService.h"
#include "views/contacts/DraftWriter.h"
#include "views/main/EventDeletion.h"

#include <QDir>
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
using Mode = FaultyVfs::Mode;

// The ids of the fixture's records, and the messages the changes bring.
struct Fixture {
    QUuid expo, fair;               // two events
    QUuid anna, ben, cy;            // Anna and Ben at the Expo, Cy at the Fair
    QUuid annaSync, benSync, cySync;
    QUuid deal, draft, report;      // the Expo's opportunity and report, Anna's draft
    ContactSyncModel benWire, cyWire; // as the iPhone knows them
    ContactSyncModel eveWire, deeWire; // new to the desktop
    EventSyncModel summitWire;        // an event new to the desktop
    QByteArray harborSnapshot;        // a new event's snapshot as the link brings it, signed
    QUuid harbor;
};

// An AI assistant the store knows, and the times of the access log.
constexpr const char* knownClient = "Desk Helper";
constexpr const char* expiredCall = "tools/call list_contacts";
constexpr const char* loggedCall = "tools/call list_events";
QDateTime logClock() { return at(45 * 86400); } // forty-five days after the fixture's base
QByteArray bondKey() { return QByteArray(32, '\x5a'); }

QString& fixturePathSetting();
QString fixturePath();
Fixture& fixture();
qint64& nowFrom(); // dates at or after this were set by the clock during a change
FaultyVfs*& faultyVfs();
PageCaches*& pageCaches();

// The warnings and errors of the sync service and the MCP server while it
// lives (they tell the outcome of changes that answer no caller).
class MessageLines {
public:
    MessageLines()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&MessageLines::handle);
    }
    ~MessageLines()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    void clear() { lines_.clear(); }
    bool contains(const QString& text) const
    {
        for (const QString& l : lines_)
            if (l.contains(text)) return true;
        return false;
    }
    QString first(const QString& text) const
    {
        for (const QString& l : lines_)
            if (l.contains(text)) return l;
        return {};
    }

private:
    static MessageLines*& current()
    {
        static MessageLines* c = nullptr;
        return c;
    }
    static void handle(QtMsgType, const QMessageLogContext& ctx, const QString& msg)
    {
        if (!current() || !ctx.category) return;
        const QLatin1String category(ctx.category);
        if (category == QLatin1String("com.quillmere.mac.sync") || category == QLatin1String("com.quillmere.mac.mcp"))
            current()->lines_.append(msg);
    }
    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};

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
    std::unique_ptr<MCPAuthManager> auth;
    MessageLines log;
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
    MCPAuthManager& clients()
    {
        if (!auth) {
            auth = std::make_unique<MCPAuthManager>(container.get());
            auth->setClock([] { return logClock(); });
        }
        return *auth;
    }
    void close()
    {
        auth.reset();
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
    bool waits = false;    // a sync message kept until the store reads (not ok)
};

struct Change {
    const char* name;
    // A user's edit in a view: never refused, stored by the automatic save.
    bool usersEdit;
    // What the view or service holds before the user acts (not counted).
    void (*prepare)(StoreInUse&);
    Answer (*run)(StoreInUse&);
    // Rows of the store that another part of the same call writes, told
    // apart from this change (null: none); they are left out of every state.
    bool (*ignores)(const QString& row) = nullptr;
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
    // The phone cannot be told: a message that met a store it could not
    // read waits, and applies by itself once the store reads.
    if (s.service().changesWaitForStore()) {
        a.ok = false;
        a.waits = true;
        a.text = QStringLiteral("waits until the store can be read");
    }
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

// An answer told through the log: a failure when a line holds failedAs.
Answer loggedAnswer(StoreInUse& s, const char* failedAs)
{
    const QString line = s.log.first(QLatin1String(failedAs));
    return { line.isEmpty(), line };
}

// A generated draft saved by the sync service: its answer once told.
Answer savedDraft(StoreInUse& s, Contact* contact, const std::optional<QUuid>& draftID)
{
    std::optional<Answer> told;
    s.service().saveDraft(QStringLiteral("Next steps"), QStringLiteral("Hello again"), FollowUpDraft::Tone::formal,
                          QStringLiteral("claude"), *contact, draftID,
                          [&](bool stored, const QString& error) { told = Answer{ stored, error }; });
    if (!told && !waitUntil([&] { return told.has_value(); }, 20000))
        return Answer{ false, QStringLiteral("the sync service told nothing of the draft") };
    return *told;
}

QString badgePath() { return QDir(eventPhotosDirectory(fixture().expo)).filePath(QStringLiteral("badge.jpg")); }

bool isExpiredCall(const QString& row)
{
    return row.startsWith(QLatin1String("MCPAccessLog\t")) && row.contains(QLatin1String(expiredCall));
}
bool isLoggedCall(const QString& row)
{
    return row.startsWith(QLatin1String("MCPAccessLog\t")) && row.contains(QLatin1String(loggedCall));
}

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
    { "note_by_delta", false, noPreparation,
      [](StoreInUse& s) {
          s.service().handleDeltaNote(DeltaNotePayload{ fixture().expo, fixture().annaSync,
                                                        wireNote(QStringLiteral("Call in May")), QStringLiteral("Pat") });
          return syncAnswer(s, fixture().expo);
      } },
    { "opportunity_by_delta", false, noPreparation,
      [](StoreInUse& s) {
          ContactSyncModel::OpportunitySyncModel o = wireOpportunity(QStringLiteral("Acme"), 2000);
          o.id = fixture().deal;
          o.stage = QStringLiteral("Won");
          s.service().handleDeltaOpportunity(
              DeltaOpportunityPayload{ fixture().expo, o, QStringLiteral("Acme"), QStringLiteral("Pat") });
          return syncAnswer(s, fixture().expo);
      } },
    { "report_by_delta", false, noPreparation,
      [](StoreInUse& s) {
          s.service().handleDeltaReport(DeltaReportPayload{ fixture().expo, fixture().report, QStringLiteral("event"),
                                                            at(1000), std::nullopt, QStringLiteral("v3"), std::nullopt,
                                                            std::nullopt, std::nullopt });
          return syncAnswer(s, fixture().expo);
      } },
    { "capture_image", false, [](StoreInUse&) { QFile::remove(badgePath()); },
      [](StoreInUse& s) {
          MediaBlobPayload b;
          b.eventID = fixture().expo;
          b.contactSyncID = fixture().annaSync;
          b.fileName = QStringLiteral("badge.jpg");
          b.imageData = QByteArray("jpeg bytes");
          b.mimeType = QStringLiteral("image/jpeg");
          b.captureType = QStringLiteral("badge");
          b.capturedAt = at(30);
          s.service().handleMediaBlob(b);
          Answer a = loggedAnswer(s, "Failed to save");
          // The image's file is kept with its record, and only then.
          if (QFile::exists(badgePath()) != a.ok) {
              a.text += a.ok ? QStringLiteral(" [file missing though stored]") : QStringLiteral(" [file kept though not stored]");
              a.ok = false;
              a.marked = QFile::exists(badgePath());
          }
          return a;
      } },
    { "ai_draft_new", false, [](StoreInUse& s) { s.held = findStored<Contact>(s, fixture().cy); },
      [](StoreInUse& s) { return savedDraft(s, static_cast<Contact*>(s.held), std::nullopt); } },
    { "ai_draft_rewritten", false, [](StoreInUse& s) { s.held = findStored<Contact>(s, fixture().anna); },
      [](StoreInUse& s) { return savedDraft(s, static_cast<Contact*>(s.held), fixture().draft); } },
    { "mcp_create_opportunity", false, [](StoreInUse& s) { s.tools(); },
      [](StoreInUse& s) {
          JSONValue::Object args{ { QStringLiteral("event_id"), JSONValue(uuidText(fixture().expo)) },
                                  { QStringLiteral("title"), JSONValue(QStringLiteral("Renewal")) },
                                  { QStringLiteral("company_name"), JSONValue(QStringLiteral("Birch")) },
                                  { QStringLiteral("value"), JSONValue(1200.0) } };
          return toolAnswer(s.tools().callTool(QStringLiteral("create_opportunity"), JSONValue(std::move(args))));
      } },
    { "mcp_update_opportunity", false, [](StoreInUse& s) { s.tools(); },
      [](StoreInUse& s) {
          JSONValue::Object args{ { QStringLiteral("opportunity_id"), JSONValue(uuidText(fixture().deal)) },
                                  { QStringLiteral("stage"), JSONValue(QStringLiteral("Won")) },
                                  { QStringLiteral("value"), JSONValue(5000.0) } };
          return toolAnswer(s.tools().callTool(QStringLiteral("update_opportunity"), JSONValue(std::move(args))));
      } },
    { "authorize_new_client", false, [](StoreInUse& s) { s.clients(); },
      [](StoreInUse& s) {
          const bool known = s.clients().authorizeClient(QStringLiteral("Claude Desktop")) != nullptr;
          Answer a = loggedAnswer(s, "could not be saved");
          if (known != a.ok) a.ok = false, a.text += QStringLiteral(" [authorized without a stored record]");
          return a;
      } },
    { "authorize_known_client", false, [](StoreInUse& s) { s.clients(); },
      [](StoreInUse& s) {
          const bool known = s.clients().authorizeClient(QLatin1String(knownClient)) != nullptr;
          Answer a = loggedAnswer(s, "could not be saved");
          if (!known && a.ok) a.ok = false, a.text = QStringLiteral("the stored client was not found");
          return a;
      } },
    // One logged call purges the expired entries (a change of its own), then
    // saves its entry: each part is checked apart, the other left out.
    { "log_access", false, [](StoreInUse& s) { s.clients(); },
      [](StoreInUse& s) {
          s.clients().logAccess(QLatin1String(knownClient), QLatin1String(loggedCall), 3, true);
          return loggedAnswer(s, "access-log entries could not be saved");
      },
      &isExpiredCall },
    { "purge_access_log", false, [](StoreInUse& s) { s.clients(); },
      [](StoreInUse& s) {
          s.clients().logAccess(QLatin1String(knownClient), QLatin1String(loggedCall), 3, true);
          Answer a = loggedAnswer(s, "The access log could not be purged");
          // A purge not yet tried (the call was not logged) is put off to the next call.
          if (!s.clients().lastPurgeAt()) a = { false, QStringLiteral("not purged yet") };
          return a;
      },
      &isLoggedCall },
    { "import_in_steps", false, noPreparation,
      [](StoreInUse& s) {
          SyncService& service = s.service();
          service.setImportStepMsec(0); // one contact per step
          Q_EMIT s.link.didReceiveSyncData(fixture().harborSnapshot);
          if (!waitUntil([&] { return !service.isApplyingSnapshot() && (service.lastSyncError() || service.changesWaitForStore() || service.eventSyncTimestamps().contains(fixture().harbor)); }, 20000))
              return Answer{ false, QStringLiteral("the snapshot applied in steps neither was stored nor failed") };
          return syncAnswer(s, fixture().harbor);
      } },
};

// What one run of a change left.
struct ChangeRun {
    bool opened = false;
    QString openError;
    int cachesEmptied = 0;        // connections whose page cache was emptied before the change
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

// The automatic save, twice (saveOrPutOff() when there are changes).
void runAutomaticSaves(StoreInUse& s, QStringList& failures, const QString& when)
{
    for (int i = 0; i < 2; ++i) {
        QString error;
        if (s.ctx->hasChanges() && s.ctx->saveOrPutOff(&error) == ModelContext::SaveOutcome::Failed)
            failures << when + error;
    }
}

// One run of the change on a fresh copy of the fixture, with the fault armed
// (none: nothing fails). A fault once stays armed through the automatic
// saves that follow; any other ends when the change has answered.
ChangeRun runChange(const Change& c, std::optional<std::pair<Kind, int>> fault, Mode mode = Mode::Once)
{
    ChangeRun run;
    StoreInUse s;
    if (!(run.opened = s.open(&run.openError))) return run;
    c.prepare(s);
    // A user's edit starts the automatic save's timer.
    if (c.usersEdit) s.ctx->setAutosaveInterval(1);
    const std::string file = QFileInfo(s.path).canonicalFilePath().toStdString();
    run.cachesEmptied = pageCaches()->empty(file);
    faultyVfs()->arm(fault ? fault->first : Kind::Read, fault ? fault->second : INT_MAX,
                     QFileInfo(s.path).absoluteFilePath().toStdString(), mode);
    run.answer = c.run(s);
    auto stopCounting = [&] {
        run.reached = faultyVfs()->reached();
        for (Kind k : { Kind::Read, Kind::Write, Kind::Sync }) run.counts[int(k)] = faultyVfs()->count(k);
        faultyVfs()->disarm();
    };
    if (mode != Mode::Once) stopCounting();
    run.atAnswer = dumpNow(s.path);
    runAutomaticSaves(s, run.followUpFailures, QString());
    if (mode == Mode::Once) stopCounting();
    run.afterChange = dumpNow(s.path);
    if (run.answer.waits) {
        // Kept: applied by itself once the store works, with nothing sent
        // again; told (as a failure shown) only when it then is bad input.
        run.retried = true;
        s.ctx->setRetryIntervals(10, 40);
        s.sync->setWaitingRetryMsec(10);
        if (!waitUntil([&] { return s.sync->waitingChangeCount() == 0; }, 20000))
            run.retry = { false, QStringLiteral("the waiting message was not applied once the store worked") };
        else
            run.retry = { !s.sync->lastSyncError().has_value(), s.sync->lastSyncError().value_or(QString()) };
        runAutomaticSaves(s, run.followUpFailures, QStringLiteral("after it applied: "));
    } else if (!run.answer.ok && !c.usersEdit) {
        run.retried = true;
        // The sync service shows its last error until another one, and the
        // log keeps the failure: a service and a log of their own tell the
        // retry's outcome.
        s.sync.reset();
        s.auth.reset();
        s.log.clear();
        run.retry = c.run(s);
        runAutomaticSaves(s, run.followUpFailures, QStringLiteral("after the retry: "));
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
        const PairingBond bond{ QStringLiteral("PHONE-1"), QStringLiteral("Pat's iPhone"),
                                QString::fromLatin1(bondKey().toBase64()), QDateTime::currentDateTimeUtc() };
        ASSERT_TRUE(bond.save());
        faultyVfs() = new FaultyVfs;
        pageCaches() = new PageCaches;
        home = new QTemporaryDir;
        fixturePathSetting() = home->filePath(QStringLiteral("Fixture.store"));
        writeFixture();
    }
    static void TearDownTestSuite()
    {
        delete home;
        home = nullptr;
        fixturePathSetting().clear();
        deleteEventMediaFolder(fixture().expo);
        delete pageCaches();
        pageCaches() = nullptr;
        delete faultyVfs();
        faultyVfs() = nullptr;
        AppSettings::shared().setDisplayName(QString());
        setKeychainBackend(nullptr);
        delete settingsDir;
        settingsDir = nullptr;
    }

    // Two events; Anna (two notes, a draft, a stake in the Expo's
    // opportunity) and Ben (a note) at the Expo, Cy at the Fair; a report of
    // the Expo; an AI assistant with two logged calls, one expired.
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
        auto* report = new SavedReport(QStringLiteral("event"), QStringLiteral("v2"), expo);
        report->setGeneratedAt(at(500));
        ctx->insert(report);
        auto* client = new MCPClientAuthorization(QLatin1String(knownClient), MCPClientAuthorization::Permission::readOnly);
        client->setFirstAuthorizedAt(at(600));
        client->setLastAccessedAt(at(600));
        ctx->insert(client);
        auto logged = [&](const char* method, const QDateTime& when) {
            auto* entry = new MCPAccessLog(client->id(), QLatin1String(method), 5);
            entry->setTimestamp(when);
            ctx->insert(entry);
        };
        logged(expiredCall, logClock().addDays(-40));
        logged(loggedCall, logClock().addDays(-2));
        ASSERT_TRUE(ctx->save(&error)) << error.toStdString();

        f.expo = expo->id();
        f.fair = fair->id();
        f.anna = anna->id();
        f.ben = ben->id();
        f.cy = cy->id();
        f.deal = deal->id();
        f.draft = draft->id();
        f.report = report->id();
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

        // A new event with three people, as the link brings it from the phone.
        EventSyncModel harbor;
        harbor.id = QUuid::createUuid();
        harbor.name = QStringLiteral("Harbor Days");
        harbor.createdAt = at(7200);
        harbor.updatedAt = at(7200);
        f.harbor = harbor.id;
        QList<ContactSyncModel> people;
        for (const char* name : { "Fay", "Gus", "Hal" }) {
            ContactSyncModel p = wireContact(QLatin1String(name), QStringLiteral("Stone"), QStringLiteral("Quay"));
            p.notes = { wireNote(QStringLiteral("Met %1 at the pier").arg(QLatin1String(name))) };
            people << p;
        }
        people[0].opportunities = { wireOpportunity(QStringLiteral("Quay")) };
        const std::optional<SyncEnvelope> envelope =
            SyncEnvelope::make(SyncMessageType::eventSnapshot, EventSnapshotPayload{ harbor, people, std::nullopt });
        ASSERT_TRUE(envelope);
        const std::optional<QByteArray> bytes = envelope->signedCopy(bondKey()).encode();
        ASSERT_TRUE(bytes);
        f.harborSnapshot = *bytes;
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
PageCaches*& pageCaches()
{
    static PageCaches* p = nullptr;
    return p;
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

// The calls to fail of a kind the change makes total of: every one up to a
// bound, where a change reads what it acts on and a fault most often bites,
// then a stride that keeps the cases of a kind within a bound too, and the
// last three (the commit's own writes and syncs).
QList<int> callsToFail(int total)
{
    constexpr int everyCallUpTo = 16;
    constexpr int sampledCases = 14;
    QList<int> calls;
    for (int n = 1; n <= std::min(total, everyCallUpTo); ++n) calls << n;
    if (total > everyCallUpTo) {
        const int stride = std::max(1, (total - everyCallUpTo + sampledCases - 1) / sampledCases);
        for (int n = everyCallUpTo + stride; n < total - 2; n += stride) calls << n;
        for (int n = std::max(total - 2, everyCallUpTo + 1); n <= total; ++n) calls << n;
    }
    // A faulted run may make calls that the run without faults does not:
    // one past the total shows whether it does.
    calls << total + 1;
    return calls;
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
    // The change's reads reach the file: an emptying that reached no
    // connection would leave them to the page cache.
    ASSERT_GT(ref1.cachesEmptied, 0) << "no page cache of the store was emptied";
    ASSERT_TRUE(ref1.followUpFailures.isEmpty()) << ref1.followUpFailures.join('\n').toStdString();
    QSet<QString> stable = ref1.afterChange.uuids;
    stable.intersect(ref2.afterChange.uuids);
    stable.unite(rawBefore.uuids);
    // The store as this change is judged by: fresh UUIDs named as such, the
    // rows that another part of the same call writes left out.
    auto seen = [&](const StoreDump& d) {
        StoreDump out = d.normalised(stable);
        if (c.ignores) out.rows.removeIf(c.ignores);
        return out;
    };
    const StoreDump before = seen(rawBefore);
    const StoreDump after = seen(ref1.afterChange);
    ASSERT_EQ(after.rows, seen(ref2.afterChange).rows)
        << "two runs of the change store different things:\n"
        << dumpDifference(after.rows, seen(ref2.afterChange).rows).join('\n').toStdString();
    ASSERT_NE(before.rows, after.rows) << "the change stores nothing";
    ASSERT_EQ(seen(ref1.reopened).rows, after.rows);
    const QSet<QString> knownBroken = [&] {
        QSet<QString> s(before.brokenLinks.begin(), before.brokenLinks.end());
        s.unite(QSet<QString>(after.brokenLinks.begin(), after.brokenLinks.end()));
        return s;
    }();

    auto stateName = [&](const QStringList& rows) {
        return rows == before.rows ? QStringLiteral("the state before") : rows == after.rows ? QStringLiteral("the state after")
                                                                                              : QStringLiteral("neither state");
    };

    // What is wrong with one run (nothing when it ended as its answer says).
    auto problemsOf = [&](const ChangeRun& run, QString& difference) {
        // The answer says which state the store must be in: the one after
        // the change when it said done (or for a user's edit, always),
        // else the one before; so when it answered, after the automatic
        // saves that follow, and once closed and opened again (or, for a
        // change refused and made again, the state after).
        const bool toldDone = run.answer.ok || c.usersEdit;
        const StoreDump& expected = toldDone ? after : before;
        const StoreDump atAnswer = seen(run.atAnswer);
        const StoreDump settled = seen(run.afterChange);
        const StoreDump last = seen(run.reopened);
        QStringList problems;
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
            // A save that failed wrote nothing.
            else expect(atAnswer, before, QStringLiteral("when the automatic save said it failed (%1)").arg(run.answer.text));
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
        return problems;
    };

    QStringList summary;
    for (Mode mode : { Mode::Once, Mode::Lasting, Mode::Place }) {
        for (Kind kind : { Kind::Read, Kind::Write, Kind::Sync }) {
            // A write goes to a new place of the log each time, and a sync
            // has none: only reads meet a bad place again.
            if (mode == Mode::Place && kind != Kind::Read) continue;
            QList<int> failedAt;
            int cases = 0;
            for (int n : callsToFail(ref1.counts[int(kind)])) {
                const ChangeRun run = runChange(c, std::make_pair(kind, n), mode);
                if (!run.opened) {
                    ADD_FAILURE() << c.name << ": the copy did not open: " << run.openError.toStdString();
                    break;
                }
                if (!run.reached) break;
                ++cases;
                QString difference; // the first state that is not the one wanted
                const QStringList problems = problemsOf(run, difference);
                if (problems.isEmpty()) continue;
                ADD_FAILURE() << QStringLiteral("%1, %2 %3 failing %4 (of %5), in %6:\n  ")
                                     .arg(QLatin1String(c.name), QLatin1String(FaultyVfs::name(kind)))
                                     .arg(n)
                                     .arg(QLatin1String(mode == Mode::Once      ? "once"
                                                        : mode == Mode::Lasting ? "from then on"
                                                                                : "at its place from then on"))
                                     .arg(ref1.counts[int(kind)])
                                     .arg(QFileInfo(QString::fromStdString(faultyVfs()->failedFile())).fileName())
                                     .toStdString()
                              << problems.join(QStringLiteral("\n  ")).toStdString() << "\n"
                              << labelled(difference).toStdString();
                failedAt << n;
            }
            summary << QStringLiteral("%1 %2: %3 of %4%5")
                           .arg(QLatin1String(FaultyVfs::name(mode)), QLatin1String(FaultyVfs::name(kind)))
                           .arg(cases)
                           .arg(ref1.counts[int(kind)])
                           .arg(failedAt.isEmpty() ? QString()
                                                   : QStringLiteral(" (%1 fail: N=%2)")
                                                         .arg(failedAt.size())
                                                         .arg([&] {
                                                             QStringList l;
                                                             for (int i : failedAt) l << QString::number(i);
                                                             return l.join(',');
                                                         }()));
        }
    }
    std::cout << "[ table    ] " << c.name << ": " << summary.join(QStringLiteral(", ")).toStdString() << " in "
              << clock.elapsed() << " ms" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Changes, StoreFaultTable, ::testing::ValuesIn(changes),
                         [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

} // namespace
