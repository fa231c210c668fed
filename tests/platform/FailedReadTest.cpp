// A read of the store that SQLite fails part way (a damaged page met after
// the first rows) ends with an error for its caller, never with the rows,
// counts or values read so far; each failed read is counted and told. What
// a failed read left unknown is not kept: a list, or the largest key that new
// records follow, is read again once the store reads.
#include "FailedReadStores.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContext.h"
#include "platform/store/RecordIndex.h"
#include "platform/store/StoredChange.h"
#include "support/LoopWait.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// One store written for the whole suite, copied for each test before it is damaged.
struct FailedReadsOfAStore : ::testing::Test {
    static constexpr int contactCount = 2000;
    static inline QTemporaryDir* pristineDir = nullptr;
    static inline QUuid longSummary;

    static QString pristine() { return pristineDir->filePath(QStringLiteral("QuillmereMac.store")); }
    static void SetUpTestSuite()
    {
        pristineDir = new QTemporaryDir;
        QString error;
        longSummary = test::writeStoreWithLongSummary(pristine(), contactCount, &error);
        ASSERT_FALSE(longSummary.isNull()) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete pristineDir;
        pristineDir = nullptr;
    }

    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container;
    ModelContext* context = nullptr;
    QString store() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }

    // Copies the store, damages it as damage does, and opens it.
    void open(const std::function<qint64(const QString&)>& damage)
    {
        ASSERT_TRUE(QFile::copy(pristine(), store()));
        ASSERT_GT(damage(store()), 2);
        QString error;
        container = makeContainer(store(), &error);
        ASSERT_TRUE(container) << error.toStdString(); // opening reads none of the damaged page
        context = container->mainContext();
        context->setAutosaveInterval(0);
    }
};

TEST_F(FailedReadsOfAStore, QuestionsThatMeetADamagedLeafAnswerTheErrorNotTheRowsBeforeIt)
{
    open([](const QString& path) { return test::damageMiddleLeafOf(path, Contact::entity().name); });
    const QList<Event*> events = context->fetch<Event>();
    ASSERT_EQ(events.size(), 1);
    Event* event = events.first();

    struct Question {
        const char* name;
        // The size of the answer: rows, records or a count.
        qint64 (*ask)(ModelContext* context, Event* event, QString* error);
    };
    const Question questions[] = {
        { "every contact", [](ModelContext* c, Event*, QString* e) { return qint64(c->fetch<Contact>({}, e).size()); } },
        { "the event's contacts, in SQL",
          [](ModelContext* c, Event* ev, QString* e) {
              FetchDescriptor<Contact> d;
              d.where = Contact::eventKey == ev;
              return qint64(c->fetch(d, e).size());
          } },
        { "contacts sorted by last name, first 50",
          [](ModelContext* c, Event*, QString* e) {
              FetchDescriptor<Contact> d;
              d.sortBy.push_back(SortDescriptor<Contact>::by(Contact::lastNameKey));
              d.fetchLimit = 50;
              return qint64(c->fetch(d, e).size());
          } },
        { "contacts a closure picks",
          [](ModelContext* c, Event*, QString* e) {
              FetchDescriptor<Contact> d;
              d.predicate = [](const Contact* contact) { return !contact->firstName().isEmpty(); };
              return qint64(c->fetch(d, e).size());
          } },
        { "a count over the rows (not an index)",
          [](ModelContext* c, Event*, QString* e) {
              FetchDescriptor<Contact> d;
              d.where = Contact::lastNameKey == QStringLiteral("Example");
              return qint64(c->fetchCount(d, e));
          } },
        { "a count per event of what the rows hold",
          [](ModelContext* c, Event* ev, QString* e) {
              Aggregates<Contact> figures;
              const auto all = figures.count(Contact::lastNameKey == QStringLiteral("Example"));
              return c->aggregate<Contact>(Predicate<Contact>(), Contact::eventKey, figures, e).count(ev->persistentID(), all);
          } },
        { "a projection",
          [](ModelContext* c, Event*, QString* e) {
              Projection<Contact> columns;
              columns.add(Contact::emailKey);
              return qint64(c->projectRows(FetchDescriptor<Contact>{}, columns, e).size());
          } },
        { "a projection by key",
          [](ModelContext* c, Event*, QString* e) {
              Projection<Contact> columns;
              columns.add(Contact::emailKey);
              std::vector<qint64> keys(contactCount + 1);
              std::iota(keys.begin(), keys.end(), qint64(1));
              qint64 rows = 0;
              if (!c->projectKeys<Contact>(keys, columns, [&](const ProjectedRow&) { ++rows; }, e)) return qint64(0);
              return rows;
          } },
    };
    QStringList told;
    QObject::connect(context, &ModelContext::readFailed, [&](const QString& error) { told << error; });
    for (const Question& q : questions) {
        SCOPED_TRACE(q.name);
        const quint64 failedBefore = context->failedReads();
        const int toldBefore = int(told.size());
        QString error;
        EXPECT_EQ(q.ask(context, event, &error), 0);
        EXPECT_TRUE(error.contains(QLatin1String("malformed"))) << error.toStdString();
        EXPECT_GT(context->failedReads(), failedBefore);
        EXPECT_TRUE(context->lastReadError().contains(QLatin1String("malformed")));
        ASSERT_GT(told.size(), toldBefore);
        EXPECT_EQ(told.last(), context->lastReadError());
    }
    EXPECT_TRUE(context->isStoreDamaged());
}

TEST_F(FailedReadsOfAStore, AValueReadLaterFromADamagedPageIsAFailedReadNotAStoredNone)
{
    open([](const QString& path) { return test::damageMiddleOverflowOf(path, Contact::entity().name); });
    QString error;
    Contact* contact = context->find<Contact>(longSummary, &error);
    ASSERT_TRUE(contact) << error.toStdString(); // its key columns read well
    ASSERT_EQ(context->failedReads(), 0u);

    // Its values cannot be read: they answer none for now, the read says
    // why, and they are not taken to be none (they are read again when next
    // asked for, and a save would not write them as none).
    EXPECT_FALSE(contact->aiSummary().has_value());
    EXPECT_EQ(context->failedReads(), 1u);
    EXPECT_TRUE(context->lastReadError().contains(QLatin1String("malformed"))) << context->lastReadError().toStdString();
    EXPECT_FALSE(contact->holdsValue(Contact::P_aiSummary));
    EXPECT_FALSE(contact->holdsValue(Contact::P_firstName));
    EXPECT_TRUE(contact->firstName().isEmpty());
    EXPECT_EQ(context->failedReads(), 2u);
}

} // namespace

namespace {

// A small store (one contact with three notes) whose reads fail for a while
// and then read again: another connection takes a table away and gives it
// back, as another program might. Nothing of the store is damaged.
struct ReadsThatFailForAWhile : ::testing::Test {
    static constexpr int storedNotes = 3;
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container;
    ModelContext* context = nullptr;
    QUuid contactId;
    QStringList told;

    QString store() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }
    void SetUp() override
    {
        const QString written = test::writeStoreWithContacts(store(), 1);
        ASSERT_TRUE(written.isEmpty()) << written.toStdString();
        {
            QString error;
            std::unique_ptr<ModelContainer> writer = makeContainer(store(), &error);
            ASSERT_TRUE(writer) << error.toStdString();
            ModelContext* c = writer->mainContext();
            const QList<Contact*> contacts = c->fetch<Contact>({}, &error);
            ASSERT_EQ(contacts.size(), 1);
            contactId = contacts.first()->id();
            for (int i = 0; i < storedNotes; ++i) newNote(contacts.first(), QStringLiteral("Stored %1").arg(i));
            ASSERT_TRUE(c->save(&error)) << error.toStdString();
        }
        // Opened again: nothing of the notes is read yet.
        QString error;
        container = makeContainer(store(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        context = container->mainContext();
        context->setAutosaveInterval(0);
        QObject::connect(context, &ModelContext::readFailed, [this](const QString& e) { told << e; });
    }

    static ContactNote* newNote(Contact* contact, const QString& text)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return new ContactNote(QUuid::createUuid(), QUuid::createUuid(), contact, now, now, ContactNote::NoteType::text,
                               text);
    }
    void takeAway(const QString& table) const
    {
        ASSERT_TRUE(test::execOnAnotherConnection(
            store(), QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(table).toUtf8()));
    }
    void giveBack(const QString& table) const
    {
        ASSERT_TRUE(test::execOnAnotherConnection(
            store(), QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(table).toUtf8()));
    }
    QStringList noteTexts(Contact* contact) const
    {
        QStringList texts;
        for (ContactNote* n : contact->notes()) texts << n->textContent().value_or(QString());
        return texts;
    }
};

TEST_F(ReadsThatFailForAWhile, AListWhoseReadFailedIsReadWholeNextTime)
{
    Contact* contact = context->find<Contact>(contactId);
    ASSERT_TRUE(contact);
    newNote(contact, QStringLiteral("Unsaved")); // joins the context with the contact
    const QString notes = ContactNote::entity().name;
    takeAway(notes);

    // For now the list holds what is known without the store, the unsaved
    // note; the failure is counted and told.
    EXPECT_EQ(noteTexts(contact), QStringList{ QStringLiteral("Unsaved") });
    EXPECT_EQ(context->failedReads(), 1u);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.last().contains(QLatin1String("no such table"))) << told.last().toStdString();
    // It is not kept: asked again, it is read again (and fails again).
    EXPECT_EQ(noteTexts(contact).size(), 1);
    EXPECT_EQ(context->failedReads(), 2u);

    // Once the store reads, the list is whole: the stored notes and the
    // unsaved one, each once, in key order; nothing more failed.
    giveBack(notes);
    const QStringList whole{ QStringLiteral("Stored 0"), QStringLiteral("Stored 1"), QStringLiteral("Stored 2"),
                             QStringLiteral("Unsaved") };
    EXPECT_EQ(noteTexts(contact), whole);
    EXPECT_EQ(context->failedReads(), 2u);
    QString error;
    ASSERT_TRUE(context->save(&error)) << error.toStdString();
    EXPECT_EQ(noteTexts(contact), whole);
    EXPECT_EQ(context->failedReads(), 2u);
}

TEST_F(ReadsThatFailForAWhile, NewRecordsWhoseKeysCannotBeReadWaitForASaveThatCanReadThem)
{
    // A new event while the events' largest key cannot be read; the stored
    // contact moves into it, and a new contact and a new note join it.
    Contact* contact = context->find<Contact>(contactId);
    ASSERT_TRUE(contact);
    const QUuid oldEventId = contact->event()->id();
    const QStringList storedTexts{ QStringLiteral("Stored 0"), QStringLiteral("Stored 1"), QStringLiteral("Stored 2") };
    ASSERT_EQ(noteTexts(contact), storedTexts);
    const QString events = Event::entity().name;
    const QString notes = ContactNote::entity().name;
    // An index of the contacts' events by key, as the search and the
    // dashboards keep one.
    QMap<QString, qint64> eventKeyOf;
    RecordIndexOf index(context, Contact::entity(), { Contact::P_firstName, Contact::P_event },
                        { [&] { eventKeyOf.clear(); },
                          [&](const ProjectedRow& row) { eventKeyOf[row.text(0)] = row.relatedKey(1); },
                          [](qint64) {} });
    ASSERT_TRUE(index.update());
    takeAway(events);
    takeAway(notes);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto* event = new Event(QUuid::createUuid(), QStringLiteral("New Show"), std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, now, now);
    context->insert(event);
    contact->setEvent(event);
    Contact::Fields f;
    f.id = QUuid::createUuid();
    f.syncID = QUuid::createUuid();
    f.event = event;
    f.firstName = QStringLiteral("Newcomer");
    context->insert(new Contact(f));
    newNote(contact, QStringLiteral("Unsaved"));

    // They are the context's, pending, with temporary keys that no stored
    // row has; each failed read is counted and told.
    EXPECT_FALSE(event->isDeleted());
    EXPECT_LT(event->persistentID(), 0);
    EXPECT_EQ(contact->event(), event);
    EXPECT_EQ(event->contacts().size(), 2);
    EXPECT_EQ(noteTexts(contact), storedTexts + QStringList{ QStringLiteral("Unsaved") });
    EXPECT_EQ(context->failedReads(), 2u);
    index.update();
    EXPECT_EQ(eventKeyOf.value(QStringLiteral("Newcomer")), event->persistentID());
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told.last().contains(QLatin1String("no such table"))) << told.last().toStdString();

    // Every save while the keys cannot be read fails with the read's error
    // and writes nothing: the contact is not stored without an event.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString error;
        EXPECT_FALSE(context->save(&error));
        EXPECT_TRUE(error.contains(QLatin1String("no such table"))) << error.toStdString();
        EXPECT_TRUE(context->hasChanges());
    }
    {
        QStringList stored;
        ASSERT_TRUE(test::readOnAnotherConnection(
            store(), "SELECT e.id FROM \"Contact\" c LEFT JOIN \"EventAway\" e ON e.Z_PK = c.event", stored));
        EXPECT_EQ(stored, QStringList{ uuidText(oldEventId) });
    }

    // Once the store reads, the save stores them all, with the keys after
    // the stored ones, and the links whole.
    giveBack(events);
    giveBack(notes);
    QString error;
    ASSERT_TRUE(context->save(&error)) << error.toStdString();
    EXPECT_EQ(event->persistentID(), 2);
    index.update();
    EXPECT_EQ(eventKeyOf, (QMap<QString, qint64>{ { QStringLiteral("Person 0"), 2 }, { QStringLiteral("Newcomer"), 2 } }));
    container.reset();
    QStringList links, texts;
    test::ClosedStoreReader reader(store());
    ASSERT_TRUE(reader.column("SELECT c.firstName || ' in ' || ifnull(e.name, 'none') FROM \"Contact\" c"
                              " LEFT JOIN \"Event\" e ON e.Z_PK = c.event ORDER BY c.Z_PK", links));
    EXPECT_EQ(links, (QStringList{ QStringLiteral("Person 0 in New Show"), QStringLiteral("Newcomer in New Show") }));
    ASSERT_TRUE(reader.column("SELECT n.textContent FROM \"ContactNote\" n JOIN \"Contact\" c ON c.Z_PK = n.contact"
                              " ORDER BY n.Z_PK", texts));
    EXPECT_EQ(texts, storedTexts + QStringList{ QStringLiteral("Unsaved") });
}

TEST_F(ReadsThatFailForAWhile, AToOneEndWhoseTargetCannotBeReadKeepsItsStoredLink)
{
    Contact* contact = context->find<Contact>(contactId);
    ASSERT_TRUE(contact);
    const QString events = Event::entity().name;
    takeAway(events);
    // No answer is no event: the end answers none for now and keeps the key.
    EXPECT_EQ(contact->event(), nullptr);
    EXPECT_EQ(context->failedReads(), 1u);
    contact->setFirstName(QStringLiteral("Renamed"));
    QString error;
    ASSERT_TRUE(context->save(&error)) << error.toStdString();
    giveBack(events);
    ASSERT_TRUE(contact->event());
    EXPECT_EQ(contact->event()->name(), QStringLiteral("Trade Show"));
    container.reset();
    QStringList links;
    ASSERT_TRUE(test::ClosedStoreReader(store()).column(
        "SELECT c.firstName || ' in ' || ifnull(e.name, 'none') FROM \"Contact\" c LEFT JOIN \"Event\" e ON e.Z_PK = c.event",
        links));
    EXPECT_EQ(links, QStringList{ QStringLiteral("Renamed in Trade Show") });
}

// An index of the contacts' names (as the search keeps its texts), of all
// of them or of those with the stored last name: a contact renamed while its
// other values cannot be read is neither put with a last name of none nor
// taken out; it is read again as the context retries, once the store reads.
TEST_F(ReadsThatFailForAWhile, AnIndexedRowWhoseReadFailedIsReadAgainNotKeptAsNone)
{
    context->setRetryIntervals(20, 80);
    struct Case {
        const char* name;
        bool whereOnLastName;
    };
    const Case cases[] = { { "every contact", false }, { "contacts with the stored last name", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<qint64, QString> names;
        PredicateRef where;
        if (c.whereOnLastName) where = (Contact::lastNameKey == QStringLiteral("Example")).node();
        RecordIndexOf index(context, Contact::entity(), { Contact::P_firstName, Contact::P_lastName },
                            { [&] { names.clear(); },
                              [&](const ProjectedRow& row) { names[row.key()] = row.text(0) + u'|' + row.text(1); },
                              [&](qint64 key) { names.remove(key); } },
                            where);
        ASSERT_TRUE(index.update());
        Contact* contact = context->find<Contact>(contactId);
        ASSERT_TRUE(contact);
        const qint64 key = contact->persistentID();
        ASSERT_EQ(names.value(key), QStringLiteral("Person 0|Example"));
        context->dropUnusedValues();
        context->dropUnusedValues(); // nothing of the contact is held now

        const QString contacts = Contact::entity().name;
        takeAway(contacts);
        contact->setFirstName(QStringLiteral("Ada"));
        QString error;
        index.update(&error);
        EXPECT_TRUE(error.contains(QLatin1String("no such table"))) << error.toStdString();
        EXPECT_EQ(names.value(key), QStringLiteral("Person 0|Example"));
        EXPECT_FALSE(index.isCurrent());

        // Read again by the context's retries once the store reads.
        giveBack(contacts);
        EXPECT_TRUE(test::waitUntil([&] { return index.isCurrent(); }));
        EXPECT_EQ(names.value(key), QStringLiteral("Ada|Example"));
        ASSERT_TRUE(context->save(&error)) << error.toStdString();
        EXPECT_FALSE(index.update());
        EXPECT_EQ(names.value(key), QStringLiteral("Ada|Example"));

        contact->setFirstName(QStringLiteral("Person 0"));
        ASSERT_TRUE(context->save(&error)) << error.toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return !context->isRetrying(); }));
    }
}

TEST_F(ReadsThatFailForAWhile, ADeleteWhoseCascadeCannotBeReadIsRefusedWhole)
{
    struct Case {
        const char* name;
        QString away;   // the table that cannot be read
        bool wholeEvent; // the event is deleted, else the contact
    };
    const Case cases[] = {
        { "a contact whose notes cannot be read", ContactNote::entity().name, false },
        { "an event whose contacts' notes cannot be read", ContactNote::entity().name, true },
        { "an event whose contacts cannot be read", Contact::entity().name, true },
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!std::exchange(first, false)) SetUp(); // a store of its own for each case
        Contact* contact = context->find<Contact>(contactId);
        ASSERT_TRUE(contact);
        Event* event = contact->event();
        ASSERT_TRUE(event);
        Record* doomed = c.wholeEvent ? static_cast<Record*>(event) : static_cast<Record*>(contact);
        takeAway(c.away);
        QString error;
        EXPECT_FALSE(context->remove(doomed, &error));
        EXPECT_TRUE(error.contains(QLatin1String("no such table"))) << error.toStdString();
        EXPECT_FALSE(doomed->isDeleted());
        EXPECT_FALSE(context->hasChanges());
        giveBack(c.away);
        EXPECT_EQ(noteTexts(contact).size(), storedNotes);

        // Once the store reads, the delete takes everything it reaches.
        ASSERT_TRUE(context->remove(doomed, &error)) << error.toStdString();
        ASSERT_TRUE(context->save(&error)) << error.toStdString();
        container.reset();
        QStringList left;
        ASSERT_TRUE(test::ClosedStoreReader(store()).column(
            "SELECT (SELECT count(*) FROM \"Event\") || ' ' || (SELECT count(*) FROM \"Contact\") || ' ' ||"
            " (SELECT count(*) FROM \"ContactNote\")", left));
        EXPECT_EQ(left, QStringList{ c.wholeEvent ? QStringLiteral("0 0 0") : QStringLiteral("1 0 0") });
        for (const char* suffix : { "", "-wal", "-shm" }) QFile::remove(store() + QLatin1String(suffix));
        told.clear();
    }
}

TEST_F(ReadsThatFailForAWhile, AWriterApartWhoseKeysCannotBeReadFailsWithTheReadsError)
{
    // A contact written apart with two notes of its own.
    auto apart = [] {
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.syncID = QUuid::createUuid();
        f.firstName = QStringLiteral("Apart");
        auto* contact = new Contact(f);
        newNote(contact, QStringLiteral("Apart 1"));
        newNote(contact, QStringLiteral("Apart 2"));
        return contact;
    };
    const QString notes = ContactNote::entity().name;
    takeAway(notes);
    {
        BackgroundInsert writer(context, apart());
        QString error;
        EXPECT_EQ(writer.finish(&error), BackgroundInsert::Outcome::Failed);
        EXPECT_TRUE(error.contains(QLatin1String("no such table"))) << error.toStdString();
        EXPECT_NE(writer.errorCode(), 0);
        EXPECT_EQ(context->failedReads(), 1u);
        EXPECT_EQ(told.size(), 1);
    }

    // Once the store reads, the next writer's keys follow the stored ones.
    giveBack(notes);
    BackgroundInsert writer(context, apart());
    QString error;
    EXPECT_EQ(writer.finish(&error), BackgroundInsert::Outcome::Stored) << error.toStdString();
    Contact* written = context->record<Contact>(writer.rootKey());
    ASSERT_TRUE(written);
    EXPECT_EQ(noteTexts(written), (QStringList{ QStringLiteral("Apart 1"), QStringLiteral("Apart 2") }));
    EXPECT_EQ(context->fetchCount<ContactNote>(), storedNotes + 2);
    EXPECT_EQ(context->failedReads(), 1u);
}


// What another connection finds of the one contact: its title, its event and
// how many notes it has.
QStringList storedContact(const QString& store)
{
    QStringList rows;
    test::ClosedStoreReader(store).column(
        "SELECT ifnull(c.title, '-') || ' in ' || ifnull(e.name, 'none') || ' with ' ||"
        " (SELECT count(*) FROM \"ContactNote\" n WHERE n.contact = c.Z_PK) FROM \"Contact\" c"
        " LEFT JOIN \"Event\" e ON e.Z_PK = c.event",
        rows);
    return rows;
}

// A change told failed leaves nothing pending, even while the store still
// cannot be read: taking it back reads nothing, so no later save stores it.
TEST_F(ReadsThatFailForAWhile, AChangeToldFailedIsNeverStoredByALaterSave)
{
    struct Case {
        const char* name;
        QString away;     // the table that cannot be read from before the change until after it answered
        bool readFirst;   // the contact's values are read before (else the change's first write reads them)
        int change;       // 0: a new title; 1: a move into a new event; 2: the contact deleted
    };
    const QString contacts = Contact::entity().name;
    const QString events = Event::entity().name;
    const Case cases[] = {
        { "a write whose read of the record's values fails", contacts, false, 0 },
        { "a write whose save fails", contacts, true, 0 },
        { "a move into a new event whose save fails", events, true, 1 },
        { "a delete whose save fails", contacts, true, 2 },
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!std::exchange(first, false)) SetUp();
        const QStringList before = storedContact(store());
        ASSERT_EQ(before.size(), 1);
        Contact* contact = context->find<Contact>(contactId);
        ASSERT_TRUE(contact);
        const std::optional<QString> title = c.readFirst ? contact->title() : std::nullopt;
        if (c.readFirst) {
            ASSERT_EQ(noteTexts(contact).size(), storedNotes);
        }
        takeAway(c.away);
        const quint64 failedBefore = context->failedReads();
        const ChangeOutcome outcome = storeChangeNow(*context, [&](QString* error) {
            switch (c.change) {
            case 0:
                contact->setTitle(QStringLiteral("Changed"));
                return true;
            case 1: {
                const QDateTime now = QDateTime::currentDateTimeUtc();
                auto* event = new Event(QUuid::createUuid(), QStringLiteral("New Show"), std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, now, now);
                context->insert(event);
                contact->setEvent(event);
                return true;
            }
            default:
                return context->remove(contact, error);
            }
        });
        EXPECT_FALSE(outcome.stored()) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.contains(QLatin1String("no such table"))) << outcome.error.toStdString();
        // Nothing waits, and taking the change back read nothing.
        EXPECT_FALSE(context->hasChanges());
        const quint64 failedAfter = context->failedReads();
        EXPECT_FALSE(contact->isDeleted());
        if (c.readFirst) {
            EXPECT_EQ(contact->title(), title);
        }
        EXPECT_EQ(context->failedReads(), failedAfter);
        if (!c.readFirst) {
            EXPECT_GT(failedAfter, failedBefore);
        }

        // The store reads again; a save (the automatic one) stores nothing of it.
        giveBack(c.away);
        contact->setFirstName(contact->firstName());
        QString error;
        ASSERT_TRUE(context->save(&error)) << error.toStdString();
        EXPECT_NE(contact->title(), std::optional<QString>(QStringLiteral("Changed")));
        ASSERT_TRUE(contact->event());
        EXPECT_EQ(contact->event()->name(), QStringLiteral("Trade Show"));
        container.reset();
        EXPECT_EQ(storedContact(store()), before);
        for (const char* suffix : { "", "-wal", "-shm" }) QFile::remove(store() + QLatin1String(suffix));
        told.clear();
    }
}

// While reads or the automatic save fail, the context tries again by itself:
// an edit kept unsaved is stored soon after the store works again, with no
// other change, and the context tells that the store answers again.
TEST_F(ReadsThatFailForAWhile, TheAutomaticSaveAndFailedReadsAreTriedAgainUntilTheStoreWorks)
{
    context->setRetryIntervals(20, 80);
    int retries = 0;
    int recovered = 0;
    int saveFailures = 0;
    QObject::connect(context, &ModelContext::retryReads, [&] { ++retries; });
    QObject::connect(context, &ModelContext::readsRecovered, [&] { ++recovered; });
    QObject::connect(context, &ModelContext::autosaveFailed, [&](const QString&) { ++saveFailures; });
    Contact* contact = context->find<Contact>(contactId);
    ASSERT_TRUE(contact);
    (void)contact->title();
    const QString contacts = Contact::entity().name;
    takeAway(contacts);
    context->setAutosaveInterval(10);
    contact->setTitle(QStringLiteral("Typed"));
    // The save fails, and keeps failing while the table is away.
    ASSERT_TRUE(test::waitUntil([&] { return saveFailures >= 3; }));
    EXPECT_TRUE(context->isRetrying());
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(recovered, 0);

    giveBack(contacts);
    ASSERT_TRUE(test::waitUntil([&] { return recovered == 1; }));
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(context->isRetrying());
    EXPECT_GE(retries, 3);
    container.reset();
    const QStringList stored = storedContact(store());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored.first().startsWith(QLatin1String("Typed in Trade Show"))) << stored.first().toStdString();

    // A read that fails alone starts the retries too; they end once a round
    // meets no failure.
    for (const char* suffix : { "", "-wal", "-shm" }) QFile::remove(store() + QLatin1String(suffix));
    SetUp();
    context->setRetryIntervals(20, 80);
    recovered = 0;
    QObject::connect(context, &ModelContext::readsRecovered, [&] { ++recovered; });
    const QString notes = ContactNote::entity().name;
    takeAway(notes);
    Contact* again = context->find<Contact>(contactId);
    ASSERT_TRUE(again);
    bool readWhole = false;
    QObject::connect(context, &ModelContext::retryReads, [&] { readWhole = noteTexts(again).size() == storedNotes; });
    EXPECT_LT(noteTexts(again).size(), storedNotes);
    EXPECT_TRUE(context->isRetrying());
    test::spinFor(100);
    EXPECT_EQ(recovered, 0);
    giveBack(notes);
    ASSERT_TRUE(test::waitUntil([&] { return recovered == 1; }));
    EXPECT_TRUE(readWhole);
}

} // namespace
