// Both CSV layouts, read back with Python's csv module: header rows, field
// values, quoting of awkward values, the byte-order mark and CR LF rows.
#include "ServicesFixture.h"

#include "platform/FailedReadStores.h"
#include "services/ContactCSV.h"
#include "views/drafts/ExportSheet.h"
#include "views/kit/QtExportPanels.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QRadioButton>

using namespace qm;
using namespace qm::testing;

namespace {

// Reads a CSV document from stdin; reports whether it began with the UTF-8
// byte-order mark, whether it ended with a line break, and its rows.
const QString kReader = QStringLiteral(R"PY(
import csv, io, json, sys
data = sys.stdin.buffer.read()
text = data.decode('utf-8-sig')
rows = list(csv.reader(io.StringIO(text, newline=''), strict=True))
json.dump({'bom': data.startswith(b'\xef\xbb\xbf'),
           'endsWithBreak': data.endswith(b'\n') or data.endswith(b'\r'),
           'bareLF': data.replace(b'\r\n', b'').count(b'\n'),
           'rows': rows}, sys.stdout)
)PY");

// A field holds each parsed fact the tests compare. bareLF counts the line feeds left once each CR
// LF pair is taken out, over the whole document and so inside quoted fields too; a lone CR is not
// counted.
struct Parsed {
    bool bom = false;
    bool endsWithBreak = true;
    int bareLF = -1;
    QList<QStringList> rows;
};

// The document goes to the Python reader as UTF-8. Decoding there drops the byte-order mark, so
// the first title compares as plain "First Name", and strict mode makes the reader raise an error
// on malformed quoting instead of guessing. If the output holds no JSON object, bom comes back
// false and rows empty, which fails the tests' checks.
Parsed parse(const QString& document)
{
    const QJsonObject o = runPython(kReader, document.toUtf8()).object();
    Parsed p;
    p.bom = o.value("bom").toBool();
    p.endsWithBreak = o.value("endsWithBreak").toBool();
    p.bareLF = o.value("bareLF").toInt();
    for (const QJsonValue& row : o.value("rows").toArray()) {
        QStringList fields;
        for (const QJsonValue& f : row.toArray()) fields.append(f.toString());
        p.rows.append(fields);
    }
    return p;
}

// Compared whole with the first parsed row, so the order counts as much as the wording. The
// expected rows in the generic test list their 28 values by these positions.
const QStringList kGenericTitles{
    "First Name", "Last Name", "Company", "Title", "Email", "Phone", "LinkedIn URL", "Country", "City",
    "State/Region", "Tier", "Overall Score", "Meeting Status", "Is Target", "Is Favorite", "Interaction Rating",
    "Captured By", "Met At", "Company Industry", "Company Size", "Company Website", "Verified Email",
    "Verified Phone", "AI Summary", "AI Follow-Up Priority", "Why Meet", "Approach Angle", "Watch Outs",
};
// The HubSpot test picks values by position in this list: 2 is Email, 3 Phone Number, 10 Lead
// Status, 11 Lifecycle Stage, 12 Industry and 15 Notes. Moving a title means moving those indexes.
const QStringList kHubSpotTitles{
    "First Name", "Last Name", "Email", "Phone Number", "Company Name", "Job Title", "LinkedIn URL",
    "Country/Region", "City", "State/Region", "Lead Status", "Lifecycle Stage", "Industry", "Company Size",
    "Website URL", "Notes",
};

// Both layouts are tested on contacts of one event. The store is declared before the event because
// the event's initializer uses it, and members are initialized in the order of declaration.
class ContactCSV : public ::testing::Test {
protected:
    Contact* add(Contact::Fields f) { return store.contact(event, std::move(f)); }

    StoreFixture store;
    Event* event = store.event("Expo");
};

} // namespace

TEST_F(ContactCSV, GenericLayoutReadsBackFieldByField)
{
    // Chosen to exercise the conversions: score 87.256 is written as 87.3, the half second of the
    // meeting time is dropped to give 14:07:09Z, and the summary's CR LF, LF and CR each become
    // one space. The company holds a comma and the reason to meet holds quotes.
    Contact* full = add({
        .firstName = "Anna", .lastName = "Berg", .company = "Acme, Inc.", .title = "CTO",
        .email = "anna@acme.io", .phone = "+1 555 0100", .linkedinURL = "https://linkedin.com/in/anna",
        .country = "Portugal", .city = "Lisbon", .stateRegion = "Lisboa", .companyIndustry = "Robotics",
        .companySize = "51-200", .companyWebsite = "acme.io", .overallScore = 87.256, .tier = "A",
        .whyMeet = "Said \"call me\"", .approachAngle = "", .verifiedEmail = "anna.berg@acme.io",
        .verifiedPhone = "+15550100", .status = Contact::MeetingStatus::met, .isTarget = true,
        .metAt = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 500), Qt::UTC), .interactionRating = 4,
        .aiSummary = "Line one\r\nLine two\nthree\rfour", .aiFollowUpPriority = "High", .capturedBy = "Sam",
    });
    // A rating of 0 is a value and must be written as "0", unlike the absent rating of the empty
    // contact. The whole score 3 still gets its decimal, "3.0".
    Contact* bare = add({ .firstName = "Bo", .overallScore = 3, .status = Contact::MeetingStatus::noShow,
                          .isFavorite = true, .interactionRating = 0 });
    Contact* empty = add({});
    (void)empty;

    // Bo was added after Anna but is listed first, so a writer that used the order of creation
    // would swap rows 1 and 2.
    const QString doc = genericContactCSV({ bare, full, empty });
    const Parsed p = parse(doc);
    EXPECT_TRUE(p.bom);
    EXPECT_FALSE(p.endsWithBreak);
    EXPECT_EQ(p.bareLF, 0);
    ASSERT_EQ(p.rows.size(), 4);
    EXPECT_EQ(p.rows[0], kGenericTitles);
    // Rows follow the given order, not sorted.
    EXPECT_EQ(p.rows[1], (QStringList{ "Bo", "", "", "", "", "", "", "", "", "", "", "3.0", "noShow", "No", "Yes",
                                       "0", "", "", "", "", "", "", "", "", "", "", "", "" }));
    EXPECT_EQ(p.rows[2], (QStringList{
                             "Anna", "Berg", "Acme, Inc.", "CTO", "anna@acme.io", "+1 555 0100",
                             "https://linkedin.com/in/anna", "Portugal", "Lisbon", "Lisboa", "A", "87.3", "met",
                             "Yes", "No", "4", "Sam", "2026-03-05T14:07:09Z", "Robotics", "51-200", "acme.io",
                             "anna.berg@acme.io", "+15550100", "Line one Line two three four", "High",
                             "Said \"call me\"", "", "" }));
    // Absent score, rating and date are empty fields, not zeros.
    EXPECT_EQ(p.rows[3], (QStringList{ "", "", "", "", "", "", "", "", "", "", "", "", "notMet", "No", "No", "", "",
                                       "", "", "", "", "", "", "", "", "", "", "" }));

    // How the awkward values are written.
    EXPECT_TRUE(doc.startsWith(QStringLiteral("\uFEFF\"First Name\",\"Last Name\",Company,Title,Email,Phone,")));
    // Quotes go around a value that needs them and no other: the comma in the company forces them,
    // while CTO beside it stays bare.
    EXPECT_TRUE(doc.contains("\"Acme, Inc.\",CTO,"));
    // A space alone is enough to have a value quoted.
    EXPECT_TRUE(doc.contains(",\"+1 555 0100\","));
    EXPECT_TRUE(doc.contains(",\"Said \"\"call me\"\"\","));
    EXPECT_TRUE(doc.contains(",\"Line one Line two three four\","));
    // Four rows have three breaks between them and none after the last. A CR LF kept inside the
    // summary would make a fourth.
    EXPECT_EQ(doc.count("\r\n"), 3);
}

TEST_F(ContactCSV, HubSpotLayoutPicksValuesAndLeadStatus)
{
    using S = Contact::MeetingStatus;
    // The name is also stored as the contact's first name, so that column shows which case a
    // parsed row belongs to.
    struct Case {
        const char* name;
        Contact::Fields fields;
        QStringList expected; // Email, Phone Number, Lead Status, Industry, Notes
    };
    // A verified value wins when it is present, even if empty; an absent one falls back to the
    // plain field, and companyIndustry gives way to industry in the same way. The lead status
    // comes from the meeting status, and the target flag matters for a contact not met: "Open" for
    // a target, "New" otherwise. Notes join the parts that are present with " | ", in the order
    // summary, why meet, priority, so an empty summary still leaves its label.
    const QList<Case> cases{
        { "verified values win", { .email = "a@x.io", .phone = "1", .companyIndustry = "Robotics",
                                   .industry = "Tech", .verifiedEmail = "v@x.io", .verifiedPhone = "2" },
          { "v@x.io", "2", "New", "Robotics", "" } },
        { "present but empty verified values still win",
          { .email = "a@x.io", .phone = "1", .companyIndustry = "", .industry = "Tech", .verifiedEmail = "",
            .verifiedPhone = "" },
          { "", "", "New", "", "" } },
        { "fallbacks", { .email = "a@x.io", .phone = "1", .industry = "Tech" }, { "a@x.io", "1", "New", "Tech", "" } },
        { "nothing at all", {}, { "", "", "New", "", "" } },
        { "not met, target", { .status = S::notMet, .isTarget = true }, { "", "", "Open", "", "" } },
        { "met", { .status = S::met, .isTarget = true }, { "", "", "Connected", "", "" } },
        { "declined", { .status = S::declined }, { "", "", "Unqualified", "", "" } },
        { "no-show, target", { .status = S::noShow, .isTarget = true }, { "", "", "Open", "", "" } },
        { "no-show", { .status = S::noShow }, { "", "", "Open", "", "" } },
        { "all three notes", { .tier = "A", .whyMeet = "Budget, now", .aiSummary = "Keen buyer" },
          { "", "", "New", "", "Summary: Keen buyer | Why Meet: Budget, now | Priority: A" } },
        { "an empty summary still counts", { .aiSummary = "" }, { "", "", "New", "", "Summary: " } },
        { "notes over lines", { .tier = "B", .aiSummary = "two\nlines" },
          { "", "", "New", "", "Summary: two lines | Priority: B" } },
    };
    QList<Contact*> contacts;
    for (const Case& c : cases) {
        Contact::Fields f = c.fields;
        f.firstName = QString::fromLatin1(c.name);
        contacts.append(add(f));
    }
    const QString doc = hubSpotContactCSV(contacts);
    const Parsed p = parse(doc);
    EXPECT_TRUE(p.bom);
    EXPECT_FALSE(p.endsWithBreak);
    EXPECT_EQ(p.bareLF, 0);
    // The extra row is the header, so case i is read from row i + 1 below.
    ASSERT_EQ(p.rows.size(), cases.size() + 1);
    EXPECT_EQ(p.rows[0], kHubSpotTitles);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QStringList& row = p.rows[i + 1];
        ASSERT_EQ(row.size(), 16) << cases[i].name;
        EXPECT_EQ(row[0], cases[i].name);
        EXPECT_EQ((QStringList{ row[2], row[3], row[10], row[12], row[15] }), cases[i].expected) << cases[i].name;
        // The lifecycle stage is the same for each case, whatever the lead status.
        EXPECT_EQ(row[11], "lead");
    }
    EXPECT_TRUE(doc.startsWith(QStringLiteral("\uFEFF\"First Name\",\"Last Name\",Email,\"Phone Number\",")));
    // The row with the empty summary: its note ends in a space and is therefore quoted. The CR LF
    // right behind it shows that Notes closes the row.
    EXPECT_TRUE(doc.contains(",\"Summary: \"\r\n"));
}

// Saved contacts are written from their stored rows, a batch at a time;
// the document is the same as from the records before the save, after a
// reopen, across batches, in the list's order, and with unsaved changes and
// deleted contacts in the list.
TEST_F(ContactCSV, StoredRowsWriteWhatTheRecordsWrite)
{
    // The different moduli mix present and absent fields in many combinations. For example,
    // contact 12 has a score, a rating of 0 and a null verified email, but no last name, meeting
    // time or summary.
    QList<Contact*> all;
    for (int i = 0; i < 1100; ++i) {
        Contact::Fields f;
        f.firstName = QStringLiteral("N\u00e9%1").arg(i);
        if (i % 2) f.lastName = QStringLiteral("Line\nbreak, \"quoted\"");
        if (i % 3 == 0) f.overallScore = i / 7.0;
        // With i a multiple of 4, i % 6 gives 0, 4 or 2, so ratings of zero are stored beside
        // absent ones and the two must stay apart after a save.
        if (i % 4 == 0) f.interactionRating = i % 6;
        if (i % 5 == 0) f.metAt = QDateTime(QDate(2026, 3, 5), QTime(14, 7, i % 60, 250), Qt::UTC);
        if (i % 6 == 0) f.verifiedEmail = QString();
        if (i % 7 == 0) f.email = QStringLiteral("n%1@acme.io").arg(i);
        if (i % 8 == 0) f.aiSummary = QStringLiteral("Summary %1").arg(i);
        f.status = i % 3 ? Contact::MeetingStatus::met : Contact::MeetingStatus::declined;
        f.isTarget = i % 2 == 0;
        all.append(add(f));
    }
    // After this, all[k] is the contact numbered 1099 - k: all[0] is 1099, all[5] is 1094 and
    // all[7] is 1092. The checks at the end rely on it.
    std::reverse(all.begin(), all.end()); // not the store's order
    // Both documents are taken before the save and serve as the expected text for each later
    // comparison.
    const QString generic = genericContactCSV(all);
    const QString hubSpot = hubSpotContactCSV(all);
    QString error;
    ASSERT_TRUE(store.context->save(&error)) << qPrintable(error);
    EXPECT_EQ(genericContactCSV(all), generic);
    EXPECT_EQ(hubSpotContactCSV(all), hubSpot);

    auto reopened = makeContainer(store.path(QStringLiteral("QuillmereMac.store")), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    QList<Contact*> again;
    // Looked up one by one by id, so the list keeps the reversed order whatever order the store
    // would give.
    for (const Contact* c : all) again.append(reopened->mainContext()->find<Contact>(c->id()));
    ASSERT_EQ(again.size(), all.size());
    EXPECT_EQ(genericContactCSV(again), generic);
    EXPECT_EQ(hubSpotContactCSV(again), hubSpot);

    const QStringList lines = generic.split(QStringLiteral("\r\n"));
    Contact* renamed = all[5];
    Contact* deleted = all[7];
    renamed->setFirstName(QStringLiteral("Renamed"));
    store.context->remove(deleted);
    // Neither the rename nor the removal is saved at this point. The list also names one contact
    // twice, and each mention must give its own row.
    const QStringList mixed = genericContactCSV({ deleted, renamed, all[0], renamed }).split(QStringLiteral("\r\n"));
    ASSERT_EQ(mixed.size(), 5);
    EXPECT_EQ(mixed[1], lines[8]);
    EXPECT_EQ(mixed[2], QString(lines[6]).replace(QStringLiteral("N\u00e91094"), QStringLiteral("Renamed")));
    EXPECT_EQ(mixed[3], lines[1]);
    EXPECT_EQ(mixed[4], mixed[2]);
}

TEST_F(ContactCSV, AnEmptyListGivesTheHeaderRowAlone)
{
    // The text is compared directly, without the reader, which pins down the quoting: titles with
    // a space are quoted, State/Region is not, and no line break follows the last title.
    EXPECT_EQ(genericContactCSV({}),
              QStringLiteral("\uFEFF\"First Name\",\"Last Name\",Company,Title,Email,Phone,\"LinkedIn URL\",Country,"
                             "City,State/Region,Tier,\"Overall Score\",\"Meeting Status\",\"Is Target\",\"Is Favorite\","
                             "\"Interaction Rating\",\"Captured By\",\"Met At\",\"Company Industry\",\"Company Size\","
                             "\"Company Website\",\"Verified Email\",\"Verified Phone\",\"AI Summary\","
                             "\"AI Follow-Up Priority\",\"Why Meet\",\"Approach Angle\",\"Watch Outs\""));
    const Parsed p = parse(hubSpotContactCSV({}));
    EXPECT_TRUE(p.bom);
    EXPECT_FALSE(p.endsWithBreak);
    EXPECT_EQ(p.rows, (QList<QStringList>{ kHubSpotTitles }));
}

namespace {

// The event's contacts saved, then seen through a context of their own that
// has read none of their values yet; another program can take the contacts'
// table away for a moment, as while it rebuilds it.
class ContactCSVReads : public ContactCSV {
protected:
    // The expected documents are written through the first context, after the save. The second
    // container opens the same file, so its context has to fetch the contacts' values from the
    // store itself.
    void SetUp() override
    {
        add({ .firstName = "Anna", .lastName = "Berg", .company = "Acme, Inc.", .aiSummary = "Keen buyer" });
        add({ .firstName = "Bo", .status = Contact::MeetingStatus::met });
        QString error;
        ASSERT_TRUE(store.context->save(&error)) << qPrintable(error);
        generic = genericContactCSV(event->contacts());
        hubSpot = hubSpotContactCSV(event->contacts());
        reopened = makeContainer(storePath(), &error);
        ASSERT_TRUE(reopened) << qPrintable(error);
        context = reopened->mainContext();
        expo = context->find<Event>(event->id());
        ASSERT_TRUE(expo);
    }
    QString storePath() const { return store.path(QStringLiteral("QuillmereMac.store")); }
    // Values read so far are forgotten: the next reads go to the store.
    void forgetValues()
    {
        context->dropUnusedValues();
        context->dropUnusedValues();
    }
    // Renaming through a separate connection leaves the open container as it is; its next read of
    // the contacts fails with "no such table: Contact". Each call needs a matching giveTableBack
    // before the store can be read again.
    bool takeTableAway() { return qm::test::execOnAnotherConnection(storePath(), R"(ALTER TABLE "Contact" RENAME TO "ContactAway")"); }
    bool giveTableBack() { return qm::test::execOnAnotherConnection(storePath(), R"(ALTER TABLE "ContactAway" RENAME TO "Contact")"); }

    QString generic, hubSpot;
    std::unique_ptr<ModelContainer> reopened;
    ModelContext* context = nullptr;
    Event* expo = nullptr;
};

} // namespace

TEST_F(ContactCSVReads, AValueThatCannotBeReadMakesNoDocument)
{
    // Both writers share one signature, so the same steps run on each through a function pointer.
    struct Layout {
        const char* name;
        QString (*write)(const QList<Contact*>&, QString*);
        QString expected;
    };
    for (const Layout& l : { Layout{ "generic", &genericContactCSV, generic },
                             Layout{ "HubSpot", &hubSpotContactCSV, hubSpot } }) {
        SCOPED_TRACE(l.name);
        // The list is fetched while the table is still there, and its values are forgotten
        // afterwards. The read that fails is then the writer's own, not the one that lists the
        // contacts.
        const QList<Contact*> contacts = expo->contacts();
        ASSERT_EQ(contacts.size(), 2);
        forgetValues();
        ASSERT_TRUE(takeTableAway());
        QString error;
        const QString document = l.write(contacts, &error);
        ASSERT_TRUE(giveTableBack());
        // The document must be null, not a header with some of the rows, so a caller can tell a
        // failed read from a list without contacts.
        EXPECT_TRUE(document.isNull()) << document.toStdString();
        EXPECT_EQ(error, QStringLiteral("the contacts could not be read (no such table: Contact)"));

        // The same contact objects can be written once the table is back. The error string still
        // holds the earlier message here, so finding it empty afterwards shows that a successful
        // write clears it.
        EXPECT_EQ(l.write(contacts, &error), l.expected);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

namespace {

// Save panels that answer with one path and count the questions.
struct CsvSavePanels : ExportPanels {
    // Both pointers lead to variables of the test, which must outlive the panels; the count is
    // kept there because the factory makes a new object at each call.
    QString* answer;
    int* asked;
    CsvSavePanels(QString* a, int* n) : answer(a), asked(n) {}
    std::optional<QString> chooseSaveLocation(const SaveRequest&) override
    {
        ++*asked;
        return *answer;
    }
    std::optional<QString> chooseFolder(const FolderRequest&) override { return std::nullopt; }
    void revealInFileViewer(const QString&) override {}
};

} // namespace

TEST_F(ContactCSVReads, TheExportSheetWritesNoFileAndSaysWhichReadFailed)
{
    QString answer = store.path(QStringLiteral("Expo_contacts.csv"));
    int asked = 0;
    setExportPanelsFactory([&](QWidget*) { return std::make_unique<CsvSavePanels>(&answer, &asked); });
    ExportSheet sheet(expo, context);
    // The sheet is built while the table is readable, so the values are dropped after that to make
    // the export read them again.
    forgetValues();
    ASSERT_TRUE(takeTableAway());
    sheet.exportContacts();
    ASSERT_TRUE(giveTableBack());
    EXPECT_EQ(sheet.exportError(),
              QStringLiteral("Nothing was exported: the contacts could not be read (no such table: Contact)"));
    // The contacts are read before a place to save is asked for, so a failed read never brings up
    // the panel.
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(QFile::exists(answer));
    EXPECT_NE(sheet.result(), QDialog::Accepted);

    // Once the table is back, the same export writes the whole document.
    sheet.exportContacts();
    // The factory refers to local variables of this test, so it is replaced before they go out of
    // scope.
    setExportPanelsFactory({});
    EXPECT_FALSE(sheet.exportError()) << sheet.exportError()->toStdString();
    // One question for both attempts together: the failed one added none.
    EXPECT_EQ(asked, 1);
    QFile written(answer);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The sheet's untouched settings give the generic layout for all contacts, byte for byte as
    // the writer returns it.
    EXPECT_EQ(written.readAll(), generic.toUtf8());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(ContactCSVReads, TheSheetSaysItCannotCountAndCountsOnceTheStoreReads)
{
    using Scope = ExportSheetRules::Scope;
    // Short intervals let the sheet's new attempt come well within the wait below.
    context->setRetryIntervals(10, 10);
    // Taken away before the sheet is built, so its very first count fails.
    ASSERT_TRUE(takeTableAway());
    ExportSheet sheet(expo, context);
    ASSERT_TRUE(giveTableBack());
    EXPECT_EQ(sheet.footerLabel()->text(), QStringLiteral("The contacts could not be read (no such table: Contact)"));
    // No number in brackets while the count is unknown; a zero would read as a real answer.
    EXPECT_EQ(sheet.scopeButton(Scope::met)->text(), QStringLiteral("Met Only"));
    EXPECT_FALSE(sheet.exportButton()->isEnabled());

    // The export button becoming enabled is the sign that the count succeeded. Of the two
    // contacts, Bo is the one met, hence the 1 below.
    ASSERT_TRUE(waitUntil([&] { return sheet.exportButton()->isEnabled(); }, 10000));
    EXPECT_EQ(sheet.footerLabel()->text(), QStringLiteral("2 contacts will be exported"));
    EXPECT_EQ(sheet.scopeButton(Scope::all)->text(), QStringLiteral("All Contacts (2)"));
    EXPECT_EQ(sheet.scopeButton(Scope::met)->text(), QStringLiteral("Met Only (1)"));
}

TEST(CsvEscape, TableOfFields)
{
    // Breaks are turned into spaces, and the resulting space then calls for quotes. CR LF counts
    // as one break, but LF CR as two, so "a\n\rb" gets two spaces. A tab, a slash and a
    // non-breaking space do not lead to quoting, and a lone quote becomes four: two doubled inside
    // two enclosing.
    const QList<std::pair<QString, QString>> cases{
        { "", "" },
        { "plain", "plain" },
        { "State/Region", "State/Region" },
        { "two words", "\"two words\"" },
        { "a,b", "\"a,b\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "\"", "\"\"\"\"" },
        { "a\r\nb", "\"a b\"" },
        { "a\n\rb", "\"a  b\"" },
        { "a\rb", "\"a b\"" },
        { "\r\n", "\" \"" },
        { "tab\there", "tab\there" },
        { QStringLiteral("non\u00A0breaking"), QStringLiteral("non\u00A0breaking") },
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(csvEscape(in), out) << in.toStdString();
}
