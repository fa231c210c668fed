// The list's kept query against the plain rules: after every step of typing,
// deleting, flags, sorts and store changes (heard before the next turn of the
// event loop or on it) it shows exactly what filteredContacts shows.
#include "views/contacts/ContactListQuery.h"
#include "views/contacts/ContactFixture.h"
#include "../WindowFixture.h"

#include <QObject>

using namespace qm;
using namespace qmtest;

namespace {

// Keeps the list's order, so comparing two lines checks both membership and sorting, and a failure
// prints readable names.
std::string nameLine(const QList<Contact*>& list)
{
    QStringList out;
    for (const Contact* c : list) out.append(c->fullName());
    return out.join(QStringLiteral(", ")).toStdString();
}

} // namespace

TEST(ContactListQuery, FollowsTheRulesThroughTypingFlagsSortsAndStoreChanges)
{
    ContactStore s;
    // The order of these inserts matters: the score steps further down leave contacts with equal
    // scores in this order.
    Contact* hanna = s.add(QStringLiteral("Hanna"), QStringLiteral("Berg"), QStringLiteral("Acme"));
    Contact* jose = s.add(QStringLiteral("Jos\u00e9"), QStringLiteral("Ruiz"), QStringLiteral("Beta"));
    // Kim can match "ann" only through the title, whose capitals also show that case is ignored.
    Contact* kim = s.add(QStringLiteral("Kim"), QString(), QStringLiteral("Gamma"),
                         [](auto& f) { f.title = QStringLiteral("Head of ANNual reports"); });
    // Max matches "ann" only through the e-mail address, so rewriting the address later takes him
    // out of the result.
    Contact* max = s.add(QStringLiteral("Max"), QStringLiteral("Ng"), QStringLiteral("Delta"),
                         [](auto& f) { f.email = QStringLiteral("max@annex.io"); });
    // The lower-case first name sorts ahead of Hanna, which it would not do if case counted.
    Contact* ann = s.add(QStringLiteral("ann"), QStringLiteral("Lee"), QStringLiteral("acme"));
    s.save();

    QObject owner;
    ContactListQuery query;
    // From here on the query hears the store's changes. The five contacts are already saved, so
    // the steps test later changes on top of a known start.
    query.followStore(*s.ctx, &owner);
    ContactFilters flags;
    QString text;
    ContactSortField field = ContactSortField::name;
    bool ascending = true;

    // act changes the search values above or the store, and expected is the list in its shown
    // order. Nothing is reset between steps: each one starts from what the earlier ones left, so
    // moving or removing one changes what later ones should show.
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList expected;
    };
    // The lambdas hold references, so they act on the live values when the loop calls them. In the
    // early steps "an" drops José, "anna" leaves Hanna alone, and going back to "ann" must bring
    // the others back, so a narrowed result cannot simply be narrowed again. "ANN " keeps only ann
    // Lee, as the space has to follow the letters.
    const QList<Step> steps{
        { "all", [] {}, { "ann Lee", "Hanna Berg", "Jos\u00e9 Ruiz", "Kim", "Max Ng" } },
        { "a", [&] { text = QStringLiteral("a"); }, { "ann Lee", "Hanna Berg", "Jos\u00e9 Ruiz", "Kim", "Max Ng" } },
        { "an narrows", [&] { text = QStringLiteral("an"); }, { "ann Lee", "Hanna Berg", "Kim", "Max Ng" } },
        { "ann narrows", [&] { text = QStringLiteral("ann"); }, { "ann Lee", "Hanna Berg", "Kim", "Max Ng" } },
        { "anna narrows", [&] { text = QStringLiteral("anna"); }, { "Hanna Berg" } },
        { "ann widens", [&] { text = QStringLiteral("ann"); }, { "ann Lee", "Hanna Berg", "Kim", "Max Ng" } },
        { "case", [&] { text = QStringLiteral("ANN "); }, { "ann Lee" } },
        { "renamed out, no turn of the loop", [&] {
             // Hedda Berg of Acme no longer contains "ann". The event loop is not run before the
             // query, so the rename has to be noticed without it.
             text = QStringLiteral("ann");
             hanna->setFirstName(QStringLiteral("Hedda"));
         }, { "ann Lee", "Kim", "Max Ng" } },
        { "company written in", [&] { jose->setCompany(QStringLiteral("Annex")); },
          { "ann Lee", "Jos\u00e9 Ruiz", "Kim", "Max Ng" } },
        { "e-mail written out", [&] { max->setEmail(QStringLiteral("max@delta.io")); },
          { "ann Lee", "Jos\u00e9 Ruiz", "Kim" } },
        { "sort by company, descending", [&] {
             // Ignoring case, the companies are acme, Annex and Gamma, so descending gives Kim,
             // José, ann.
             field = ContactSortField::company;
             ascending = false;
         }, { "Kim", "Jos\u00e9 Ruiz", "ann Lee" } },
        { "favourites", [&] { flags.favorites = true; }, {} },
        { "a favourite starred", [&] { kim->setIsFavorite(true); }, { "Kim" } },
        { "flags off", [&] { flags = {}; }, { "Kim", "Jos\u00e9 Ruiz", "ann Lee" } },
        { "a contact inserted, heard on the next turn", [&] {
             // Annika matches by first name, and Omega puts her above Gamma. pump runs the event
             // loop so that the insert is heard before the query runs.
             s.add(QStringLiteral("Annika"), QStringLiteral("Sund"), QStringLiteral("Omega"));
             pump(5);
         }, { "Annika Sund", "Kim", "Jos\u00e9 Ruiz", "ann Lee" } },
        { "a contact deleted", [&] { s.ctx->remove(ann); }, { "Annika Sund", "Kim", "Jos\u00e9 Ruiz" } },
        { "moved to another event, no turn of the loop", [&] {
             auto* other = new Event(QUuid::createUuid(), QStringLiteral("Fair"), ContactStore::at(9),
                                     ContactStore::at(9), ContactStore::at(9), QStringLiteral("Lyon"),
                                     ContactStore::at(9), ContactStore::at(9));
             s.ctx->insert(other);
             // Kim still matches the text but belongs to another event now, so he must leave the
             // list at once.
             kim->setEvent(other);
         }, { "Annika Sund", "Jos\u00e9 Ruiz" } },
        { "and moved back", [&] { kim->setEvent(s.event); }, { "Annika Sund", "Kim", "Jos\u00e9 Ruiz" } },
        { "notes flag after a note", [&] {
             s.note(kim, ContactNote::NoteType::text, ContactStore::at(10));
             pump(5);
             flags.hasNotes = true;
         }, { "Kim" } },
        { "decomposed accent", [&] {
             // The stored name has a composed é. A plain e does not match it, while e followed by
             // a combining accent does in the next step.
             flags = {};
             field = ContactSortField::name;
             ascending = true;
             text = QStringLiteral("jose");
         }, {} },
        { "jose plus a combining accent", [&] { text = QStringLiteral("jose\u0301"); }, { "Jos\u00e9 Ruiz" } },
        { "a space", [&] { text = QStringLiteral(" "); }, { "Annika Sund", "Hedda Berg", "Jos\u00e9 Ruiz", "Kim", "Max Ng" } },
        { "the separator of the kept texts", [&] { text = QString(QChar(0x1F)); }, {} },
        { "cleared", [&] { text.clear(); }, { "Annika Sund", "Hedda Berg", "Jos\u00e9 Ruiz", "Kim", "Max Ng" } },
        { "renamed to the top", [&] { max->setFirstName(QStringLiteral("Aaron")); },
          { "Aaron Ng", "Annika Sund", "Hedda Berg", "Jos\u00e9 Ruiz", "Kim" } },
        { "targets first, descending", [&] {
             // José stays on top although the direction is descending; only the contacts after him
             // run backwards by name.
             field = ContactSortField::targetsFirst;
             ascending = false;
             jose->setIsTarget(true);
         }, { "Jos\u00e9 Ruiz", "Kim", "Hedda Berg", "Annika Sund", "Aaron Ng" } },
        { "score, ties in the event's order", [&] {
             // Higher scores come first when ascending. José and Kim tie at 80 and keep the
             // event's order, as do the three without a score: Hedda, Aaron, Annika.
             field = ContactSortField::score;
             ascending = true;
             kim->setOverallScore(80.0);
             jose->setOverallScore(80.0);
         }, { "Jos\u00e9 Ruiz", "Kim", "Hedda Berg", "Aaron Ng", "Annika Sund" } },
        { "score turned round, ties keep their order", [&] { ascending = false; },
          { "Hedda Berg", "Aaron Ng", "Annika Sund", "Jos\u00e9 Ruiz", "Kim" } },
        { "and back", [&] { ascending = true; }, { "Jos\u00e9 Ruiz", "Kim", "Hedda Berg", "Aaron Ng", "Annika Sund" } },
        { "more writes between two runs than are held one by one", [&] {
             // The last write leaves Aaron at 4999, ahead of the two at 80. However many changes
             // pile up, the next run has to reflect the final value.
             for (int i = 0; i < 5000; ++i) max->setOverallScore(double(i));
         }, { "Aaron Ng", "Jos\u00e9 Ruiz", "Kim", "Hedda Berg", "Annika Sund" } },
        { "name turned round", [&] {
             field = ContactSortField::name;
             ascending = false;
         }, { "Kim", "Jos\u00e9 Ruiz", "Hedda Berg", "Annika Sund", "Aaron Ng" } },
        { "targets first turned round", [&] {
             field = ContactSortField::targetsFirst;
             ascending = true;
             // This extra run makes the query hold the ascending list first, so the loop's run has
             // to turn it round. A plain reversal would be wrong: it would put José, the only
             // target, last.
             query.run(s.event, flags, text, field, ascending);
             ascending = false;
         }, { "Jos\u00e9 Ruiz", "Kim", "Hedda Berg", "Annika Sund", "Aaron Ng" } },
    };
    for (const Step& step : steps) {
        step.act();
        // The same query object runs for every step, so whatever it keeps from one run is put to
        // the test in the next.
        const QList<Contact*> got = query.run(s.event, flags, text, field, ascending);
        // The first check compares with the plain rules on the same arguments, the second with the
        // written list. The second catches a mistake that both share.
        EXPECT_EQ(nameLine(got), nameLine(ContactListRules::filteredContacts(s.event, flags, text, field, ascending)))
            << step.what;
        EXPECT_EQ(nameLine(got), step.expected.join(QStringLiteral(", ")).toStdString()) << step.what;
    }
}
