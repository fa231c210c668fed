// A change the user asks for whose save fails is refused whole: the user is
// told why, nothing of it waits for the automatic save to store it later,
// and asked again once the store takes writes it is made whole, once.
#include "support/RefusedWrites.h"
#include "views/contacts/DraftWriter.h"
#include "views/main/EventDeletion.h"
#include "../WindowFixture.h"

#include <optional>

using namespace qm;
using namespace qmtest;
using qm::test::RefusedWrites;
using qm::test::refusedWriteText;

namespace {

// What another connection finds in the store file.
QStringList storedLines(const QString& path)
{
    QString error;
    auto other = makeContainer(path, &error);
    if (!other) return { error };
    QStringList lines;
    for (Event* e : other->mainContext()->fetch<Event>()) lines << QStringLiteral("event ") + e->name();
    for (FollowUpDraft* d : other->mainContext()->fetch<FollowUpDraft>())
        lines << QStringLiteral("draft ") + d->subject();
    return lines;
}

struct UserChange {
    const char* name;
    const char* table; // whose writes are refused
    // Asks for the change; its error when it was refused (nullopt: done).
    std::optional<QString> (*ask)(StoreFixture& store, QList<QUuid>& mediaRemoved);
    const char* toldAs; // the start of the error told
    // What the store holds once it is made (asked before it is).
    void (*applied)(QStringList& lines, StoreFixture& store);
};

void PrintTo(const UserChange& c, std::ostream* out) { *out << c.name; }

class RefusedSaveTest : public ::testing::TestWithParam<UserChange> {};

TEST_P(RefusedSaveTest, IsToldTakenBackAndMadeWholeWhenAskedAgain)
{
    const UserChange& c = GetParam();
    StoreFixture store;
    ModelContext* ctx = store.context();
    ASSERT_FALSE(ctx->hasChanges());
    const QStringList before = storedLines(store.storePath());
    QList<QUuid> mediaRemoved;

    auto refused = std::make_unique<RefusedWrites>(store.storePath(), QString::fromLatin1(c.table));
    ASSERT_TRUE(refused->isActive());
    const std::optional<QString> error = c.ask(store, mediaRemoved);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->startsWith(QLatin1String(c.toldAs))) << error->toStdString();
    EXPECT_TRUE(error->contains(QLatin1String(refusedWriteText()))) << error->toStdString();
    EXPECT_TRUE(mediaRemoved.isEmpty());
    // Nothing of it waits: the next save stores nothing of it.
    EXPECT_FALSE(ctx->hasChanges());
    ASSERT_TRUE(refused->end());
    QString saveError;
    ASSERT_TRUE(ctx->save(&saveError)) << saveError.toStdString();
    EXPECT_EQ(storedLines(store.storePath()), before);

    // Asked again: made whole, once.
    QStringList after = before;
    c.applied(after, store);
    const std::optional<QString> again = c.ask(store, mediaRemoved);
    EXPECT_FALSE(again.has_value()) << again.value_or(QString()).toStdString();
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(storedLines(store.storePath()), after);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RefusedSaveTest,
    ::testing::Values(
        UserChange{ "event deletion", "Event",
                    [](StoreFixture& store, QList<QUuid>& mediaRemoved) -> std::optional<QString> {
                        std::optional<QString> told;
                        QObject receiver;
                        EventDeletion::run(store.ces, [&](const QUuid& id) { mediaRemoved << id; }, &receiver,
                                           [&](bool deleted, const QString& error) {
                                               told = deleted ? QString() : error;
                                           });
                        EXPECT_TRUE(told.has_value()); // at once: nothing is written apart
                        if (told && told->isEmpty()) return std::nullopt;
                        EXPECT_FALSE(store.ces->isDeleted());
                        return told;
                    },
                    "",
                    [](QStringList& lines, StoreFixture& store) {
                        lines.removeAll(QStringLiteral("event ") + store.ces->name());
                    } },
        UserChange{ "draft written by hand", "FollowUpDraft",
                    [](StoreFixture& store, QList<QUuid>&) -> std::optional<QString> {
                        std::optional<WrittenDraft> told;
                        QObject receiver;
                        DraftWriter::write(*store.context(), *store.bob, &receiver,
                                           [&](const WrittenDraft& written) { told = written; });
                        EXPECT_TRUE(told.has_value());
                        if (!told || told->failure) return told ? told->failure : QStringLiteral("not told");
                        return std::nullopt;
                    },
                    "The change could not be saved (",
                    [](QStringList& lines, StoreFixture& store) {
                        lines << QStringLiteral("draft Follow-up: ") + store.bob->fullName();
                    } }));

} // namespace
