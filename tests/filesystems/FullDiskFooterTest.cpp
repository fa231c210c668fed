// On a full disk the sidebar's footer says what changes from the iPhone wait
// for, and, while the list of events to ask the iPhone for again cannot be
// saved, that too, in plain lines a screen reader hears; each line goes once
// what it tells has passed. The journal's folder is a small file system of
// the test's own, full from before the start; the store's own files refuse
// every write as a full disk does (through the faulty VFS).
#include "views/ServicedWindow.h"

#include "app/RootSplitView.h"
#include "model/ContactNote.h"
#include "peer/DeltaNotePayload.h"
#include "support/AccessibleEvents.h"
#include "support/FaultyVfs.h"
#include "support/SmallFileSystem.h"
#include "views/main/EventSidebar.h"
#include "views/main/PairingFooter.h"

#include <QAccessible>
#include <QLabel>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

struct FullDiskInTheWindow : ServicedWindow {
    test::FaultyVfs vfs; // the store is opened anew through it
};

TEST_F(FullDiskInTheWindow, TheFooterSaysTheChangesWaitForSpaceAndThatTheirEventsCouldNotBeNoted)
{
    test::SmallFileSystem journalDisk(journalDir.path(), 128 * 1024);
    ASSERT_TRUE(journalDisk.isMounted()) << journalDisk.error().toStdString();
    ASSERT_TRUE(journalDisk.fill());
    const QUuid summit = store.summit->id();
    const QUuid annSyncId = store.ann->syncID();
    QString error;
    ASSERT_TRUE(store.reopenFromFile(&error)) << error.toStdString();
    openWithServices();
    pairPhone();
    if (HasFatalFailure()) return;
    syncService->setWaitingRetryMsec(10);
    QLabel* line = root->sidebar()->footer()->waitingLabel();
    ASSERT_TRUE(line);
    QWidget* notice = line->parentWidget();
    test::AccessibleEvents events(notice, { QAccessible::Alert });

    vfs.refuseWrites(SQLITE_FULL);
    const auto env = SyncEnvelope::make(SyncMessageType::deltaNote,
                                        DeltaNotePayload{ summit, annSyncId,
                                                          test::datedWireNote(QStringLiteral("Call back")), "Sam" });
    ASSERT_TRUE(env);
    ASSERT_TRUE(phone->sendEnvelope(*env));
    const QString waits = QStringLiteral("Changes from the iPhone wait until the disk has free space.");
    const QString notKept = QStringLiteral("Quillmere could not save which events to ask the iPhone for again (No "
                                           "space left on device); keep it open until the changes that wait are stored.");
    // Told as the note is taken: the mark of messages in hand has no list to go to.
    const QString markNotWritten = QStringLiteral("Messages from the iPhone are not kept until the list of events to "
                                                  "ask again can be written (No space left on device).");
    ASSERT_TRUE(waitUntil([&] { return line->text() == markNotWritten + QLatin1Char(' ') + waits + QLatin1Char(' ') + notKept; }))
        << line->text().toStdString();
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(notice)->text(QAccessible::Description), line->text());
    ASSERT_FALSE(events.seen().isEmpty());
    EXPECT_EQ(events.seen().last(), (test::AccessibleEvents::Seen{ QAccessible::Alert, line->text(), true }));

    // The list is saved once its folder has space; the note is stored once
    // the store has.
    journalDisk.free();
    ASSERT_TRUE(waitUntil([&] { return line->text() == waits; })) << line->text().toStdString();
    vfs.writesAgain();
    ASSERT_TRUE(waitUntil([&] { return notice->isHidden(); }, 10'000)) << line->text().toStdString();
    EXPECT_FALSE(syncService->lastSyncError());
}

} // namespace
