// While a change from the iPhone waits for a store that cannot be read, the
// sidebar's footer says so in one plain line that a screen reader hears; the
// line goes once the change is stored, by itself, with nothing asked of the
// user or the phone. A change set aside (more than is kept waiting) is told
// the same way, until its event is stored again; so are messages waiting for
// the iPhone whose file cannot be read (until it reads and they are sent),
// and a file of them that could not be read whole (where it was kept aside),
// and a list of the events to ask the iPhone for again that could not be
// read whole (where it was kept aside), and a change from the iPhone that
// could not be read (what and why). The store's notice never tells the
// phone's waiting changes as the user's.
#include "../ServicedWindow.h"
#include "app/RootSplitView.h"
#include "model/ContactNote.h"
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/MediaRequestPayload.h"
#include "support/AccessibleEvents.h"
#include "support/HeldStore.h"
#include "app/MainWindow.h"
#include "sync/SyncModelConversion.h"
#include "views/main/StoreNotice.h"
#include "views/main/EventSidebar.h"
#include "views/main/PairingFooter.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

// SQL run by another program on the store the window has open.
void execOnTheStore(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

struct PhoneChangesWaitInTheWindow : ServicedWindow {};

TEST_F(PhoneChangesWaitInTheWindow, TheFooterSaysChangesWaitUntilTheStoreReadsAndTheNoteIsStoredByItself)
{
    openWithServices();
    pairPhone();
    if (HasFatalFailure()) return;
    ModelContext* ctx = app->container().mainContext();
    ctx->setRetryIntervals(10, 40);
    const QString path = store.storePath();
    const QUuid annID = store.ann->id();
    PairingFooter* footer = root->sidebar()->footer();
    QLabel* line = footer->waitingLabel();
    ASSERT_TRUE(line);
    QWidget* notice = line->parentWidget();
    EXPECT_TRUE(notice->isHidden());
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    test::AccessibleEvents events(notice, { QAccessible::DescriptionChanged, QAccessible::Alert });
    QWidget* focused = QApplication::focusWidget();

    // The notes' table is taken away by another program; the phone sends a
    // note for Ann meanwhile.
    execOnTheStore(path, "ALTER TABLE \"ContactNote\" RENAME TO \"ContactNoteAway\"");
    ContactSyncModel::NoteSyncModel note = test::datedWireNote(QStringLiteral("Call back on Monday"));
    const auto env = SyncEnvelope::make(SyncMessageType::deltaNote,
                                        DeltaNotePayload{ store.summit->id(), store.ann->syncID(), note, "Sam" });
    ASSERT_TRUE(env);
    ASSERT_TRUE(phone->sendEnvelope(*env));
    ASSERT_TRUE(waitUntil([&] { return !notice->isHidden(); }));
    const QString waiting = QStringLiteral("Changes from the iPhone wait until the store can be read.");
    EXPECT_EQ(line->text(), waiting);
    EXPECT_EQ(QApplication::focusWidget(), focused);
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(notice);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->role(), QAccessible::Notification);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("iPhone changes"));
    EXPECT_EQ(bar->text(QAccessible::Description), waiting);
    EXPECT_FALSE(bar->state().focusable);
    EXPECT_EQ(events.seen(), (QList<test::AccessibleEvents::Seen>{ { QAccessible::DescriptionChanged, waiting, true },
                                                                  { QAccessible::Alert, waiting, true } }));

    // The table comes back: the note is stored by itself and the line goes.
    execOnTheStore(path, "ALTER TABLE \"ContactNoteAway\" RENAME TO \"ContactNote\"");
    ASSERT_TRUE(waitUntil([&] { return notice->isHidden(); }, 10'000)) << line->text().toStdString();
    EXPECT_FALSE(syncService->lastSyncError());
    // Nothing was asked of the phone again.
    for (const QByteArray& bytes : phone->messages()) {
        const std::optional<SyncEnvelope> sent = SyncEnvelope::decode(bytes);
        EXPECT_FALSE(sent && sent->type == SyncMessageType::eventSnapshotRequest);
    }

    // In the store file, once.
    app.reset();
    QString error;
    std::unique_ptr<ModelContainer> reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    Contact* ann = reopened->mainContext()->find<Contact>(annID);
    ASSERT_TRUE(ann);
    QStringList notes;
    for (const ContactNote* n : ann->notes()) notes << n->textContent().value_or(QString());
    EXPECT_EQ(notes, QStringList{ QStringLiteral("Call back on Monday") });
}

TEST_F(PhoneChangesWaitInTheWindow, TheFooterSaysWhenChangesWereSetAsideToBeAskedForAgain)
{
    openWithServices();
    pairPhone();
    if (HasFatalFailure()) return;
    // Nothing is kept waiting: every change is set aside.
    syncService->setMaxWaitingBytes(1);
    QLabel* line = root->sidebar()->footer()->waitingLabel();
    ASSERT_TRUE(line);
    QWidget* notice = line->parentWidget();
    test::AccessibleEvents events(notice, { QAccessible::DescriptionChanged, QAccessible::Alert });

    const auto env = SyncEnvelope::make(SyncMessageType::deltaNote,
                                        DeltaNotePayload{ store.summit->id(), store.ann->syncID(),
                                                          test::datedWireNote(QStringLiteral("Set aside")), "Sam" });
    ASSERT_TRUE(env);
    ASSERT_TRUE(phone->sendEnvelope(*env));
    ASSERT_TRUE(waitUntil([&] { return !notice->isHidden(); }));
    const QString setAside =
        QStringLiteral("Some changes from the iPhone were set aside; their events are asked for again.");
    EXPECT_EQ(line->text(), setAside);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(notice)->text(QAccessible::Description), setAside);
    EXPECT_EQ(events.seen(), (QList<test::AccessibleEvents::Seen>{ { QAccessible::DescriptionChanged, setAside, true },
                                                                  { QAccessible::Alert, setAside, true } }));
    EXPECT_TRUE(syncService->eventsToAskAgain().contains(store.summit->id()));
}

TEST_F(PhoneChangesWaitInTheWindow, TheFooterSaysWhileTheMessagesForTheIPhoneCannotBeReadAndTheyAreSentOnceTheyCan)
{
    // An earlier run left two messages for the iPhone in the journal, on a
    // drive reached through a link; the drive is away as the window opens.
    const QList<SyncEnvelope> held{
        *SyncEnvelope::make(SyncMessageType::mediaRequest,
                            MediaRequestPayload{ QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("1.jpg") }),
        *SyncEnvelope::make(SyncMessageType::mediaRequest,
                            MediaRequestPayload{ QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("2.jpg") })
    };
    QTemporaryDir drive;
    const QString on = QDir(drive.path()).filePath(QStringLiteral("journal"));
    const QString away = QDir(drive.path()).filePath(QStringLiteral("away"));
    ASSERT_TRUE(QDir().mkpath(on));
    QFile file(QDir(on).filePath(QStringLiteral("delta_journal.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*SyncEnvelope::encodeList(held));
    file.close();
    ASSERT_TRUE(QFile::link(file.fileName(), QDir(journalDir.path()).filePath(QStringLiteral("delta_journal.json"))));
    ASSERT_TRUE(QDir().rename(on, away));

    openWithServices();
    pairPhone();
    if (HasFatalFailure()) return;
    syncService->deltaJournal().setReadRetryMsec(10);
    QLabel* line = root->sidebar()->footer()->waitingLabel();
    ASSERT_TRUE(line);
    QWidget* notice = line->parentWidget();
    const QString unread =
        QStringLiteral("Quillmere cannot read the messages waiting to be sent to the iPhone (cannot open the file: its "
                       "folder %1 is not there) and tries again; the new ones wait beside them.")
            .arg(on);
    ASSERT_TRUE(waitUntil([&] { return line->text() == unread; })) << line->text().toStdString();
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(notice)->text(QAccessible::Description), unread);

    // The drive is back: the line goes, and the messages reach the phone in
    // their order.
    phone->takeMessages();
    ASSERT_TRUE(QDir().rename(away, on));
    ASSERT_TRUE(waitUntil([&] { return notice->isHidden(); })) << line->text().toStdString();
    ASSERT_TRUE(phone->waitForMessages(2));
    QList<QUuid> sent;
    for (const QByteArray& bytes : phone->takeMessages())
        if (const std::optional<SyncEnvelope> e = SyncEnvelope::decode(bytes)) sent << e->messageID;
    EXPECT_EQ(sent, (QList<QUuid>{ held[0].messageID, held[1].messageID }));
}

TEST_F(PhoneChangesWaitInTheWindow, TheFooterSaysWhereAFileOfMessagesThatCouldNotBeReadWasKept)
{
    const QString path = QDir(journalDir.path()).filePath(QStringLiteral("delta_journal.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[{\"type\":");
    file.close();

    openWithServices();
    QLabel* line = root->sidebar()->footer()->waitingLabel();
    ASSERT_TRUE(line);
    const QString kept = syncService->deltaJournal().trouble().keptAside;
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(path));
    const QString told = QStringLiteral("Messages for the iPhone that could not be read whole were kept aside as %1.")
                             .arg(QDir::toNativeSeparators(kept));
    EXPECT_TRUE(waitUntil([&] { return line->text() == told; })) << line->text().toStdString();
    EXPECT_FALSE(line->parentWidget()->isHidden());
}

// A message for the phone that cannot be written (a date no file can hold)
// leaves the queue at the next save: the footer says so, and the others are
// kept.
TEST_F(PhoneChangesWaitInTheWindow, TheFooterSaysAMessageForThePhoneThatCannotBeWrittenWasLeftOut)
{
    openWithServices();
    QLabel* line = root->sidebar()->footer()->waitingLabel();
    ASSERT_TRUE(line);
    DeltaJournal& journal = syncService->deltaJournal();
    SyncEnvelope good = SyncEnvelope::make(SyncMessageType::deltaNote, QByteArrayLiteral("{}"));
    SyncEnvelope unwritable = good;
    unwritable.messageID = QUuid::createUuid();
    unwritable.timestamp = QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone(5 * 3600));
    journal.enqueue(unwritable);
    journal.enqueue(good);

    const QString told = QStringLiteral("A message for the iPhone could not be written (timestamp: cannot write an "
                                        "invalid date) and was left out; the others are kept and sent.");
    EXPECT_TRUE(waitUntil([&] { return line->text() == told; })) << line->text().toStdString();
    EXPECT_FALSE(line->parentWidget()->isHidden());
    ASSERT_EQ(journal.pendingEnvelopes().size(), 1);
    EXPECT_EQ(journal.pendingEnvelopes().first().messageID, good.messageID);
}

// A change from the phone that the reader refuses (a rank wider than the 32
// bits it is kept in) changes nothing, and the footer says what and why.
TEST_F(PhoneChangesWaitInTheWindow, TheFooterSaysAChangeFromTheIPhoneThatCouldNotBeReadWasNotApplied)
{
    openWithServices();
    pairPhone();
    if (HasFatalFailure()) return;
    QLabel* line = root->sidebar()->footer()->waitingLabel();
    ASSERT_TRUE(line);
    const std::optional<int> rank = store.ann->rank();
    ContactSyncModel ann = makeContactSyncModel(store.ann);
    ann.rank = 111111;
    QByteArray bytes = *syncEncode(DeltaContactPayload{ store.summit->id(), ann, QStringLiteral("Sam"), QString() });
    ASSERT_TRUE(bytes.contains("\"rank\":111111"));
    bytes.replace("\"rank\":111111", "\"rank\":4294967297");
    ASSERT_TRUE(phone->sendEnvelope(SyncEnvelope::make(SyncMessageType::deltaContact, bytes)));

    const QString told = QStringLiteral("A change from the iPhone could not be read (delta.contact: contact.rank: "
                                        "4294967297 does not fit a 32-bit number) and was not applied.");
    EXPECT_TRUE(waitUntil([&] { return line->text() == told; })) << line->text().toStdString();
    EXPECT_FALSE(line->parentWidget()->isHidden());
    EXPECT_EQ(store.ann->rank(), rank);
}

TEST_F(PhoneChangesWaitInTheWindow, TheFooterSaysWhereAListOfEventsToAskAgainThatCouldNotBeReadWasKept)
{
    const QString path = QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"6F1C2D3E-");
    file.close();

    openWithServices();
    QLabel* line = root->sidebar()->footer()->waitingLabel();
    ASSERT_TRUE(line);
    const QString kept = syncService->eventsToAskAgainKeptAside();
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_TRUE(QFile::exists(path)); // the fresh list, with its room
    const QString told = QStringLiteral("Quillmere could not read which events to ask the iPhone for again; the list "
                                        "was kept aside as %1, and every event is asked for again when the iPhone "
                                        "connects.")
                             .arg(QDir::toNativeSeparators(kept));
    EXPECT_TRUE(waitUntil([&] { return line->text() == told; })) << line->text().toStdString();
    EXPECT_FALSE(line->parentWidget()->isHidden());
}

// Another program holds the store while the phone sends a change and nothing
// is edited in the window: the footer says the phone's change waits, and the
// store's notice says nothing of "your latest changes", even as a save that
// failed is reported. An edit made in the window then is what the notice
// tells, until it is taken back.
TEST_F(PhoneChangesWaitInTheWindow, PhoneChangesThatWaitForAHeldLockAreNotToldAsTheUsersChanges)
{
    openWithServices();
    pairPhone();
    if (HasFatalFailure()) return;
    ModelContext* ctx = app->container().mainContext();
    ctx->setRetryIntervals(10, 40);
    ctx->setAutosaveInterval(10);
    QLabel* line = root->sidebar()->footer()->waitingLabel();
    ASSERT_TRUE(line);
    StoreNotice* notice = window->storeNotice();
    ASSERT_TRUE(notice);

    test::HeldStore holder;
    ASSERT_TRUE(holder.hold(store.storePath()));
    const auto env = SyncEnvelope::make(SyncMessageType::deltaNote,
                                        DeltaNotePayload{ store.summit->id(), store.ann->syncID(),
                                                          test::datedWireNote(QStringLiteral("Call back on Monday")), "Sam" });
    ASSERT_TRUE(env);
    ASSERT_TRUE(phone->sendEnvelope(*env));
    const QString waiting = QStringLiteral("Changes from the iPhone wait until another program lets go of the store.");
    ASSERT_TRUE(waitUntil([&] { return line->text() == waiting; })) << line->text().toStdString();
    EXPECT_FALSE(ctx->hasChanges()) << "the phone's change waits in the sync service, not in the context";
    // A failed save reported now has nothing of the user's to speak of.
    int told = 0;
    QObject::connect(ctx, &ModelContext::autosaveFailed, notice, [&] { ++told; }, Qt::QueuedConnection);
    Q_EMIT ctx->autosaveFailed(QStringLiteral("database is locked"));
    ASSERT_TRUE(waitUntil([&] { return told == 1; }));
    EXPECT_TRUE(notice->isHidden()) << notice->text().toStdString();
    EXPECT_TRUE(notice->trouble().failedAutosave.isEmpty());

    // An edit in the window meets the lock: that is told.
    store.ann->setEmail(QStringLiteral("ann@acme.test"));
    ASSERT_TRUE(waitUntil([&] { return !notice->isHidden(); }, 10'000));
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("Your latest changes could not be saved (")))
        << notice->text().toStdString();
    // Taken back unsaved: nothing of the user's waits, and the line goes.
    ctx->rollback();
    ASSERT_TRUE(waitUntil([&] { return notice->isHidden(); })) << notice->text().toStdString();

    holder.letGo();
    ASSERT_TRUE(waitUntil([&] { return line->parentWidget()->isHidden(); }, 10'000)) << line->text().toStdString();
    EXPECT_TRUE(notice->isHidden()) << notice->text().toStdString();
}

} // namespace
