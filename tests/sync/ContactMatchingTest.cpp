// Which stored contact an incoming one is: the id, e-mail, LinkedIn and
// name-and-company rules in their order, through both the list scan and the
// index that the snapshot import uses.
#include "SyncFixture.h"

#include "sync/ContactMatcher.h"
#include "sync/SyncMergeEngine.h"

using namespace qm;
using namespace qm::test;

namespace {

using O = std::optional<QString>;

// The fields that the rules after the id rule compare. The two addresses are optional, so a
// contact without one can be told from a contact with a blank one.
struct Person {
    QString first;
    QString last;
    QString company;
    O email;
    O linkedin;
};

// The order of the stored people matters, since the earlier one wins when two satisfy the same
// rule.
struct MatchCase {
    const char* name;
    std::vector<Person> stored;
    Person incoming;
    int sameIdAs;  // index of the stored contact whose id the incoming one takes, or -1
    int expected;  // index of the match, or -1
    bool sameSyncIdAsFirst = false;
};

// Each case is judged by pointer: the match must be the very candidate object, or null when nobody
// matches.
class ContactMatchingTest : public SyncFixture {};

TEST_F(ContactMatchingTest, RulesApplyInOrderAndTheFirstCandidateWins)
{
    const QString anna = QStringLiteral("Anna");
    const QString smith = QStringLiteral("Smith");
    const QString acme = QStringLiteral("Acme");
    const MatchCase cases[] = {
        { "id beats an earlier candidate with the same e-mail",
          { { anna, smith, acme, O("a@x.com"), {} }, { u(u"Zed"), u(u"Other"), u(u"Elsewhere"), O("z@y.com"), {} } },
          { anna, smith, acme, O("a@x.com"), {} }, 1, 1 },
        { "two candidates with one e-mail: the earlier",
          { { u(u"B"), u(u"B"), acme, O("a@x.com"), {} }, { u(u"C"), u(u"C"), acme, O("A@X.com"), {} } },
          { anna, smith, acme, O("a@x.com"), {} }, -1, 0 },
        { "e-mail with a leading space and capitals",
          { { u(u"B"), u(u"B"), acme, O("anna@example.com"), {} } },
          { anna, smith, acme, O(" Anna@Example.COM"), {} }, -1, 0 },
        { "blank e-mail skips to the LinkedIn rule",
          { { u(u"B"), u(u"B"), acme, O(" \t"), {} }, { u(u"C"), u(u"C"), acme, {}, O("in/anna") } },
          { anna, smith, acme, O(" \t"), O("IN/Anna ") }, -1, 1 },
        { "a trailing line feed is part of the e-mail",
          { { u(u"B"), u(u"B"), acme, O("a@x.com"), {} }, { u(u"C"), u(u"C"), acme, O("a@x.com\n"), {} } },
          { anna, smith, acme, O("A@x.com\n"), {} }, -1, 1 },
        { "a stored empty e-mail never matches",
          { { anna, u(u"Other"), acme, O(""), {} } },
          { anna, smith, acme, O(""), {} }, -1, -1 },
        { "candidates without e-mail are passed over",
          { { u(u"B"), u(u"B"), acme, {}, {} }, { u(u"C"), u(u"C"), acme, O("a@x.com"), {} } },
          { anna, smith, acme, O("a@x.com"), {} }, -1, 1 },
        { "e-mail beats LinkedIn and name",
          { { anna, smith, acme, {}, O("in/anna") }, { u(u"C"), u(u"C"), acme, O("a@x.com"), {} } },
          { anna, smith, acme, O("a@x.com"), O("in/anna") }, -1, 1 },
        { "name and company: the joining space of an empty last name is trimmed",
          { { anna, QString(), u(u"ACME "), {}, {} } },
          { anna, QString(), acme, {}, {} }, -1, 0 },
        { "a trailing space inside the name key does not match",
          { { anna, smith, acme, {}, {} } },
          { u(u"Anna "), smith, acme, {}, {} }, -1, -1 },
        { "accents compare by canonical equivalence",
          { { u(u"Jos\u00E9"), u(u"Mu\u00F1oz"), u(u"Caf\u00E9"), {}, {} } },
          { u(u"JOSE\u0301"), u(u"mun\u0303oz"), u(u"cafe\u0301"), {}, {} }, -1, 0 },
        { "the same name at another company is another person",
          { { anna, smith, u(u"Acme Inc."), {}, {} } },
          { anna, smith, acme, {}, {} }, -1, -1 },
        { "two unnamed scans are different people",
          { { QString(), QString(), QString(), {}, {} } },
          { QString(), QString(), QString(), {}, {} }, -1, -1 },
        { "unnamed scans of one company are different people",
          { { QString(), u(u" "), acme, {}, {} } },
          { u(u"\t"), QString(), acme, {}, {} }, -1, -1 },
        { "the same sync id alone is no match",
          { { u(u"B"), u(u"B"), acme, {}, {} } },
          { anna, smith, acme, {}, {} }, -1, -1, true },
        { "no candidates", {}, { anna, smith, acme, O("a@x.com"), {} }, -1, -1 },
    };

    Event* event = makeEvent();
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The event gathers the people of every case, so each case searches a fresh list of its
        // own.
        QList<Contact*> candidates;
        for (const Person& p : c.stored) {
            Contact* s = makeContact(event, p.first, p.last, p.company);
            s->setEmail(p.email);
            s->setLinkedinURL(p.linkedin);
            candidates.append(s);
        }
        ContactSyncModel w = wireContact(c.incoming.first, c.incoming.last, c.incoming.company);
        w.email = c.incoming.email;
        w.linkedinURL = c.incoming.linkedin;
        // The id can be taken over only now, because it is known once the stored contact has been
        // made.
        if (c.sameIdAs >= 0) w.id = candidates[c.sameIdAs]->id();
        // A shared sync id must not lead to a match when the id, addresses and name all differ.
        if (c.sameSyncIdAsFirst) w.syncID = candidates[0]->syncID();

        Contact* expected = c.expected >= 0 ? candidates[c.expected] : nullptr;
        EXPECT_EQ(SyncMergeEngine::findMatch(w, candidates), expected);
        // The index is built from the same list and must give the same answer as the scan, or the
        // import would match differently from the other callers.
        EXPECT_EQ(ContactMatcher(candidates).findMatch(w), expected);
    }
}

// The index follows e-mail and LinkedIn changes made by merges in the same
// import, keeping list order among candidates that share a key.
TEST_F(ContactMatchingTest, IndexFollowsChangedAddresses)
{
    Event* event = makeEvent();
    Contact* first = makeContact(event, u(u"B"), u(u"B"), u(u"Acme"));
    Contact* second = makeContact(event, u(u"C"), u(u"C"), u(u"Acme"));
    first->setEmail(QStringLiteral("old@x.com"));
    second->setEmail(QStringLiteral("old@x.com"));
    const QList<Contact*> candidates{ first, second };
    ContactMatcher matcher(candidates);

    // The name and company fit neither contact, so a lookup that misses an address cannot be
    // rescued by the name rule.
    ContactSyncModel w = wireContact(u(u"Q"), u(u"Q"), u(u"Q"));
    w.email = QStringLiteral("old@x.com");
    EXPECT_EQ(matcher.findMatch(w), first);

    first->setEmail(QStringLiteral("new@x.com"));
    first->setLinkedinURL(QStringLiteral("in/b"));
    // Refresh comes after both setters, so that one call picks up the new e-mail and the new
    // LinkedIn address.
    matcher.refresh(first);
    // The old key must let go of the first contact and still lead to the second, which shared it.
    EXPECT_EQ(matcher.findMatch(w), second);
    EXPECT_EQ(SyncMergeEngine::findMatch(w, candidates), second);

    w.email = QStringLiteral("NEW@x.com");
    EXPECT_EQ(matcher.findMatch(w), first);
    // Without this the e-mail rule would find the first contact again and the LinkedIn key would
    // go untested.
    w.email.reset();
    w.linkedinURL = QStringLiteral("in/B");
    EXPECT_EQ(matcher.findMatch(w), first);

    // The second contact now joins a key that the first already holds. The position in the
    // candidate list decides between them, not which was refreshed last.
    second->setEmail(QStringLiteral("new@x.com"));
    matcher.refresh(second);
    w.email = QStringLiteral("new@x.com");
    EXPECT_EQ(matcher.findMatch(w), first); // still the earlier one
}

} // namespace
