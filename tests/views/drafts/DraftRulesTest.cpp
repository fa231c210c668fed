// Table tests of the draft list, draft actions and export sheet rules over a
// real store.
#include "../WindowFixture.h"

#include "model/ContactNote.h"
#include "views/drafts/DraftActions.h"
#include "views/kit/LinkTarget.h"
#include "views/drafts/DraftDetailRules.h"
#include "views/drafts/DraftListRules.h"
#include "views/drafts/ExportSheetRules.h"

#include <QUrlQuery>

using namespace qm;
using qmtest::StoreFixture;

namespace {

// Calls the rule functions directly with strings, drafts and contacts and compares what they
// return, without building a widget. A test that needs people, events or saved drafts makes its
// own StoreFixture, so it can rename, flag or remove them without touching the next test. Most
// expectations sit in small tables that a loop walks, and the edge cases that fit no row follow as
// single checks. addDraft and subjects serve the grouping test, where drafts go in as a flat list
// and come back as ordered sections.
FollowUpDraft* addDraft(StoreFixture& s, Contact* c, const QString& subject, const QString& status, const QDateTime& at)
{
    auto* d = new FollowUpDraft(subject, QStringLiteral("body"), FollowUpDraft::Tone::neutral, QStringLiteral("en"),
                                std::nullopt, c);
    // Status is stored as free text, so a test can save a word that none of the four sections is
    // named for, such as "pending".
    d->setStatus(status);
    d->setGeneratedAt(at);
    s.context()->insert(d);
    return d;
}

// Keeps the order of the drafts, so one comparison checks both which drafts a section holds and
// how they are sorted.
QStringList subjects(const QList<FollowUpDraft*>& drafts)
{
    QStringList out;
    for (auto* d : drafts) out.append(d->subject());
    return out;
}

} // namespace

TEST(DraftListRules, GroupsTheEventsDraftsByStatusNewestFirst)
{
    StoreFixture s;
    const QDateTime t = StoreFixture::day(2026, 11, 10);
    // Mirrors the order in which the drafts are made. Later lines rely on the positions: all[2] is
    // "bob weird", the draft with the unknown status.
    QList<FollowUpDraft*> all{ s.annDraft };
    s.annDraft->setGeneratedAt(t);
    all.append(addDraft(s, s.bob, QStringLiteral("bob old"), QStringLiteral("draft"), t.addDays(-1)));
    // An unknown status has to land in Needs Review rather than vanish. Dated one day after Ann's
    // draft, it also has to come first there.
    all.append(addDraft(s, s.bob, QStringLiteral("bob weird"), QStringLiteral("pending"), t.addDays(1)));
    all.append(addDraft(s, s.zoe, QStringLiteral("zoe same 1"), QStringLiteral("approved"), t));
    // Same contact, status and time as the draft before it, so only the input order can decide;
    // the sort has to be stable.
    all.append(addDraft(s, s.zoe, QStringLiteral("zoe same 2"), QStringLiteral("approved"), t));
    all.append(addDraft(s, s.zoe, QStringLiteral("zoe dismissed"), QStringLiteral("dismissed"), t));
    all.append(addDraft(s, s.ann, QStringLiteral("ann sent"), QStringLiteral("sent"), t));
    // Not of this event: another event's contact, no contact, a deleted contact.
    Contact* carl = s.addContact(s.ces, QStringLiteral("Carl"), QStringLiteral("Ray"), QStringLiteral("X"));
    all.append(addDraft(s, carl, QStringLiteral("carl"), QStringLiteral("draft"), t));
    all.append(addDraft(s, nullptr, QStringLiteral("orphan"), QStringLiteral("draft"), t));
    Contact* gone = s.addContact(s.summit, QStringLiteral("Gone"), QStringLiteral("Away"), QStringLiteral("Y"));
    all.append(addDraft(s, gone, QStringLiteral("gone"), QStringLiteral("draft"), t));
    // The contact goes after its draft was appended, so the list still holds that draft when
    // eventDrafts runs, and the filter has to drop it.
    s.context()->remove(gone);

    // Ten drafts go in; Carl's, the orphan and the removed contact's are dropped, which leaves
    // seven.
    const QList<FollowUpDraft*> mine = DraftListRules::eventDrafts(all, s.summit);
    EXPECT_EQ(mine.size(), 7);

    const auto sections = DraftListRules::sections(mine);
    ASSERT_EQ(sections.size(), 4);
    // Sections come in a fixed order, not by date, and their counts add up to the seven drafts of
    // the event: 3 + 2 + 1 + 1.
    struct Expect {
        QString header;
        QStringList subjects;
    } expected[] = {
        { QStringLiteral("Needs Review (3)"),
          { QStringLiteral("bob weird"), s.annDraft->subject(), QStringLiteral("bob old") } },
        { QStringLiteral("Approved (2)"), { QStringLiteral("zoe same 1"), QStringLiteral("zoe same 2") } },
        { QStringLiteral("Sent (1)"), { QStringLiteral("ann sent") } },
        { QStringLiteral("Dismissed (1)"), { QStringLiteral("zoe dismissed") } },
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(DraftListRules::sectionHeader(sections[i].title, int(sections[i].drafts.size())), expected[i].header);
        EXPECT_EQ(subjects(sections[i].drafts), expected[i].subjects) << i;
    }
    EXPECT_EQ(sections[0].icon, Symbol::vovavivs);
    EXPECT_EQ(sections[3].colorHex, QStringLiteral("4B5563"));

    // The export takes all but the dismissed one, in the event's order, the odd status included.
    const auto exported = DraftListRules::exportDrafts(mine);
    // Seven drafts less the one dismissed. Sent drafts are exported too.
    EXPECT_EQ(exported.size(), 6);
    EXPECT_TRUE(exported.contains(all[2]));
    EXPECT_EQ(DraftListRules::exportRowText(int(exported.size())), QStringLiteral("Export 6 drafts as .eml"));

    // A deleted event lists nothing.
    s.context()->remove(s.summit);
    EXPECT_TRUE(DraftListRules::eventDrafts(all, s.summit).isEmpty());
}

// Covers the limit of ten contacts in one batch and the singular and plural wordings.
TEST(DraftListRules, BatchBarAndBannerTexts)
{
    // Ten is the boundary: it still reads as a plain count, and only from eleven on does the text
    // name both numbers, "10 of 11".
    struct Case {
        int n;
        QString text;
    } cases[] = {
        { 1, QStringLiteral("Generate for 1 contact") },
        { 2, QStringLiteral("Generate for 2 contacts") },
        { 10, QStringLiteral("Generate for 10 contacts") },
        { 11, QStringLiteral("Generate for 10 of 11 contacts") },
    };
    for (const Case& c : cases) EXPECT_EQ(DraftListRules::batchBarText(c.n), c.text);

    QList<QUuid> eleven;
    for (int i = 0; i < 11; ++i) eleven.append(QUuid::createUuid());
    // The first ten are taken in their given order; a shorter list passes through unchanged. This
    // has to agree with the number batchBarText announces.
    EXPECT_EQ(DraftListRules::batchContacts(eleven), eleven.mid(0, 10));
    EXPECT_EQ(DraftListRules::batchContacts(eleven.mid(0, 3)), eleven.mid(0, 3));

    EXPECT_TRUE(DraftListRules::batchBarEnabled(true, 1, false));
    // Each refusal breaks just one of the three conditions: the first flag is false, the count is
    // zero, or the last flag is true.
    EXPECT_FALSE(DraftListRules::batchBarEnabled(false, 1, false));
    EXPECT_FALSE(DraftListRules::batchBarEnabled(true, 0, false));
    EXPECT_FALSE(DraftListRules::batchBarEnabled(true, 4, true));
    EXPECT_EQ(DraftListRules::batchBarToolTip(false), QStringLiteral("Pair with iPhone to generate drafts"));

    EXPECT_EQ(DraftListRules::progressText(0, 7), QStringLiteral("Generating drafts... 0 of 7"));
    // A name may hold text that looks like a QString::arg marker. It has to come out as typed,
    // which a further arg() call on the finished text would not guarantee.
    EXPECT_EQ(DraftListRules::currentlyText(QStringLiteral("Ann %2 Lee")), QStringLiteral("Currently: Ann %2 Lee"));
    // Zero takes the plural; only exactly one draft drops the "s".
    EXPECT_EQ(DraftListRules::exportRowText(0), QStringLiteral("Export 0 drafts as .eml"));
    EXPECT_EQ(DraftListRules::exportRowText(1), QStringLiteral("Export 1 draft as .eml"));
    // The first word stays whole and the last is cut to its initial; the middle name is left out.
    // An empty or absent owner gives no text at all.
    EXPECT_EQ(DraftListRules::ownerText(QStringLiteral("Jane Mary Doe")), QStringLiteral("Owner: Jane D."));
    EXPECT_FALSE(DraftListRules::ownerText(QString()));
    EXPECT_FALSE(DraftListRules::ownerText(std::nullopt));
}

// The buttons depend on two things only, the status and whether there is an address, and the order
// in each list is part of the expectation.
TEST(DraftActions, ButtonsByStatusAndAddress)
{
    using S = FollowUpDraft::Status;
    using A = DraftAction;
    const std::optional<QString> address = QStringLiteral("ann@example.com");
    // A missing and an empty address both turn approveAndOpenInMail into plain approve, and take
    // openInMail away from an approved draft. Sent drafts offer neither approval nor mail, while
    // dismissed ones can be approved again but not dismissed twice.
    struct Case {
        S status;
        std::optional<QString> email;
        QList<A> actions;
    } cases[] = {
        { S::draft, address, { A::approveAndOpenInMail, A::copy, A::saveEML, A::dismiss } },
        { S::draft, std::nullopt, { A::approve, A::copy, A::saveEML, A::dismiss } },
        { S::draft, QString(), { A::approve, A::copy, A::saveEML, A::dismiss } },
        { S::draft, QStringLiteral(" "), { A::approveAndOpenInMail, A::copy, A::saveEML, A::dismiss } },
        { S::approved, address, { A::openInMail, A::markSent, A::copy, A::saveEML, A::dismiss } },
        { S::approved, std::nullopt, { A::markSent, A::copy, A::saveEML, A::dismiss } },
        { S::sent, address, { A::copy, A::saveEML, A::dismiss } },
        { S::dismissed, address, { A::approveAndOpenInMail, A::copy, A::saveEML } },
        { S::dismissed, std::nullopt, { A::approve, A::copy, A::saveEML } },
    };
    for (const Case& c : cases) EXPECT_EQ(DraftActions::actionsFor(c.status, c.email), c.actions) << int(c.status);

    EXPECT_EQ(DraftActions::title(A::copy, true), QStringLiteral("Copied"));
    EXPECT_EQ(DraftActions::style(A::dismiss), DraftActions::Style::destructive);
    EXPECT_EQ(DraftActions::statusAfter(A::approveAndOpenInMail), S::approved);
    // Opening an approved draft in mail changes no status, so there is no value to return; marking
    // it sent is a separate action.
    EXPECT_FALSE(DraftActions::statusAfter(A::openInMail));
}

TEST(DraftActions, MailLinkEncodesAddressSubjectAndBody)
{
    struct Case {
        QString email, subject, body;
        QByteArray link;
    } cases[] = {
        { QStringLiteral("ann@example.com"), QStringLiteral("Q&A = fun?"), QStringLiteral("Hi\nthere #1 / 100%"),
          "mailto:ann@example.com?subject=Q%26A%20%3D%20fun%3F&body=Hi%0Athere%20%231%20%2F%20100%25" },
        { QStringLiteral("ann@example.com"), QStringLiteral("Caf\u00e9 (x)!*'$+,;:@~"), QString(),
          "mailto:ann@example.com?subject=Caf%C3%A9%20(x)!*'$+,;:@~&body=" },
        // A stored address cannot add headers of its own.
        { QStringLiteral("a@x.com?bcc=evil@x.com&b=1"), QStringLiteral("s"), QStringLiteral("b"),
          "mailto:a@x.com%3Fbcc%3Devil@x.com%26b%3D1?subject=s&body=b" },
        // Nor recipients: an address that is not one address is left out.
        { QStringLiteral("a@x.com?bcc=evil@x.com,b@y.com"), QStringLiteral("s"), QStringLiteral("b"),
          "mailto:?subject=s&body=b" },
    };
    for (const Case& c : cases) {
        const auto url = DraftActions::mailLink(c.email, c.subject, c.body);
        ASSERT_TRUE(url) << qPrintable(c.email);
        EXPECT_EQ(url->toEncoded(), c.link);
        // Parsing the link again proves the round trip: the values decode to the original text,
        // and exactly two items means that nothing in the address, subject or body became a field
        // of its own.
        const QUrlQuery query(*url);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), c.subject);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), c.body);
        EXPECT_EQ(query.queryItems().size(), 2);
    }
    // No address gives no link, unlike an unusable address, which gives a link without a
    // recipient.
    EXPECT_FALSE(DraftActions::mailLink(QString(), QStringLiteral("s"), QStringLiteral("b")));

    // Every character that ends an address or starts another one.
    for (const QString& unsafe :
         { QStringLiteral("victim@example.com>, \"Attacker\" <attacker@evil.example"), QStringLiteral("v@x.com\ne@evil.example"),
           QStringLiteral("v@x.com\re@evil.example"), QStringLiteral("v@x.com<e@evil.example"),
           QStringLiteral("v@x.com>e@evil.example"), QStringLiteral("v@x.com,e@evil.example"),
           QStringLiteral("v@x.com;e@evil.example"), QStringLiteral("\"v@x.com e\"@evil.example") }) {
        // The mail window can still open with subject and body filled in, because only the
        // recipient is dropped. LinkTarget::mail has nothing else to offer and returns no link for
        // the same text.
        const auto url = DraftActions::mailLink(unsafe, QStringLiteral("s"), QStringLiteral("b"));
        ASSERT_TRUE(url) << qPrintable(unsafe);
        EXPECT_EQ(url->toEncoded(), QByteArray("mailto:?subject=s&body=b")) << qPrintable(unsafe);
        EXPECT_FALSE(LinkTarget::mail(unsafe)) << qPrintable(unsafe);
    }
}

TEST(DraftActions, ClipboardTextAndStatusStamp)
{
    // The "Subject: " line and the blank line after it stay even when the subject is empty, so the
    // layout of the copied text never changes.
    EXPECT_EQ(DraftActions::clipboardText(QString(), QStringLiteral("Hi")), QStringLiteral("Subject: \n\nHi"));
    EXPECT_EQ(DraftActions::clipboardText(QStringLiteral("S"), QStringLiteral("B\nC")),
              QStringLiteral("Subject: S\n\nB\nC"));
    // A plain local draft with no contact and no store is enough here, as setStatus works on the
    // object alone.
    FollowUpDraft d(QStringLiteral("s"), QStringLiteral("b"), FollowUpDraft::Tone::warm, QStringLiteral("en"),
                    std::nullopt, nullptr);
    const QDateTime now = StoreFixture::day(2026, 12, 1);
    // The caller passes the time in, so the edit stamp can be compared exactly instead of within a
    // margin.
    DraftActions::setStatus(&d, FollowUpDraft::Status::sent, now);
    EXPECT_EQ(d.status(), QStringLiteral("sent"));
    EXPECT_EQ(d.editedAt(), now);
}

TEST(ExportSheetRules, ScopesCountsAndFileNames)
{
    StoreFixture s;
    s.bob->setStatusValue(Contact::MeetingStatus::notMet);
    // Having been met by a teammate does not count as met: with notMet set, Bob has to stay out of
    // Met Only.
    s.bob->setAlsoMetBy({ QStringLiteral("Teammate") });
    s.bob->setIsTarget(true);
    // Archiving does not hide a contact from the export; Zoe is still expected under all, met and
    // favorites.
    s.zoe->setIsArchived(true);
    s.zoe->setIsFavorite(true);
    const QList<Contact*> contacts{ s.ann, s.bob, s.zoe };
    using Sc = ExportSheetRules::Scope;
    struct Case {
        Sc scope;
        QList<Contact*> taken;
        QString label;
    } cases[] = {
        { Sc::all, { s.ann, s.bob, s.zoe }, QStringLiteral("All Contacts (3)") },
        { Sc::met, { s.ann, s.zoe }, QStringLiteral("Met Only (2)") },
        { Sc::targets, { s.bob }, QStringLiteral("Targets Only (1)") },
        { Sc::favorites, { s.zoe }, QStringLiteral("Favorites Only (1)") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportSheetRules::filteredContacts(contacts, c.scope), c.taken);
        // The label takes its number from count(), so this also checks that count() agrees with
        // the filtered list above.
        EXPECT_EQ(ExportSheetRules::scopeLabel(c.scope, ExportSheetRules::count(contacts, c.scope)), c.label);
    }
    EXPECT_EQ(ExportSheetRules::count({}, Sc::all), 0);
    EXPECT_EQ(ExportSheetRules::footerText(12), QStringLiteral("12 contacts will be exported"));

    using F = ExportSheetRules::Format;
    // Spaces, slashes and control characters are each replaced by one "_", and runs are not
    // merged: in "2025\t\x1b[0m\a" the tab and the escape give "__", "[0m" stays, and the bell
    // gives the "_" before "_contacts". QStringLiteral keeps the text after an embedded \0, so the
    // last row really tests that character.
    struct Name {
        QString event;
        F format;
        QString name;
    } names[] = {
        { QStringLiteral("Spring Expo 2025"), F::genericCSV, QStringLiteral("Spring_Expo_2025_contacts.csv") },
        { QStringLiteral("Spring Expo 2025"), F::hubspotCSV, QStringLiteral("Spring_Expo_2025_hubspot.csv") },
        { QString(), F::genericCSV, QStringLiteral("_contacts.csv") },
        { QStringLiteral("A: B"), F::genericCSV, QStringLiteral("A:_B_contacts.csv") },
        { QStringLiteral("../../etc/passwd"), F::genericCSV, QStringLiteral(".._.._etc_passwd_contacts.csv") },
        { QStringLiteral("a\\b/c"), F::hubspotCSV, QStringLiteral("a_b_c_hubspot.csv") },
        // Control and bidirectional-control characters become "_"; the rest stays.
        { QStringLiteral("Expo\n2025\t\x1b[0m\a"), F::genericCSV, QStringLiteral("Expo_2025__[0m__contacts.csv") },
        { QStringLiteral("Q\u202Evsc.exe\u2066\u200F"), F::genericCSV, QStringLiteral("Q_vsc.exe___contacts.csv") },
        { QStringLiteral("Caf\u00e9\u00a0\u65e5\0x"), F::genericCSV, QStringLiteral("Caf\u00e9\u00a0\u65e5_x_contacts.csv") },
    };
    for (const Name& n : names) {
        const QString name = ExportSheetRules::suggestedFileName(n.event, n.format);
        EXPECT_EQ(name, n.name);
        // A separator left in the name would make the save panel's suggestion point into another
        // folder.
        EXPECT_FALSE(name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')));
    }
    EXPECT_TRUE(ExportSheetRules::csvText(contacts, F::hubspotCSV).startsWith(QChar(0xFEFF)));
}

TEST(DraftDetailRules, GeneratedFromRowsAndExcerpt)
{
    StoreFixture s;
    // "Acme " matches "Acme" (trimmed, any case); an empty company matches nothing.
    s.zoe->setCompany(QStringLiteral(" ACME \n"));
    EXPECT_EQ(DraftDetailRules::matchedOpportunities(s.zoe), QList<Opportunity*>{ s.bigDeal });
    // Blank and Bob now both have an empty company, so a plain comparison would pair them.
    auto* blank = new Opportunity(QStringLiteral("Blank"), QString(), s.summit);
    s.context()->insert(blank);
    s.bob->setCompany(QString());
    EXPECT_TRUE(DraftDetailRules::matchedOpportunities(s.bob).isEmpty());
    // Has to come before the lines below, which give Bob a rating, a priority and notes.
    EXPECT_FALSE(DraftDetailRules::hasGenerationContext(s.bob));

    // Zero is a rating, not the lack of one, so it still produces a row.
    s.bob->setInteractionRating(0);
    s.bob->setAiFollowUpPriority(QStringLiteral("hIGH"));
    const QDateTime t = StoreFixture::day(2026, 11, 10);
    // Both notes carry the same times, which leaves the order of storing to decide. This one is
    // exactly as long as an excerpt may be.
    auto* first = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), s.bob, t, t, ContactNote::NoteType::text,
                                  QString(140, QLatin1Char('a')));
    auto* second = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), s.bob, t, t, ContactNote::NoteType::text,
                                   QStringLiteral("second"));
    s.context()->insert(first);
    s.context()->insert(second);
    const auto rows = DraftDetailRules::contextRows(s.bob);
    // Rating, priority and notes, in that order. No opportunity row appears, as Bob's company is
    // empty.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].text, QStringLiteral("0-star meeting"));
    EXPECT_EQ(rows[1].text, QStringLiteral("High-priority follow-up plan"));
    EXPECT_EQ(rows[2].text, QStringLiteral("Latest meeting notes"));
    // Of equal times the first stored is the latest; exactly 140 characters get no ellipsis.
    EXPECT_EQ(DraftDetailRules::contextExcerpt(s.bob),
              QStringLiteral("\u201C") + QString(140, QLatin1Char('a')) + QStringLiteral("\u201D"));

    QString long141 = QString(140, QLatin1Char('b'));
    // The letter and its combining accent are two QChars but one visible character: 142 units, 141
    // characters. The cut has to fall after the 140th and drop both together, never leaving a bare
    // "e".
    long141 += QStringLiteral("e\u0301"); // one more user-perceived character
    EXPECT_EQ(DraftDetailRules::excerpt(long141),
              QStringLiteral("\u201C") + QString(140, QLatin1Char('b')) + QStringLiteral("\u2026\u201D"));

    // Unlike ownerText in the list rules, which returns nothing, the detail rule spells out that
    // there is no owner.
    EXPECT_EQ(DraftDetailRules::owner(s.ann)->text, QStringLiteral("No owner"));
    s.ann->setOwnedBy(QStringLiteral("Maria Lopez"));
    EXPECT_EQ(DraftDetailRules::owner(s.ann)->text, QStringLiteral("Owner: Maria L."));

    using R = DraftDetailRules::Regenerate;
    // A generation for the draft's own contact shows as busy; one for someone else, or the last
    // flag, only disables the button.
    EXPECT_EQ(DraftDetailRules::regenerateState(s.annDraft, std::nullopt, false), R::idle);
    EXPECT_EQ(DraftDetailRules::regenerateState(s.annDraft, s.ann->id(), false), R::busy);
    EXPECT_EQ(DraftDetailRules::regenerateState(s.annDraft, s.bob->id(), false), R::disabled);
    EXPECT_EQ(DraftDetailRules::regenerateState(s.annDraft, std::nullopt, true), R::disabled);
}
