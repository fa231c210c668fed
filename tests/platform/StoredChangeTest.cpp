// A change stored on its own beside an edit still waiting for the automatic
// save: the edit is saved first, and the change is stored whole or taken
// back whole, whichever of the two saves fails, or when the change refuses
// itself part way.
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoredChange.h"
#include "support/EventMadeApart.h"
#include "support/RefusedWrites.h"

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

class StoredChangeTest : public ::testing::TestWithParam<StoredChangeCase> {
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

    QTemporaryDir dir;
    const QUuid annaId = QUuid::createUuid();
    std::unique_ptr<ModelContainer> container;
    ModelContext* context = nullptr;
};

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

} // namespace
