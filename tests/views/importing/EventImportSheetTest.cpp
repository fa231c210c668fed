// The import sheet over a real store, driven through the recording sync
// control: rows new and already stored, ticking and Command-Return, the
// progress and done texts, the empty and failed forms and the ways out.
#include "views/importing/EventImportSheet.h"

#include "support/FakeSyncControl.h"
#include "views/kit/BrandColor.h"
#include "views/kit/SymbolButton.h"
#include "views/kit/SystemColor.h"
#include "views/RenderedInk.h"
#include "views/WindowFixture.h"
#include "platform/FailedReadStores.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace qm;
using namespace qmtest;
using Phase = EventImportFlow::Phase;

namespace {

struct EventImportSheetTest : ::testing::Test {
    StoreFixture store;
    FakeSyncControl sync;
    QList<QList<QUuid>> completions;
    std::unique_ptr<EventImportSheet> sheet;

    EventListItem offered(const QString& name, const QUuid& id = QUuid::createUuid())
    {
        return EventListItem{ id, name, std::nullopt, std::nullopt, QString(), 3 };
    }
    // The sheet appears and its list request goes out.
    void show(bool requestGoesOut = true)
    {
        sync.loadingList = requestGoesOut;
        sheet = std::make_unique<EventImportSheet>(sync, *store.context(),
                                                   [this](const QList<QUuid>& ids) { completions.append(ids); });
        sheet->show();
        pump(10);
    }
    // The event stored as a snapshot from the iPhone stores it.
    void store_(const EventListItem& item)
    {
        store.context()->insert(new Event(item.id, item.name, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc()));
        QString error;
        ASSERT_TRUE(store.context()->save(&error)) << qPrintable(error);
    }
    void commandReturn()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::ControlModifier);
        QApplication::sendEvent(sheet.get(), &press);
        QApplication::sendEvent(sheet.get(), &release);
    }
};

TEST_F(EventImportSheetTest, PickImportAndFinish)
{
    show();
    EXPECT_EQ(sync.eventListRequests, 1);
    EXPECT_EQ(sheet->phase(), Phase::loading);
    const EventListItem berlin = offered(QStringLiteral("Berlin Expo"));
    // Stored under another name: matched by id alone.
    sync.setEvents({ berlin, offered(QStringLiteral("Renamed on the phone"), store.summit->id()) });
    ASSERT_EQ(sheet->phase(), Phase::picking);
    const QList<QAbstractButton*> rows = sheet->eventRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0]->isEnabled());
    EXPECT_FALSE(rows[1]->isEnabled()); // already on this Mac
    EXPECT_EQ(sheet->selectedCountLabel()->text(), QStringLiteral("0 selected"));
    EXPECT_FALSE(sheet->importButton()->isEnabled());
    commandReturn(); // nothing ticked: nothing happens
    EXPECT_TRUE(sync.imports.isEmpty());

    rows[0]->click();
    EXPECT_TRUE(rows[0]->isChecked());
    EXPECT_EQ(sheet->selectedCountLabel()->text(), QStringLiteral("1 selected"));
    commandReturn();
    ASSERT_EQ(sync.imports.size(), 1);
    EXPECT_EQ(sync.imports[0], QList<QUuid>{ berlin.id });
    EXPECT_EQ(sheet->phase(), Phase::importing);

    sync.setImport(1, 1, {}, {});
    EXPECT_EQ(sheet->progressLabel()->text(), QStringLiteral("Importing 0 of 1..."));
    EXPECT_EQ(sheet->progressBar()->maximum(), 1);
    sync.setImport(0, 1, { QStringLiteral("Berlin Expo") }, {});
    ASSERT_EQ(sheet->phase(), Phase::done);
    EXPECT_EQ(sheet->shownEventNames(), QStringList{ "Berlin Expo" });
    EXPECT_TRUE(sheet->shownFailedNames().isEmpty());
    sheet->doneButton()->click();
    EXPECT_EQ(completions, QList<QList<QUuid>>{ QList<QUuid>{ berlin.id } });
    EXPECT_EQ(sync.importResets, 1);
    EXPECT_FALSE(sheet->isVisible());
}

// An event whose snapshot from the iPhone was refused in this run is listed
// beneath the new ones, marked as not imported, with why; it cannot be
// ticked, and a refusal that comes while the sheet is open moves it there.
TEST_F(EventImportSheetTest, AnEventWhoseSnapshotWasRefusedIsListedWithWhyAndCannotBeTicked)
{
    show();
    const EventListItem berlin = offered(QStringLiteral("Berlin Expo"));
    const EventListItem lisbon = offered(QStringLiteral("Lisbon Summit"));
    const QString why = QStringLiteral("contacts[0].rank: 4294967297 does not fit a 32-bit number");
    const QString told = QStringLiteral("Its data from the iPhone could not be read: ") + why;
    sync.refusedEvents.insert(lisbon.id, why);
    sync.setEvents({ lisbon, berlin });
    ASSERT_EQ(sheet->phase(), Phase::picking);
    QList<QAbstractButton*> rows = sheet->eventRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->accessibleName(), berlin.name);
    EXPECT_TRUE(rows[0]->isEnabled());
    EXPECT_EQ(rows[1]->accessibleName(), lisbon.name);
    EXPECT_FALSE(rows[1]->isEnabled());
    EXPECT_FALSE(rows[1]->isCheckable());
    EXPECT_EQ(rows[1]->accessibleDescription(), told);
    QStringList shown;
    for (QLabel* label : rows[1]->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(told)) << qPrintable(shown.join(QLatin1String(" | ")));
    rows[1]->click();
    EXPECT_EQ(sheet->selectedCountLabel()->text(), QStringLiteral("0 selected"));

    // Berlin is ticked, then its snapshot is refused too.
    rows[0]->click();
    EXPECT_EQ(sheet->selectedCountLabel()->text(), QStringLiteral("1 selected"));
    sync.setRefused(QStringLiteral("event.snapshot of \"Berlin Expo\": ") + why,
                    { { lisbon.id, why }, { berlin.id, why } });
    rows = sheet->eventRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows[0]->isEnabled());
    EXPECT_FALSE(rows[1]->isEnabled());
    EXPECT_EQ(sheet->selectedCountLabel()->text(), QStringLiteral("0 selected"));
    EXPECT_FALSE(sheet->importButton()->isEnabled());
    commandReturn();
    EXPECT_TRUE(sync.imports.isEmpty());
}

TEST_F(EventImportSheetTest, EmptyForms)
{
    struct Case {
        const char* what;
        bool allStored;
        QString headline;
    };
    const Case cases[] = { { "every offered event is stored", true, QStringLiteral("All events imported") },
                           { "the phone has none", false, QStringLiteral("No events available") } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show();
        if (c.allStored)
            sync.setEvents({ offered(QStringLiteral("CES"), store.ces->id()) });
        else
            sync.setEvents({});
        EXPECT_EQ(sheet->phase(), Phase::empty);
        EXPECT_EQ(sheet->headline(), c.headline);
    }
}

TEST_F(EventImportSheetTest, ARequestThatCannotGoOutOffersTryAgainAndClose)
{
    show(false);
    ASSERT_EQ(sheet->phase(), Phase::failed);
    EXPECT_EQ(sheet->headline(), QStringLiteral("Could not get the events"));
    sync.loadingList = true; // the link is back
    sheet->retryButton()->click();
    EXPECT_EQ(sync.eventListRequests, 2);
    EXPECT_EQ(sheet->phase(), Phase::loading);

    sync.setEvents({ offered(QStringLiteral("Berlin Expo")) });
    sheet->eventRows().first()->click();
    sheet->importButton()->click();
    sync.setImport(1, 1, {}, {});
    sync.setImport(0, 1, {}, { QStringLiteral("Berlin Expo") });
    ASSERT_EQ(sheet->phase(), Phase::failed);
    EXPECT_EQ(sheet->headline(), QStringLiteral("Import Failed"));
    EXPECT_EQ(sheet->shownFailedNames(), QStringList{ "Berlin Expo" });

    sheet->closeButton()->click(); // closing reports nothing
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_EQ(sync.importResets, 1);
    EXPECT_FALSE(sheet->isVisible());
}

} // namespace

namespace {

// The detail lines, the rules and the close symbol are drawn in the
// secondary colour or the light rule colour, never black.
TEST_F(EventImportSheetTest, DetailsRulesAndCloseSymbolInTheirColours)
{
    show();
    EventListItem item = offered(QStringLiteral("Berlin Expo"));
    item.startDate = QDateTime(QDate(2026, 3, 4), QTime(9, 0), QTimeZone::utc());
    item.location = QStringLiteral("Messe Berlin");
    sync.setEvents({ item });
    ASSERT_EQ(sheet->phase(), Phase::picking);
    pump(30);

    auto* close = qobject_cast<SymbolButton*>(sheet->closeButton());
    ASSERT_TRUE(close);
    EXPECT_EQ(close->symbol(), Symbol::xmarkCircleFill);
    EXPECT_TRUE(close->text().isEmpty());

    QAbstractButton* row = sheet->eventRows().value(0);
    ASSERT_TRUE(row);
    QStringList seenTexts;
    for (QLabel* label : row->findChildren<QLabel*>()) {
        if (label->text() == item.name) continue;
        seenTexts << label->text();
        SCOPED_TRACE(label->text().toStdString());
        const QImage drawn = renderedArea(label);
        const QColor expected = over(SystemColor::secondaryLabel(), backgroundOf(drawn));
        EXPECT_LE(colourDistance(inkColour(drawn), expected), 30) << qPrintable(inkColour(drawn).name());
    }
    EXPECT_EQ(seenTexts.size(), 3) << qPrintable(seenTexts.join(QLatin1String(" | "))); // date, place, count
    {
        const QImage drawn = renderedArea(close);
        const QColor expected = over(SystemColor::secondaryLabel(), backgroundOf(drawn));
        EXPECT_LE(colourDistance(inkColour(drawn), expected), 30) << qPrintable(inkColour(drawn).name());
    }

    int rules = 0;
    for (QFrame* f : sheet->findChildren<QFrame*>()) {
        if (f->frameShape() != QFrame::HLine || !f->isVisibleTo(sheet.get())) continue;
        ++rules;
        EXPECT_EQ(renderedArea(f).pixelColor(f->width() / 2, 0), BrandColor::border());
    }
    EXPECT_EQ(rules, 2); // under the header, over the footer
}

} // namespace


// Opened while the events on this Mac cannot be read (another program has
// their table away), the sheet offers no phone event as new and says none
// is said to be imported either: it says the local events could not be read,
// and once they can it makes the choice from them by itself.
TEST_F(EventImportSheetTest, OffersNothingAsNewUntilTheLocalEventsAreRead)
{
    struct Case {
        const char* what;
        bool berlinOffered;
        Phase afterwards;
        int rows;
    };
    const Case cases[] = { { "a new and a stored event", true, Phase::picking, 2 },
                           { "only a stored event", false, Phase::empty, 0 } };
    const QString path = store.storePath();
    const QString table = Event::entity().name;
    const QByteArray away = QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(table).toUtf8();
    const QByteArray back = QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(table).toUtf8();
    store.context()->setRetryIntervals(5, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(qm::test::execOnAnotherConnection(path, away));
        show();
        QList<EventListItem> events{ offered(QStringLiteral("Renamed on the phone"), store.summit->id()) };
        if (c.berlinOffered) events.prepend(offered(QStringLiteral("Berlin Expo")));
        sync.setEvents(events);
        EXPECT_EQ(sheet->phase(), Phase::picking);
        EXPECT_TRUE(sheet->eventRows().isEmpty());
        EXPECT_FALSE(sheet->importButton()->isEnabled());
        EXPECT_TRUE(sheet->localUnreadLabel()->isVisible());
        EXPECT_TRUE(sheet->localUnreadLabel()->text().contains(QLatin1String("could not be read")))
            << sheet->localUnreadLabel()->text().toStdString();
        EXPECT_TRUE(sheet->localUnreadLabel()->text().contains(QLatin1String("no such table")));

        ASSERT_TRUE(qm::test::execOnAnotherConnection(path, back));
        ASSERT_TRUE(waitUntil([&] { return sheet->phase() == c.afterwards && !sheet->localUnreadLabel()->isVisible(); },
                              10'000));
        const QList<QAbstractButton*> rows = sheet->eventRows();
        ASSERT_EQ(rows.size(), c.rows);
        if (c.rows == 2) {
            EXPECT_TRUE(rows[0]->isEnabled());
            EXPECT_FALSE(rows[1]->isEnabled()); // already on this Mac
        } else {
            EXPECT_EQ(sheet->headline(), QStringLiteral("All events imported"));
        }
        sheet.reset();
    }
}

namespace {

// The iPhone's snapshots stored while the sheet is open: the rows of events
// still new stay the same widgets (their ticks, the focus and the scroll
// stay), only the rows of events now stored are made again, and a burst of
// store changes shows once: the first at once, the rest after the pause.
TEST_F(EventImportSheetTest, StoredEventsUpdateTheRowsInPlaceOnceABurst)
{
    show();
    sheet->resize(EventImportSheet::sheetWidth, EventImportSheet::sheetMinimumHeight);
    QList<EventListItem> list;
    for (int i = 0; i < 30; ++i) list.append(offered(QStringLiteral("Fair %1").arg(i)));
    sync.setEvents(list);
    ASSERT_EQ(sheet->phase(), Phase::picking);
    pump();
    QList<QPointer<QAbstractButton>> rows;
    for (QAbstractButton* row : sheet->eventRows()) rows.append(row);
    ASSERT_EQ(rows.size(), 30);
    rows[0]->click();
    rows[3]->click(); // stored below: its tick goes with it
    rows[20]->click();
    rows[12]->setFocus();
    QScrollBar* scroll = sheet->rowsArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 200);
    scroll->setValue(200);
    const int refreshes = sheet->rowRefreshes();
    const int made = sheet->rowsMade();

    // Fairs 3 to 7 are stored one by one, the loop turning between them:
    // the first shows, the others come within a pause longer than the burst.
    auto storeFair = [&](int i) {
        store_(list[i]);
        pump(5);
    };
    storeFair(3);
    ASSERT_TRUE(waitUntil([&] { return sheet->rowRefreshes() == refreshes + 1; }));
    sheet->setStoreRefreshMsec(60'000);
    for (int i = 4; i < 8; ++i) storeFair(i);
    EXPECT_EQ(sheet->rowRefreshes(), refreshes + 1); // held until the pause is over
    EXPECT_EQ(sheet->eventRows().size(), 30);
    sheet->setStoreRefreshMsec(0);
    ASSERT_TRUE(waitUntil([&] { return sheet->rowRefreshes() == refreshes + 2; }));
    pump();

    EXPECT_EQ(sheet->rowsMade() - made, 5); // the five stored rows, nothing else
    const QList<QAbstractButton*> now = sheet->eventRows();
    ASSERT_EQ(now.size(), 30);
    for (int i = 0; i < 30; ++i) {
        const bool stored = i >= 3 && i < 8;
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].isNull(), stored);
        if (!stored) {
            EXPECT_TRUE(now.contains(rows[i].data()));
        }
    }
    for (int i = 25; i < 30; ++i) {
        EXPECT_FALSE(now[i]->isEnabled());
        EXPECT_EQ(now[i]->accessibleName(), list[i - 22].name);
    }
    EXPECT_TRUE(rows[0]->isChecked());
    EXPECT_TRUE(rows[20]->isChecked());
    EXPECT_EQ(sheet->flow().selectedIDs(), (QSet<QUuid>{ list[0].id, list[20].id }));
    EXPECT_EQ(sheet->selectedCountLabel()->text(), QStringLiteral("2 selected"));
    EXPECT_EQ(sheet->focusWidget(), rows[12].data());
    EXPECT_EQ(scroll->value(), 200);

    // Ticking goes on as before, and the stored rows take none.
    rows[1]->click();
    now[27]->click();
    EXPECT_EQ(sheet->selectedCountLabel()->text(), QStringLiteral("3 selected"));
}

// A focused row whose event is stored hands the focus to the row now in its
// place.
TEST_F(EventImportSheetTest, TheFocusOfARowThatGoesPassesToTheNextRow)
{
    show();
    QList<EventListItem> list;
    for (int i = 0; i < 4; ++i) list.append(offered(QStringLiteral("Fair %1").arg(i)));
    sync.setEvents(list);
    QAbstractButton* next = sheet->eventRows()[2];
    sheet->eventRows()[1]->setFocus();
    store_(list[1]);
    ASSERT_TRUE(waitUntil([&] { return !sheet->eventRows().last()->isEnabled(); }));
    EXPECT_EQ(sheet->focusWidget(), next);
}

// How many changes from the iPhone are being stored, while some are.
TEST_F(EventImportSheetTest, SaysHowManyChangesAreBeingStored)
{
    show();
    EXPECT_FALSE(sheet->storingLabel()->isVisible());
    sync.inHand = 1200;
    ASSERT_TRUE(waitUntil([&] { return sheet->storingLabel()->isVisible(); }));
    EXPECT_EQ(sheet->storingLabel()->text(), QStringLiteral("Storing 1,200 changes from the iPhone\u2026"));
    sync.inHand = 0;
    ASSERT_TRUE(waitUntil([&] { return !sheet->storingLabel()->isVisible(); }));
}

} // namespace
