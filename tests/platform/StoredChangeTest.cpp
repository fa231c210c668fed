// A change stored on its own beside an edit still waiting for the automatic
// save: the edit is saved first, and the change is stored whole or taken
// back whole, whichever of the two saves fails, or when the change refuses
// itself part way.
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoredChange.h"
#include "support/EventMadeApart.h"
#include "support/FaultyVfs.h"
#include "support/LoopWait.h"
#include "support/RefusedWrites.h"

#include <QFileInfo>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

struct StoredChangeCase {
    const char* name;
    const char* refusedTable; // nullptr: every write is taken
    bool writingApart;        // an import's rows are being written meanwhile
    bool refusesItself;       // the change renames the event, then refuses
    ChangeOutcome::Ended ended;
    bool ran;         // the change was made at all
    bool editStored;  // the waiting edit is in the store afterwards
    bool eventRenamed;
};

void PrintTo(const StoredChangeCase& c, std::ostream* out) { *out << c.name; }

// A store of one event, Expo, with one contact, Anna, and a context over it.
class StoredChangeStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        {
            auto writer = makeContainer(path(), &error);
            ASSERT_TRUE(writer) << error.toStdString();
            auto* event = new Event(QUuid::createUuid(), QStringLiteral("Expo"), {}, {}, {}, {},
                                    QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
            writer->mainContext()->insert(event);
            Contact::Fields f;
            f.id = annaId;
            f.syncID = QUuid::createUuid();
            f.event = event;
            f.firstName = QStringLiteral("Anna");
            writer->mainContext()->insert(new Contact(f));
            ASSERT_TRUE(writer->mainContext()->save(&error)) << error.toStdString();
        }
        container = makeContainer(path(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        context = container->mainContext();
        context->setAutosaveInterval(0);
    }
    QString path() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }
    // What another connection finds: the event's name and Anna's title.
    QStringList stored() const
    {
        QString error;
        auto other = makeContainer(path(), &error);
        if (!other) return { error };
        QStringList lines;
        for (Event* e : other->mainContext()->fetch<Event>()) lines << e->name();
        for (Contact* c : other->mainContext()->fetch<Contact>()) lines << c->title().value_or(QStringLiteral("-"));
        return lines;
    }

    // Where another connection finds Anna: her event's name and her title.
    QString annaStored() const
    {
        QString error;
        auto other = makeContainer(path(), &error);
        if (!other) return error;
        Contact* anna = other->mainContext()->find<Contact>(annaId);
        if (!anna) return QStringLiteral("no Anna");
        return (anna->event() ? anna->event()->name() : QStringLiteral("no event")) + QLatin1Char('/') +
               anna->title().value_or(QStringLiteral("-"));
    }
    int contactsStored() const
    {
        QString error;
        auto other = makeContainer(path(), &error);
        return other ? other->mainContext()->fetchCount<Contact>() : -1;
    }
    // A new event with count new contacts in it, inserted.
    Event* insertEventWithContacts(int count, const QString& name = QStringLiteral("Fair"))
    {
        auto* event = new Event(QUuid::createUuid(), name, {}, {}, {}, {}, QDateTime::currentDateTimeUtc(),
                                QDateTime::currentDateTimeUtc());
        context->insert(event);
        for (int i = 0; i < count; ++i) {
            Contact::Fields f;
            f.id = QUuid::createUuid();
            f.syncID = QUuid::createUuid();
            f.event = event;
            f.firstName = QStringLiteral("Guest %1").arg(i);
            context->insert(new Contact(f));
        }
        return event;
    }

    QTemporaryDir dir;
    const QUuid annaId = QUuid::createUuid();
    std::unique_ptr<ModelContainer> container;
    ModelContext* context = nullptr;
};

class StoredChangeTest : public StoredChangeStore, public ::testing::WithParamInterface<StoredChangeCase> {};

TEST_P(StoredChangeTest, StoresTheEditBeforeItAndTheChangeWholeOrTakesTheChangeBack)
{
    const StoredChangeCase& c = GetParam();
    Contact* anna = context->find<Contact>(annaId);
    ASSERT_TRUE(anna);
    Event* event = anna->event();
    anna->setTitle(QStringLiteral("CTO")); // the automatic save has not run yet

    std::unique_ptr<BackgroundInsert> writer;
    if (c.writingApart)
        writer = std::make_unique<BackgroundInsert>(context, eventMadeApart(3), BackgroundInsert::Start::Held);
    std::unique_ptr<RefusedWrites> refused;
    if (c.refusedTable) {
        refused = std::make_unique<RefusedWrites>(path(), QString::fromLatin1(c.refusedTable));
        ASSERT_TRUE(refused->isActive());
    }
    bool ran = false;
    const ChangeOutcome outcome = storeChangeNow(*context, [&](QString* error) {
        ran = true;
        event->setName(QStringLiteral("Fair"));
        if (!c.refusesItself) return true;
        *error = QStringLiteral("the change found it should not be made");
        return false;
    });
    EXPECT_EQ(outcome.ended, c.ended) << outcome.error.toStdString();
    EXPECT_EQ(outcome.stored(), outcome.error.isEmpty()) << outcome.error.toStdString();
    // Whatever kept it from the store, the words say why and that nothing was saved.
    if (!outcome.stored()) {
        EXPECT_TRUE(outcome.error.endsWith(QLatin1String("; nothing was saved"))) << outcome.error.toStdString();
    }
    if (c.refusedTable) {
        EXPECT_TRUE(outcome.error.contains(QLatin1String(refusedWriteText()))) << outcome.error.toStdString();
        EXPECT_NE(outcome.code, 0);
    }
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(event->name(), c.eventRenamed ? QStringLiteral("Fair") : QStringLiteral("Expo"));
    // The waiting edit is stored, or still waits; nothing else waits.
    EXPECT_EQ(anna->title(), std::optional<QString>(QStringLiteral("CTO")));
    EXPECT_EQ(context->hasChanges(), !c.editStored);
    if (refused) {
        ASSERT_TRUE(refused->end());
    }
    writer.reset();
    EXPECT_EQ(stored(), (QStringList{ c.eventRenamed ? QStringLiteral("Fair") : QStringLiteral("Expo"),
                                      c.editStored ? QStringLiteral("CTO") : QStringLiteral("-") }));
}

using Ended = ChangeOutcome::Ended;

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredChangeTest,
    ::testing::Values(StoredChangeCase{ "both saved", nullptr, false, false, Ended::Stored, true, true, true },
                      StoredChangeCase{ "the change's save fails", "Event", false, false, Ended::NotSaved, true, true,
                                        false },
                      StoredChangeCase{ "the edit's save fails", "Contact", false, false, Ended::NotSaved, false,
                                        false, false },
                      StoredChangeCase{ "the change refuses itself part way", nullptr, false, true, Ended::Refused,
                                        true, true, false },
                      StoredChangeCase{ "rows are being written apart", nullptr, true, false, Ended::NotSaved, false,
                                        false, false }));

// Another program takes a table away for a moment: reads of it fail
// meanwhile ("no such table"), and it is back as it was.
class TableAway {
public:
    TableAway(const QString& path, const char* table) : table_(table)
    {
        if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK) return;
        sqlite3_busy_timeout(db_, 5000);
        away_ = exec(QStringLiteral(R"(ALTER TABLE "%1" RENAME TO "%1Away")").arg(table_));
    }
    ~TableAway()
    {
        if (away_) exec(QStringLiteral(R"(ALTER TABLE "%1Away" RENAME TO "%1")").arg(table_));
        sqlite3_close(db_);
    }
    TableAway(const TableAway&) = delete;
    TableAway& operator=(const TableAway&) = delete;
    bool isAway() const { return away_; }

private:
    bool exec(const QString& sql) { return sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    QString table_;
    sqlite3* db_ = nullptr;
    bool away_ = false;
};

// How a change that inserts records comes to be refused.
struct RefusedInserts {
    const char* name;
    ChangeOutcome::Ended ended;
    const char* words; // in the outcome's sentence, before "; nothing was saved"
};

void PrintTo(const RefusedInserts& c, std::ostream* out) { *out << c.name; }

std::string refusedInsertsName(size_t index)
{
    static const char* const names[] = { "RefusesItself", "SaveFails", "ReadFails" };
    return names[index];
}

class ChangeTakenBack : public StoredChangeStore, public ::testing::WithParamInterface<RefusedInserts> {};

// Each time a change that made a new event of some hundred contacts is
// refused, the records it made leave memory: asked four times, the context
// holds what it held before, and the change stored at last is stored once.
TEST_P(ChangeTakenBack, LeavesNoRecordItMadeInMemory)
{
    const RefusedInserts& c = GetParam();
    const QString how = QString::fromLatin1(c.name);
    Contact* anna = context->find<Contact>(annaId);
    ASSERT_TRUE(anna);
    const qint64 before = context->objectCount();
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        std::unique_ptr<RefusedWrites> refused;
        if (how == QLatin1String("its save fails")) refused = std::make_unique<RefusedWrites>(path(), QStringLiteral("Contact"));
        const ChangeOutcome outcome = storeChangeNow(*context, [&](QString* error) {
            insertEventWithContacts(300);
            if (how == QLatin1String("it refuses itself")) {
                *error = QStringLiteral("the event is closed");
                return false;
            }
            if (how == QLatin1String("a read fails as it is made")) {
                const TableAway away(path(), "Contact");
                EXPECT_TRUE(away.isAway());
                QString unread;
                context->fetchCount<Contact>(FetchDescriptor<Contact>{ {}, {}, std::nullopt, Contact::firstNameKey == QStringLiteral("Anna") }, &unread);
                EXPECT_FALSE(unread.isEmpty());
            }
            return true;
        });
        EXPECT_EQ(outcome.ended, c.ended);
        EXPECT_TRUE(outcome.error.contains(QLatin1String(c.words))) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.endsWith(QLatin1String("; nothing was saved"))) << outcome.error.toStdString();
        EXPECT_FALSE(context->hasChanges());
        EXPECT_TRUE(waitUntil([&] { return context->objectCount() == before; })) << context->objectCount() - before
                                                                                  << " objects more";
    }
    // What is still held is as it was, and the change is stored whole once asked again.
    EXPECT_EQ(anna->firstName(), QStringLiteral("Anna"));
    const ChangeOutcome stored = storeChangeNow(*context, [&](QString*) {
        insertEventWithContacts(300);
        return true;
    });
    ASSERT_TRUE(stored.stored()) << stored.error.toStdString();
    EXPECT_EQ(contactsStored(), 301);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ChangeTakenBack,
    ::testing::Values(RefusedInserts{ "it refuses itself", ChangeOutcome::Ended::Refused, "The event is closed" },
                      RefusedInserts{ "its save fails", ChangeOutcome::Ended::NotSaved, refusedWriteText() },
                      RefusedInserts{ "a read fails as it is made", ChangeOutcome::Ended::NotSaved,
                                      "The store could not be read (no such table" }),
    [](const ::testing::TestParamInfo<RefusedInserts>& info) { return refusedInsertsName(info.index); });

// A record the refused change made that something still holds stays, valid
// and deleted: one that an observer watches, and the one it points at. The
// others go.
TEST_F(StoredChangeStore, ARecordTheRefusedChangeMadeStaysWhileItIsHeld)
{
    const qint64 before = context->objectCount();
    Contact* held = nullptr;
    int heard = 0;
    const ChangeOutcome outcome = storeChangeNow(*context, [&](QString* error) {
        Event* fair = insertEventWithContacts(20);
        held = static_cast<Contact*>(fair->contacts().at(3));
        held->addObserver([&heard](Record*, int) { ++heard; });
        *error = QStringLiteral("the event is closed");
        return false;
    });
    ASSERT_TRUE(outcome.refused());
    EXPECT_TRUE(waitUntil([&] { return context->objectCount() == before + 2; })) << context->objectCount() - before;
    spinFor(50);
    EXPECT_EQ(context->objectCount(), before + 2);
    EXPECT_TRUE(held->isDeleted());
    EXPECT_EQ(held->firstName(), QStringLiteral("Guest 3"));
    ASSERT_TRUE(held->event());
    EXPECT_TRUE(held->event()->isDeleted());
    EXPECT_EQ(held->event()->name(), QStringLiteral("Fair"));
    EXPECT_GT(heard, 0);
    EXPECT_EQ(contactsStored(), 1);
}

// What a held record reaches through a chain of links stays too, not only
// what it points at itself: a note the refused change made, watched, points
// at its contact, which points at its event; all three stay, and the note
// reads its contact's event through them.
TEST_F(StoredChangeStore, WhatAHeldRecordReachesThroughAChainStaysWithIt)
{
    const qint64 before = context->objectCount();
    ContactNote* held = nullptr;
    const ChangeOutcome outcome = storeChangeNow(*context, [&](QString* error) {
        Event* fair = insertEventWithContacts(20);
        auto* guest = static_cast<Contact*>(fair->contacts().at(3));
        held = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), guest, QDateTime::currentDateTimeUtc(),
                               QDateTime::currentDateTimeUtc(), ContactNote::NoteType::text, QStringLiteral("Met at the stand"));
        context->insert(held);
        held->addObserver([](Record*, int) {});
        *error = QStringLiteral("the event is closed");
        return false;
    });
    ASSERT_TRUE(outcome.refused());
    // The other contacts go; the note, its contact and that contact's event stay.
    ASSERT_TRUE(waitUntil([&] { return context->objectCount() <= before + 3; })) << context->objectCount() - before;
    EXPECT_EQ(context->objectCount(), before + 3);
    ASSERT_TRUE(held->contact());
    ASSERT_TRUE(held->contact()->event());
    EXPECT_EQ(held->contact()->event()->name(), QStringLiteral("Fair"));
    EXPECT_TRUE(held->contact()->event()->isDeleted());
    EXPECT_EQ(held->contact()->firstName(), QStringLiteral("Guest 3"));
}

// The records a refused change read from the store (an event's contacts it
// went through) leave memory with it, unless something holds them once it
// is over: a look-up that returned one since, or the event's list read again
// (whoever read it may hold its members). What is held reads as stored.
struct ReadForTheChange {
    const char* name;
    // After the refusal, before the event loop turns; what it holds is returned.
    QList<Contact*> (*holds)(ModelContext& context, Event* fair, const QUuid& guest);
    int held; // objects kept beyond those before the change
};

const ReadForTheChange readForTheChange[] = {
    { "nothing", [](ModelContext&, Event*, const QUuid&) { return QList<Contact*>{}; }, 0 },
    { "a look-up of one",
      [](ModelContext& context, Event*, const QUuid& guest) { return QList<Contact*>{ context.find<Contact>(guest) }; }, 1 },
    { "the event's list read again", [](ModelContext&, Event* fair, const QUuid&) { return fair->contacts(); }, 200 },
};

TEST_F(StoredChangeStore, TheRecordsARefusedChangeReadLeaveMemoryUnlessHeld)
{
    QString error;
    QUuid guest;
    {
        const ChangeOutcome made = storeChangeNow(*context, [&](QString*) {
            guest = static_cast<Contact*>(insertEventWithContacts(200)->contacts().at(7))->id();
            return true;
        });
        ASSERT_TRUE(made.stored()) << made.error.toStdString();
    }
    for (const ReadForTheChange& c : readForTheChange) {
        SCOPED_TRACE(c.name);
        // A context that has read nothing of Fair's contacts yet.
        container.reset();
        container = makeContainer(path(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        context = container->mainContext();
        context->setAutosaveInterval(0);
        const QList<Event*> fairs = context->fetch<Event>(
            FetchDescriptor<Event>{ {}, {}, std::nullopt, Event::nameKey == QStringLiteral("Fair") }, &error);
        ASSERT_EQ(fairs.size(), 1) << error.toStdString();
        Event* fair = fairs.first();
        const qint64 before = context->objectCount();
        const ChangeOutcome outcome = storeChangeNow(*context, [&](QString* why) {
            for (Contact* guestContact : fair->contacts()) guestContact->setTitle(QStringLiteral("Guest"));
            *why = QStringLiteral("the event is closed");
            return false;
        });
        ASSERT_TRUE(outcome.refused());
        EXPECT_EQ(context->objectCount(), before + 200); // until the event loop turns
        const QList<Contact*> held = c.holds(*context, fair, guest);
        EXPECT_TRUE(waitUntil([&] { return context->objectCount() == before + c.held; }))
            << context->objectCount() - before << " objects more";
        spinFor(20);
        EXPECT_EQ(context->objectCount(), before + c.held);
        for (Contact* h : held) {
            EXPECT_FALSE(h->isDeleted());
            EXPECT_EQ(h->title(), std::nullopt);
            EXPECT_EQ(h->event(), fair);
        }
        // Read again, Fair's contacts are all there, as stored.
        const QList<Contact*> again = fair->contacts();
        ASSERT_EQ(again.size(), 200);
        EXPECT_EQ(again.at(7)->id(), guest);
        EXPECT_EQ(again.at(7)->title(), std::nullopt);
        EXPECT_FALSE(context->hasChanges());
    }
}

// A move refused is taken back whole, whichever end it was made through (the
// contact's own, or a list of an event): a later save of another edit of the
// contact stores it where it was.
struct RefusedMove {
    const char* name;
    void (*move)(Event* expo, Event* fair, Contact* anna);
};

const RefusedMove refusedMoves[] = {
    { "its own end", [](Event*, Event* fair, Contact* anna) { anna->setEvent(fair); } },
    { "appended to the other event's list",
      [](Event*, Event* fair, Contact* anna) { fair->appendRelated(Event::P_contacts, anna); } },
    { "the other event's list set", [](Event*, Event* fair, Contact* anna) { fair->setContacts({ anna }); } },
    { "taken out of its event's list",
      [](Event* expo, Event*, Contact* anna) { expo->removeRelated(Event::P_contacts, anna); } },
};

TEST_F(StoredChangeStore, AMoveRefusedIsTakenBackWholeWhicheverEndItWasMadeThrough)
{
    Contact* anna = context->find<Contact>(annaId);
    ASSERT_TRUE(anna);
    Event* expo = anna->event();
    ASSERT_TRUE(expo);
    ASSERT_TRUE(storeChangeNow(*context, [&](QString*) {
                    insertEventWithContacts(0);
                    return true;
                }).stored());
    QString error;
    const QList<Event*> fairs = context->fetch<Event>(
        FetchDescriptor<Event>{ {}, {}, std::nullopt, Event::nameKey == QStringLiteral("Fair") }, &error);
    ASSERT_EQ(fairs.size(), 1) << error.toStdString();
    Event* fair = fairs.first();
    int title = 0;
    for (const RefusedMove& m : refusedMoves) {
        SCOPED_TRACE(m.name);
        // The lists are read before the move, as a view showing them has.
        EXPECT_EQ(expo->contacts().size(), 1);
        EXPECT_EQ(fair->contacts().size(), 0);
        const ChangeOutcome outcome = storeChangeNow(*context, [&](QString* why) {
            m.move(expo, fair, anna);
            *why = QStringLiteral("the move is not allowed");
            return false;
        });
        ASSERT_TRUE(outcome.refused());
        EXPECT_EQ(anna->event(), expo);
        EXPECT_FALSE(context->hasChanges());
        // Typing in another of her values is saved by the automatic save.
        const QString typed = QStringLiteral("Title %1").arg(++title);
        anna->setTitle(typed);
        ASSERT_TRUE(context->save(&error)) << error.toStdString();
        EXPECT_EQ(annaStored(), QStringLiteral("Expo/") + typed);
        EXPECT_EQ(expo->contacts().size(), 1);
        EXPECT_EQ(fair->contacts().size(), 0);
    }
}

// Taking a change back reads nothing: with every read of the store failing,
// the records are put back as stored (the changed one, the deleted one, the
// new one gone), and a later save stores none of the change.
TEST(ChangeTakenBackUnread, ARollbackWhileEveryReadFailsPutsEverythingBackWithoutAReading)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Unread.store"));
    const QUuid annaId = QUuid::createUuid();
    const QUuid benId = QUuid::createUuid();
    QString error;
    {
        auto writer = makeContainer(path, &error);
        ASSERT_TRUE(writer) << error.toStdString();
        auto* event = new Event(QUuid::createUuid(), QStringLiteral("Expo"), {}, {}, {}, {},
                                QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
        writer->mainContext()->insert(event);
        for (const auto& [id, name] : { std::pair{ annaId, "Anna" }, std::pair{ benId, "Ben" } }) {
            Contact::Fields f;
            f.id = id;
            f.syncID = QUuid::createUuid();
            f.event = event;
            f.firstName = QString::fromLatin1(name);
            f.title = QStringLiteral("CEO");
            writer->mainContext()->insert(new Contact(f));
        }
        ASSERT_TRUE(writer->mainContext()->save(&error)) << error.toStdString();
    }
    FaultyVfs faults;
    auto container = makeContainer(path, &error);
    ASSERT_TRUE(container) << error.toStdString();
    ModelContext* ctx = container->mainContext();
    ctx->setAutosaveInterval(0);
    Contact* anna = ctx->find<Contact>(annaId);
    Contact* ben = ctx->find<Contact>(benId);
    ASSERT_TRUE(anna && ben);
    Event* expo = anna->event();
    ASSERT_TRUE(expo);
    EXPECT_EQ(expo->contacts().size(), 2);

    anna->setTitle(QStringLiteral("CTO"));
    expo->setName(QStringLiteral("Fair"));
    ASSERT_TRUE(ctx->remove(ben, &error)) << error.toStdString();
    Contact::Fields f;
    f.id = QUuid::createUuid();
    f.syncID = QUuid::createUuid();
    f.event = expo;
    f.firstName = QStringLiteral("Cleo");
    auto* cleo = ctx->insertNew(std::make_unique<Contact>(f));

    const quint64 failedBefore = ctx->failedReads();
    faults.arm(FaultyVfs::Kind::Read, 1, QFileInfo(path).absoluteFilePath().toStdString(), FaultyVfs::Mode::Lasting);
    ctx->rollback();
    EXPECT_EQ(faults.count(FaultyVfs::Kind::Read), 0) << "the rollback read the store";
    EXPECT_EQ(ctx->failedReads(), failedBefore);
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(anna->title(), std::optional<QString>(QStringLiteral("CEO")));
    EXPECT_EQ(expo->name(), QStringLiteral("Expo"));
    EXPECT_FALSE(ben->isDeleted());
    EXPECT_TRUE(cleo->isDeleted());
    faults.disarm();

    // Another edit later: only it is stored.
    anna->setFirstName(QStringLiteral("Anne"));
    ASSERT_TRUE(ctx->save(&error)) << error.toStdString();
    container.reset();
    auto other = makeContainer(path, &error);
    ASSERT_TRUE(other) << error.toStdString();
    QStringList stored;
    for (Contact* c : other->mainContext()->fetch<Contact>(FetchDescriptor<Contact>{ {}, { SortDescriptor<Contact>::by(Contact::firstNameKey) } }))
        stored << c->firstName() + QLatin1Char('/') + c->title().value_or(QStringLiteral("-")) + QLatin1Char('/') +
                      (c->event() ? c->event()->name() : QStringLiteral("-"));
    EXPECT_EQ(stored, (QStringList{ QStringLiteral("Anne/CEO/Expo"), QStringLiteral("Ben/CEO/Expo") }));
}

} // namespace
