// The contact commands (mark as met or as target, the met toggle, the rating,
// the owner, the favourite) made as the window makes them, each a change of
// its own, on a context whose reads of the store file fail once or for good
// from the command's first read: nothing is decided from a read that failed,
// what the store held stays (a meeting time is never replaced), nothing of
// the refused command is stored by a later save, and the same command given
// again once the store reads is stored once.
#include "views/contacts/ContactBulkActions.h"
#include "views/contacts/ContactDetailRules.h"
#include "views/contacts/ContactFixture.h"
#include "platform/store/StoredChange.h"
#include "support/FaultyVfs.h"

using namespace qm;
using namespace qmtest;
using MS = Contact::MeetingStatus;

namespace {

// What the store holds of a contact, as far as the commands touch it.
struct Held {
    MS status = MS::notMet;
    std::optional<QDateTime> metAt;
    bool target = false;
    bool favorite = false;
    std::optional<int> rating;
    std::optional<QString> owner;
    bool operator==(const Held&) const = default;
};

void PrintTo(const Held& h, std::ostream* os)
{
    *os << "{status " << qPrintable(toRaw(h.status)) << ", metAt "
        << qPrintable(h.metAt ? h.metAt->toString(Qt::ISODate) : QStringLiteral("none")) << ", target " << h.target
        << ", favorite " << h.favorite << ", rating " << h.rating.value_or(-1) << ", owner "
        << qPrintable(h.owner.value_or(QStringLiteral("none"))) << "}";
}

Held heldBy(const Contact* c)
{
    return { c->statusValue(), c->metAt(), c->isTarget(), c->isFavorite(), c->interactionRating(), c->ownedBy() };
}

// The two contacts as a program that opens the store file anew reads them.
std::pair<Held, Held> storedPair(const QString& path, const QUuid& ann, const QUuid& bob)
{
    QString error;
    auto container = makeContainer(path, &error);
    EXPECT_TRUE(container) << qPrintable(error);
    if (!container) return {};
    ModelContext* ctx = container->mainContext();
    Contact* a = ctx->find<Contact>(ann);
    Contact* b = ctx->find<Contact>(bob);
    EXPECT_TRUE(a && b);
    if (!a || !b) return {};
    return { heldBy(a), heldBy(b) };
}

struct CommandCase {
    const char* name;
    // Whether the command decides from what it reads (its first read is
    // then always one it needs, and its failure must refuse it).
    bool decides;
    std::function<Change(Event*, Contact* ann, Contact* bob, const QDateTime& now)> make;
    // What the store holds once the command is stored, from what it held.
    std::function<std::pair<Held, Held>(std::pair<Held, Held>, const QDateTime& now)> stored;
};

const CommandCase commandCases[] = {
    { "mark as met", true,
      [](Event* e, Contact* ann, Contact* bob, const QDateTime& now) {
          return ContactBulkActions::markAsMetChange(e, { ann->id(), bob->id() }, now);
      },
      [](std::pair<Held, Held> p, const QDateTime& now) {
          p.second.status = MS::met; // the contact already met keeps its time
          p.second.metAt = now;
          return p;
      } },
    { "mark as target", true,
      [](Event* e, Contact* ann, Contact* bob, const QDateTime&) {
          return ContactBulkActions::markAsTargetChange(e, { ann->id(), bob->id() });
      },
      [](std::pair<Held, Held> p, const QDateTime&) {
          p.first.target = p.second.target = true;
          return p;
      } },
    { "met toggle on a met contact", true,
      [](Event*, Contact* ann, Contact*, const QDateTime& now) {
          return ContactDetailRules::toggleMeetingChange(ann, now);
      },
      [](std::pair<Held, Held> p, const QDateTime&) {
          p.first.status = MS::notMet; // the meeting time stays
          return p;
      } },
    { "met toggle on a contact not met", true,
      [](Event*, Contact*, Contact* bob, const QDateTime& now) {
          return ContactDetailRules::toggleMeetingChange(bob, now);
      },
      [](std::pair<Held, Held> p, const QDateTime& now) {
          p.second.status = MS::met;
          p.second.metAt = now;
          return p;
      } },
    // Its one read is of the row the look-up of the contact has just read,
    // which SQLite answers from its own cache, and its save touches no
    // index: nothing of it need reach the file.
    { "favourite", false,
      [](Event*, Contact* ann, Contact*, const QDateTime&) { return ContactDetailRules::flipFavoriteChange(ann); },
      [](std::pair<Held, Held> p, const QDateTime&) {
          p.first.favorite = !p.first.favorite;
          return p;
      } },
    { "rating", false,
      [](Event*, Contact* ann, Contact*, const QDateTime&) { return ContactDetailRules::rateChange(ann, 5); },
      [](std::pair<Held, Held> p, const QDateTime&) {
          p.first.rating = 5;
          return p;
      } },
    { "owner", false,
      [](Event*, Contact*, Contact* bob, const QDateTime&) {
          return ContactDetailRules::chooseOwnerChange(bob, QStringLiteral("Sam Lee"));
      },
      [](std::pair<Held, Held> p, const QDateTime&) {
          p.second.owner = QStringLiteral("Sam Lee");
          return p;
      } },
};

TEST(ContactCommands, AReadThatFailsRefusesTheCommandWholeAndItIsStoredOnceWhenGivenAgain)
{
    test::FaultyVfs vfs;
    const QDateTime metEarlier = ContactStore::at(9), now = ContactStore::at(17);
    for (const CommandCase& c : commandCases) {
        for (const test::FaultyVfs::Mode mode : { test::FaultyVfs::Mode::Once, test::FaultyVfs::Mode::Lasting }) {
            SCOPED_TRACE(std::string(c.name) + ", read fails " + test::FaultyVfs::name(mode));
            ContactStore s;
            Contact* ann = s.add(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"), [&](auto& f) {
                f.status = MS::met;
                f.metAt = metEarlier;
                f.isFavorite = true;
                f.interactionRating = 3;
                f.ownedBy = QStringLiteral("Kim Park");
            });
            Contact* bob = s.add(QStringLiteral("Bob"), QStringLiteral("Stone"), QStringLiteral("Acme"),
                                 [](auto& f) { f.status = MS::notMet; });
            ASSERT_TRUE(s.save());
            const QUuid annID = ann->id(), bobID = bob->id(), eventID = s.event->id();
            const std::pair<Held, Held> before{ heldBy(ann), heldBy(bob) };

            // The window's context on the file, holding no values: the
            // command's reads reach the file.
            QString error;
            auto container = makeContainer(s.path(), &error);
            ASSERT_TRUE(container) << qPrintable(error);
            ModelContext* ctx = container->mainContext();
            Event* event = ctx->find<Event>(eventID);
            Contact* ann2 = ctx->find<Contact>(annID);
            Contact* bob2 = ctx->find<Contact>(bobID);
            ASSERT_TRUE(event && ann2 && bob2);
            ctx->dropUnusedValues();
            ctx->dropUnusedValues();

            vfs.arm(test::FaultyVfs::Kind::Read, 1, s.path().toStdString(), mode);
            const ChangeOutcome refused = storeChangeNow(*ctx, c.make(event, ann2, bob2, now));
            vfs.disarm();
            if (c.decides) {
                EXPECT_TRUE(vfs.reached());
                EXPECT_FALSE(refused.stored());
            }
            // Nothing of a refused command is stored by a later save.
            ASSERT_TRUE(ctx->save(&error)) << qPrintable(error);
            const std::pair<Held, Held> expected = refused.stored() ? c.stored(before, now) : before;
            const std::pair<Held, Held> held = storedPair(s.path(), annID, bobID);
            EXPECT_EQ(held.first, expected.first);
            EXPECT_EQ(held.second, expected.second);
            if (refused.stored()) continue;

            // Given again once the store reads: stored, once.
            const ChangeOutcome again = storeChangeNow(*ctx, c.make(event, ann2, bob2, now));
            EXPECT_TRUE(again.stored()) << qPrintable(again.error);
            ASSERT_TRUE(ctx->save(&error)) << qPrintable(error);
            const std::pair<Held, Held> after = storedPair(s.path(), annID, bobID);
            EXPECT_EQ(after.first, c.stored(before, now).first);
            EXPECT_EQ(after.second, c.stored(before, now).second);
        }
    }
}

} // namespace
