// While a change from the iPhone waits for a store that cannot be read, the
// sidebar's footer says so in one plain line that a screen reader hears; the
// line goes once the change is stored, by itself, with nothing asked of the
// user or the phone. A change set aside (more than is kept waiting) is told
// the same way, until its event is stored again.
#include "../ServicedWindow.h"
#include "app/RootSplitView.h"
#include "model/ContactNote.h"
#include "peer/DeltaNotePayload.h"
#include "support/AccessibleEvents.h"
#include "views/main/EventSidebar.h"
#include "views/main/PairingFooter.h"

#include <QAccessible>
#include <QApplication>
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

} // namespace
