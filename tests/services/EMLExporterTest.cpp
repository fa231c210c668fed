// The .eml export: the HTML rendering of draft bodies, file names, free
// locations, messages read back with Python's email package, and exports
// through scripted panels, including writes that fail.
#include "ServicesFixture.h"

#include "platform/AppSettings.h"
#include "services/EMLExporter.h"
#include "services/QuotedPrintable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

using namespace qm;
using namespace qm::testing;

namespace {

// The exact page opening expected before a rendered body. With kTail it lets a table list just the
// inner HTML. The comparison is character for character, so a change to the style in the exporter
// needs the same change here.
const QString kHead = QStringLiteral(
    "<!DOCTYPE html>\n<html>\n<head><meta charset=\"UTF-8\"></head>\n"
    "<body style=\"font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; "
    "font-size: 14px; line-height: 1.5; color: #1F2937;\">\n");
// No line break follows the closing tag. The read-back test relies on this when it adds one CR LF
// to the expected body.
const QString kTail = QStringLiteral("</body>\n</html>");

// A file that cannot be opened reads as empty, just like one with no bytes. A test that needs to
// tell the two apart has to check for content or for the file itself.
QByteArray readFile(const QString& path)
{
    // Opened without the text flag, so CR LF pairs arrive unchanged and the header checks can
    // search for them.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Panels that answer as scripted and record what they were asked.
class ScriptedPanels : public ExportPanels {
public:
    // Left unset, the answer is what a cancelled panel gives, so a fresh ScriptedPanels cancels
    // whatever it is asked. A test sets a path here to let the export go on.
    std::optional<QString> saveAnswer;
    std::optional<QString> folderAnswer;
    // Requests are kept in the order they came, across several exports on the same object. Their
    // count shows whether a panel was opened at all.
    QList<SaveRequest> saveRequests;
    QList<FolderRequest> folderRequests;
    // Paths add up over exports too, so a test that runs a second export and checks this list has
    // to clear it first.
    QStringList revealed;

    std::optional<QString> chooseSaveLocation(const SaveRequest& r) override
    {
        // Recorded before the answer is given, so a cancelled request counts as well.
        saveRequests.append(r);
        return saveAnswer;
    }
    std::optional<QString> chooseFolder(const FolderRequest& r) override
    {
        folderRequests.append(r);
        return folderAnswer;
    }
    void revealInFileViewer(const QString& path) override { revealed.append(path); }
};

// Parses a message from stdin with the standard library's MIME parser.
const QString kMailReader = QStringLiteral(R"PY(
import email, email.policy, email.utils, json, sys
raw = sys.stdin.buffer.read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
def mailbox(h):
    a = msg[h].addresses[0]
    return [a.display_name, a.addr_spec]
defects = [type(d).__name__ for d in msg.defects]
for k in msg.keys():
    defects += [type(d).__name__ for d in msg[k].defects]
body_lines = raw.split(b'\r\n\r\n', 1)[1].split(b'\r\n')
json.dump({
    'keys': msg.keys(),
    'subject': str(msg['Subject']),
    'from': mailbox('From'),
    'to': mailbox('To'),
    'contentType': msg.get_content_type(),
    'charset': msg.get_content_charset(),
    'cte': msg['Content-Transfer-Encoding'],
    'mailer': msg['X-Mailer'],
    'messageID': msg['Message-ID'],
    'date': msg['Date'],
    'dateParses': email.utils.parsedate_to_datetime(msg['Date']) is not None,
    'body': msg.get_content(),
    'defects': defects,
    'longestBodyLine': max(len(l) for l in body_lines),
    'bareLineBreaks': raw.replace(b'\r\n', b'').count(b'\n') + raw.replace(b'\r\n', b'').count(b'\r'),
    'endsWithCRLF': raw.endswith(b'\r\n'),
}, sys.stdout)
)PY");

// Bare file names in the order of the results. Comparing the list checks the order of the files as
// well as their names.
QStringList names(const EMLExporter::BatchOutcome& outcome)
{
    QStringList out;
    for (const auto& r : outcome.results) out << QFileInfo(r.fileURL.toLocalFile()).fileName();
    return out;
}

// Gives a test its own store with one event, since contacts are created within an event. Tests
// build contacts and drafts here, then pass the draft records to the exporter.
class EMLExport : public ::testing::Test {
protected:
    // An email of nullopt and an empty string are different inputs, and the tests use both.
    Contact* contact(const QString& first, const QString& last, const std::optional<QString>& email)
    {
        return store.contact(event, { .firstName = first, .lastName = last, .email = email });
    }

    // Must stay declared before event: members are initialised in declaration order, and the
    // initialiser of event calls into store.
    StoreFixture store;
    Event* event = store.event("Expo");
};

} // namespace

// Compares the whole page for a body. Blank lines end a paragraph or a list, a single line break
// inside a paragraph becomes a br tag, and text is escaped for HTML except for quotes and
// apostrophes.
TEST(MarkdownToHTML, TableOfBodies)
{
    // Pairs of body and inner HTML. A list marker needs a space after it, so "-no space" stays
    // paragraph text. The run of markers can be longer than one: in "- - **x** y" it takes
    // everything up to the x and leaves "x** y". Underscores inside a word still count as
    // emphasis, as snake_case_name shows.
    const QList<std::pair<QString, QString>> cases{
        { "", "" },
        { "Hello\nWorld", "<p>Hello<br>\nWorld</p>\n" },
        { "A\n\n\nB\n", "<p>A</p>\n<p>B</p>\n" },
        { "  indented \t\n\t", "<p>indented</p>\n" },
        { QString::fromUtf8("- one\n* two\n• three\nafter"),
          "<ul>\n  <li>one</li>\n  <li>two</li>\n  <li>three</li>\n</ul>\n<p>after</p>\n" },
        { "para\n- item\n\n- next", "<p>para</p>\n<ul>\n  <li>item</li>\n</ul>\n<ul>\n  <li>next</li>\n</ul>\n" },
        { "-no space\n*not a list*", "<p>-no space<br>\n<em>not a list</em></p>\n" },
        { "- item with **bold**", "<ul>\n  <li>item with <strong>bold</strong></li>\n</ul>\n" },
        // The marker run eats the opening asterisks: the bold is lost and its closing pair stays.
        { "- **bold** first", "<ul>\n  <li>bold** first</li>\n</ul>\n" },
        { "- - **x** y", "<ul>\n  <li>x** y</li>\n</ul>\n" },
        { "* **Bold** start", "<ul>\n  <li>Bold** start</li>\n</ul>\n" },
        { "<b>tag</b> & co", "<p>&lt;b&gt;tag&lt;/b&gt; &amp; co</p>\n" },
        { "He said \"hi\", it's fine", "<p>He said \"hi\", it's fine</p>\n" },
        { "snake_case_name", "<p>snake<em>case</em>name</p>\n" },
        { "__strong__, *em* and _em_", "<p><strong>strong</strong>, <em>em</em> and <em>em</em></p>\n" },
        { "a\r\nb", "<p>a\r<br>\nb</p>\n" }, // a CR stays part of its line
    };
    for (const auto& [body, inner] : cases) EXPECT_EQ(EMLExporter::markdownToHTML(body), kHead + inner + kTail) << body.toStdString();
}

// The name is the contact's name, a dash and the subject, with the subject cut to 40 characters
// and the outer spaces of the whole trimmed.
TEST_F(EMLExport, FileNames)
{
    Contact* anna = contact("Anna", "Berg", "anna@acme.io");
    Contact* nameless = contact("", "", std::nullopt);
    // One visible character made of two code points, which take four UTF-16 units. The limit of 40
    // counts visible characters: 40 of the 45 survive, which is 160 units. A cut by units would
    // keep only ten.
    const QString thumbs = QString::fromUtf8("👍🏽").repeated(45);
    struct Case {
        Contact* contact;
        QString subject;
        QString expected;
    };
    // Colon and slash become hyphens while double quotes are dropped. An empty name or subject
    // leaves its side of the dash blank, and trimming removes the space there. In the row about
    // forty characters the x is the 39th and a space the 40th, so the cut ends in a space that
    // must go before the extension is added.
    const QList<Case> cases{
        { anna, "Follow-up", QString::fromUtf8("Anna Berg — Follow-up.eml") },
        { nullptr, "Follow-up", QString::fromUtf8("Draft — Follow-up.eml") },
        { nameless, "Follow-up", QString::fromUtf8("— Follow-up.eml") },
        { anna, "", QString::fromUtf8("Anna Berg —.eml") },
        { anna, "Re: Q3/Q4 \"plan\"", QString::fromUtf8("Anna Berg — Re- Q3-Q4 plan.eml") },
        { anna, "0123456789012345678901234567890123456789TAIL",
          QString::fromUtf8("Anna Berg — 0123456789012345678901234567890123456789.eml") },
        { anna, "Ends with a space at forty characters x  more",
          QString::fromUtf8("Anna Berg — Ends with a space at forty characters x.eml") },
        { anna, thumbs, QString::fromUtf8("Anna Berg — ") + QString::fromUtf8("👍🏽").repeated(40) + ".eml" },
    };
    for (const Case& c : cases) {
        // The body is empty because it plays no part in the name.
        FollowUpDraft* d = store.draft(c.contact, c.subject, "");
        EXPECT_EQ(EMLExporter::exportDraftFileName(d), c.expected) << c.subject.toStdString();
    }
}

// Replacement is one for one, so the number of underscores shows how many characters were
// replaced.
TEST_F(EMLExport, FileNamesTurnControlCharactersIntoUnderscores)
{
    Contact* anna = contact("Anna", "Berg", "anna@acme.io");
    struct Case {
        const char* name;
        QString subject;
        QString expected; // what the subject becomes in the name
    };
    // The row of marks holds six direction characters and yields six underscores, the last two
    // side by side. The zero width joiner in the row that stays unchanged is a format character
    // like them, so replacing by Unicode category alone would break that row and the emoji
    // sequences that depend on the joiner.
    const QList<Case> cases{
        { "line feed inside", "a\nb", "a_b" },
        { "tab", "a\tb", "a_b" },
        { "escape and bell", "a\x1b[31mb\x07", "a_[31mb_" },
        { "delete and a C1 control", QStringLiteral("a\u007Fb\u0085c"), "a_b_c" },
        { "right-to-left override", QStringLiteral("invoice\u202Egpj.exe"), "invoice_gpj.exe" },
        { "marks, embeddings and isolates", QStringLiteral("\u200Ea\u200Fb\u202Ac\u2066d\u2069\u061C"), "_a_b_c_d__" },
        { "line separator", QStringLiteral("a\u2028b"), "a_b" },
        { "everything else stays", QStringLiteral("Caf\u00e9 \u65e5\u672c \U0001F44D\U0001F3FD \u05D0 a\u200Db"),
          QStringLiteral("Caf\u00e9 \u65e5\u672c \U0001F44D\U0001F3FD \u05D0 a\u200Db") },
        { "line breaks at the end of the name are trimmed", "\nHello\r\n", "_Hello" },
    };
    for (const Case& c : cases) {
        FollowUpDraft* d = store.draft(anna, c.subject, "");
        EXPECT_EQ(EMLExporter::exportDraftFileName(d), QString::fromUtf8("Anna Berg — ") + c.expected + ".eml") << c.name;
    }
    // The contact's name is part of the name too.
    FollowUpDraft* d = store.draft(contact(QStringLiteral("Ann\u202E"), "Lee\n", std::nullopt), "Hi", "");
    // The line feed after Lee ends the contact's name but sits in the middle of the file name, so
    // it turns into an underscore instead of being trimmed.
    EXPECT_EQ(EMLExporter::exportDraftFileName(d), QString::fromUtf8("Ann_ Lee_ — Hi.eml"));
}

// An address that could be read as several, or could end its header line early, is dropped as a
// whole. No part of it is kept, and the message is still written with an empty To line.
TEST_F(EMLExport, AnAddressThatIsNotOneAddressLeavesToEmpty)
{
    // Each entry holds a character that separates or delimits addresses, a line break of some
    // kind, or a quoted local part with a space in it.
    const QStringList unsafe{
        QStringLiteral("victim@example.com>, \"Attacker\" <attacker@evil.example"),
        QStringLiteral("victim@example.com\nBcc: attacker@evil.example"),
        QStringLiteral("victim@example.com\rBcc: attacker@evil.example"),
        QStringLiteral("victim@example.com\u2028attacker@evil.example"),
        QStringLiteral("victim@example.com<attacker@evil.example"),
        QStringLiteral("victim@example.com>attacker@evil.example"),
        QStringLiteral("victim@example.com,attacker@evil.example"),
        QStringLiteral("victim@example.com;attacker@evil.example"),
        QStringLiteral("\"victim@example.com attacker\"@evil.example"),
    };
    // Shared by all rounds of the loop, so from the second round on the batch files get numbered
    // names. The checks below therefore take paths from the results and do not build them.
    const QString folder = store.path("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& email : unsafe) {
        SCOPED_TRACE(email.toStdString());
        Contact* eve = contact("Eve", "Ng", email);
        FollowUpDraft* d = store.draft(eve, "Hi", "x");
        // The cut falls at the first blank line and drops the CR LF that ends the last header.
        // That is why nine header lines hold eight line breaks.
        const QString headers = EMLExporter::emlContent(d, "Sam").section(QStringLiteral("\r\n\r\n"), 0, 0);
        // The header itself has to stay, with nothing after the colon and space.
        EXPECT_TRUE(headers.contains(QStringLiteral("\r\nTo: \r\n")));
        EXPECT_FALSE(headers.contains(QStringLiteral("evil.example")));
        EXPECT_FALSE(headers.contains(QStringLiteral("victim")));
        EXPECT_EQ(headers.count(QStringLiteral("\r\n")), 8); // the nine header lines and no other
        EXPECT_TRUE(headers.contains(QStringLiteral("\r\nFrom: \"Sam\" <noreply@quillmere.local>\r\n")));

        // Both exports write the file and name the draft.
        ScriptedPanels panels;
        // The same path in each round: a single export replaces the file from the round before.
        panels.saveAnswer = store.path("single.eml");
        const EMLExporter::SingleOutcome single = EMLExporter::exportDraft(d, panels);
        EXPECT_EQ(single.status, EMLExporter::SingleOutcome::Status::written);
        // A missing recipient is reported next to the status and does not turn a written file into
        // a failure.
        EXPECT_TRUE(single.withoutRecipient);
        panels.folderAnswer = folder;
        // A draft with a usable address goes first, so results[0] is the one whose To line is
        // checked below, and the list of drafts without a recipient must hold only the second.
        const QList<FollowUpDraft*> drafts{ store.draft(contact("Anna", "Berg", "anna@acme.io"), "Hi", "x"), d };
        const EMLExporter::BatchOutcome batch = EMLExporter::exportDraftsToFolder(drafts, panels);
        EXPECT_EQ(batch.results.size(), 2);
        EXPECT_TRUE(batch.failures.isEmpty());
        // An assertion and not an expectation, because the next line indexes the list.
        ASSERT_EQ(batch.withoutRecipient.size(), 1);
        EXPECT_EQ(batch.withoutRecipient[0].contactName, QStringLiteral("Eve Ng"));
        EXPECT_TRUE(readFile(batch.results[0].fileURL.toLocalFile()).contains("\r\nTo: \"Anna Berg\" <anna@acme.io>\r\n"));
    }
    // A single address keeps its display name, quoted with its own quotes escaped.
    FollowUpDraft* plain = store.draft(contact("Ann \"A\"", "Lee", "ann.lee+expo@acme.io"), "Hi", "x");
    EXPECT_TRUE(EMLExporter::emlContent(plain, "Sam").contains(QStringLiteral("\r\nTo: \"Ann \\\"A\\\" Lee\" <ann.lee+expo@acme.io>\r\n")));
}

// Asking for a free location creates nothing. The answer changes only once something exists at the
// path, so the test creates a file between the calls.
TEST_F(EMLExport, FreeLocationsAreNumbered)
{
    QDir dir(store.path(QString()));
    // An assertion that fails in here leaves only the lambda, not the test. The file is closed,
    // empty, when f goes out of scope.
    auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(EMLExporter::uniqueFileURL(dir.path(), "a.eml"), dir.filePath("a.eml"));
    touch("a.eml");
    // Numbering starts at 2, the unnumbered file being the first.
    EXPECT_EQ(EMLExporter::uniqueFileURL(dir.path(), "a.eml"), dir.filePath("a (2).eml"));
    touch("a (2).eml");
    EXPECT_EQ(EMLExporter::uniqueFileURL(dir.path(), "a.eml"), dir.filePath("a (3).eml"));
    touch("v1.2 notes.eml");
    // The number goes before the last dot, so the dot in v1.2 is left alone.
    EXPECT_EQ(EMLExporter::uniqueFileURL(dir.path(), "v1.2 notes.eml"), dir.filePath("v1.2 notes (2).eml"));
    ASSERT_TRUE(dir.mkdir("folder.eml")); // anything at the path counts, a folder too
    EXPECT_EQ(EMLExporter::uniqueFileURL(dir.path(), "folder.eml"), dir.filePath("folder (2).eml"));
}

// Builds messages from awkward names, subjects and bodies and checks them twice: as an independent
// parser understands them, and as raw text where the exact form of a line matters.
TEST_F(EMLExport, MessagesReadBackWithAMimeParser)
{
    // 258 characters on one line, with an accented letter in each repeat. It is far beyond the 76
    // allowed on an encoded line, so the body needs soft line breaks and escapes.
    const QString longLine = QString::fromUtf8("Très long paragraphe ").repeated(12) + QStringLiteral("end   ");
    struct Case {
        const char* name;
        Contact* contact;
        QString subject;
        QString body;
        QString displayName;
        // Left empty in a row whose subject is not ASCII. The check then expects the Base64 form
        // instead.
        QString subjectLine; // raw Subject line
        QStringList from;    // display name, address as parsed
        QStringList to;
    };
    Contact* anna = contact("Anna", "Berg", "anna@acme.io");
    // Here the contact exists but its address is an empty string. The expected To address is then
    // the sender's own, while a draft with no contact at all gets the placeholder address.
    Contact* nameless = contact("", "", "");
    // BEL, ESC, DEL, VT, FF, tab and the C1 control NEL in the names.
    Contact* controlled = contact(QString::fromUtf8("An\x07na\x1b"), QString::fromUtf8("B\x7f\u0085erg"), "anna@acme.io");
    // Control characters are replaced one for one, so CR LF in a subject leaves two spaces. In the
    // controlled contact, the ESC at the end of the first name and the space between the names
    // give two spaces before B, and DEL and NEL give two after it. The backslash row needs
    // escaping: a bare backslash would take the closing quote of the name with it.
    const QList<Case> cases{
        { "control characters in names become spaces", controlled, "Hi", "x", "Sam\x0bLee", "Subject: Hi",
          { "Sam Lee", EMLExporter::senderAddress }, { "An na  B  erg", "anna@acme.io" } },
        { "plain ASCII", anna, "Great to meet you", "Hi **Anna**,\n\n- one\n- two\nBye", "Sam Lee",
          "Subject: Great to meet you", { "Sam Lee", EMLExporter::senderAddress }, { "Anna Berg", "anna@acme.io" } },
        { "accented subject, quoted sender", anna, QString::fromUtf8("Café ☕ next week"), longLine,
          "Sam \"The Man\" Lee", QString(), { "Sam \"The Man\" Lee", EMLExporter::senderAddress },
          { "Anna Berg", "anna@acme.io" } },
        { "no contact, default sender", nullptr, "Hello", "x", "", "Subject: Hello",
          { EMLExporter::defaultSenderName, EMLExporter::senderAddress }, { "", EMLExporter::placeholderAddress } },
        { "contact without name or address", nameless, "Hello", "", "Sam", "Subject: Hello",
          { "Sam", EMLExporter::senderAddress }, { "", EMLExporter::senderAddress } },
        { "line breaks cannot add headers", anna, "Hi\r\nBcc: evil@example.org", "x", "Sam\nLee",
          "Subject: Hi  Bcc: evil@example.org", { "Sam Lee", EMLExporter::senderAddress },
          { "Anna Berg", "anna@acme.io" } },
        { "control characters in the subject become spaces", anna, QString::fromUtf8("Hi\x07 there\x1b\t\u0085!"), "x",
          "Sam", "Subject: Hi  there   !", { "Sam", EMLExporter::senderAddress }, { "Anna Berg", "anna@acme.io" } },
        { "backslash at the end of a name", anna, "Hi", "x", "Sam\\", "Subject: Hi",
          { "Sam\\", EMLExporter::senderAddress }, { "Anna Berg", "anna@acme.io" } },
    };
    for (const Case& c : cases) {
        FollowUpDraft* d = store.draft(c.contact, c.subject, c.body);
        const QString eml = EMLExporter::emlContent(d, c.displayName);
        // The parser gets the message as UTF-8 bytes on its standard input and answers with one
        // JSON object, which the checks below read by key.
        const QJsonObject m = runPython(kMailReader, eml.toUtf8()).object();

        QStringList keys;
        for (const QJsonValue& k : m.value("keys").toArray()) keys.append(k.toString());
        // The whole list is compared, order included, so a header slipped in through a name or
        // subject would show up as an extra entry.
        EXPECT_EQ(keys, (QStringList{ "MIME-Version", "Date", "Message-ID", "From", "To", "Subject", "Content-Type",
                                      "Content-Transfer-Encoding", "X-Mailer" }))
            << c.name;
        QString shownSubject = c.subject;
        // Repeats the exporter's replacement on the input, so one comparison serves every row. A
        // subject without control characters passes through unchanged.
        for (QChar& ch : shownSubject)
            if (ch.category() == QChar::Other_Control) ch = ' ';
        EXPECT_EQ(m.value("subject").toString(), shownSubject) << c.name;
        // The encoded form is computed from the subject as given, before any replacement. A row
        // that leaves subjectLine empty must therefore have no control characters in its subject.
        if (!c.subjectLine.isEmpty()) { EXPECT_TRUE(eml.contains(c.subjectLine + "\r\n")) << c.name; }
        else { EXPECT_TRUE(eml.contains("Subject: =?UTF-8?B?" + c.subject.toUtf8().toBase64() + "?=\r\n")) << c.name; }
        EXPECT_EQ(m.value("from").toVariant().toStringList(), c.from) << c.name;
        EXPECT_EQ(m.value("to").toVariant().toStringList(), c.to) << c.name;
        EXPECT_EQ(m.value("contentType").toString(), "text/html");
        EXPECT_EQ(m.value("charset").toString(), "utf-8");
        EXPECT_EQ(m.value("cte").toString(), "quoted-printable");
        EXPECT_EQ(m.value("mailer").toString(), "Quillmere Companion");
        // A UUID in lower case hexadecimal without braces, followed by the fixed host part.
        EXPECT_TRUE(QRegularExpression("^<[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}@quillmere\\.local>$")
                        .match(m.value("messageID").toString())
                        .hasMatch())
            << m.value("messageID").toString().toStdString();
        // Day and month names must be the English ones whatever the locale, the day has two
        // digits, and the zone is a numeric offset such as +0200.
        EXPECT_TRUE(QRegularExpression("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|"
                                       "Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$")
                        .match(m.value("date").toString())
                        .hasMatch())
            << m.value("date").toString().toStdString();
        EXPECT_TRUE(m.value("dateParses").toBool());
        // The decoded body is the HTML rendering, with CR LF line breaks.
        EXPECT_EQ(m.value("body").toString(), EMLExporter::markdownToHTML(c.body).replace("\n", "\r\n") + "\r\n")
            << c.name;
        EXPECT_EQ(m.value("defects").toArray().size(), 0) << c.name;
        // The 76 includes the equals sign that marks a soft line break.
        EXPECT_LE(m.value("longestBodyLine").toInt(), 76) << c.name;
        // Counts CR and LF characters left over once the CR LF pairs are taken out.
        EXPECT_EQ(m.value("bareLineBreaks").toInt(), 0) << c.name;
        EXPECT_TRUE(m.value("endsWithCRLF").toBool()) << c.name;
    }
}

// A line feed becomes CR LF, while a lone carriage return is data and is escaped. A space or tab
// is escaped only at the end of a line, where it could be lost on the way.
TEST(QuotedPrintable, TableOfLines)
{
    // The length rows follow the limit of 76. A line of 76 fits as it is. With 77, a soft break
    // needs room for its equals sign, so 75 characters and the sign fill the first line and two
    // move on. After 74 characters an escape of three would reach 77, so it goes to the next line
    // whole. After 73 it reaches 76 and, with nothing following, stays.
    const QList<std::pair<QByteArray, QByteArray>> cases{
        { "", "" },
        { "plain text", "plain text" },
        { "a=b", "a=3Db" },
        { "trailing space \nnext\t", "trailing space=20\r\nnext=09" },
        { "caf\xc3\xa9", "caf=C3=A9" },
        { "cr\rinside", "cr=0Dinside" },
        { QByteArray(76, 'x'), QByteArray(76, 'x') },
        { QByteArray(77, 'x'), QByteArray(75, 'x') + "=\r\n" + "xx" },
        // An escape is never split over two lines.
        { QByteArray(74, 'x') + "\xc3\xa9", QByteArray(74, 'x') + "=\r\n=C3=A9" },
        { QByteArray(73, 'x') + "=", QByteArray(73, 'x') + "=3D" },
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(encodeQuotedPrintable(in), out) << in.toStdString();
}

// Runs one draft through three outcomes with the same panels object, changing only the answer
// between the calls.
TEST_F(EMLExport, SingleExportWritesReplacesCancelsAndReportsFailures)
{
    FollowUpDraft* d = store.draft(contact("Anna", "Berg", "anna@acme.io"), "Hello", "Body");
    ScriptedPanels panels;

    // Cancelled: nothing written, nothing returned.
    EMLExporter::SingleOutcome outcome = EMLExporter::exportDraft(d, panels);
    EXPECT_EQ(outcome.status, EMLExporter::SingleOutcome::Status::cancelled);
    ASSERT_EQ(panels.saveRequests.size(), 1);
    EXPECT_EQ(panels.saveRequests[0].title, "Export Email Draft");
    EXPECT_EQ(panels.saveRequests[0].suggestedName, QString::fromUtf8("Anna Berg — Hello.eml"));
    EXPECT_EQ(panels.saveRequests[0].fileExtension, "eml");
    EXPECT_TRUE(panels.saveRequests[0].canCreateDirectories);

    // Written, replacing what was there.
    const QString target = store.path("chosen.eml");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content that is longer than nothing");
    // Closed before the export so that the old content is on disk and no open handle remains on
    // the file to be replaced.
    old.close();
    panels.saveAnswer = target;
    outcome = EMLExporter::exportDraft(d, panels);
    EXPECT_EQ(outcome.status, EMLExporter::SingleOutcome::Status::written);
    EXPECT_EQ(outcome.fileURL.toLocalFile(), target);
    const QByteArray written = readFile(target);
    // The message must begin at the first byte, with nothing of the old content ahead of it.
    EXPECT_TRUE(written.startsWith("MIME-Version: 1.0\r\n"));
    EXPECT_TRUE(written.contains("\r\nTo: \"Anna Berg\" <anna@acme.io>\r\n"));

    // A location that cannot be written is a failure with its reason.
    panels.saveAnswer = store.path("missing-folder/chosen.eml");
    outcome = EMLExporter::exportDraft(d, panels);
    EXPECT_EQ(outcome.status, EMLExporter::SingleOutcome::Status::failed);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_FALSE(QFile::exists(store.path("missing-folder/chosen.eml")));
}

// A batch, unlike a single export, must not replace files: it takes a free name for each draft,
// looking at the disk as it goes.
TEST_F(EMLExport, BatchExportNumbersSharedNamesAndRevealsTheFirstFile)
{
    const QString folder = store.path("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Takes the plain name in advance, so even the first draft has to be numbered.
    QFile existing(folder + QString::fromUtf8("/Anna Berg — Hello.eml"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    Contact* anna = contact("Anna", "Berg", "anna@acme.io");
    const QList<FollowUpDraft*> drafts{ store.draft(anna, "Hello", "one"), store.draft(nullptr, "Note", "two"),
                                        store.draft(anna, "Hello", "three") };
    ScriptedPanels panels;
    panels.folderAnswer = folder;
    const EMLExporter::BatchOutcome outcome = EMLExporter::exportDraftsToFolder(drafts, panels);

    ASSERT_EQ(panels.folderRequests.size(), 1);
    EXPECT_EQ(panels.folderRequests[0].title, "Choose Export Folder");
    EXPECT_EQ(panels.folderRequests[0].prompt, "Export Here");
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_TRUE(outcome.failures.isEmpty());
    ASSERT_EQ(outcome.results.size(), 3);
    // The first draft finds its name taken and gets number 2. The third has the same contact and
    // subject, finds both the plain name and number 2 in use, and gets 3.
    const QStringList expectedNames{ QString::fromUtf8("Anna Berg — Hello (2).eml"), QString::fromUtf8("Draft — Note.eml"),
                                     QString::fromUtf8("Anna Berg — Hello (3).eml") };
    // A draft without a contact is called Draft in the file name but Unknown in the result.
    const QStringList expectedContacts{ "Anna Berg", "Unknown", "Anna Berg" };
    // Results keep the order of the drafts, so one index serves names, contacts and drafts alike.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(outcome.results[i].fileURL.toLocalFile(), folder + "/" + expectedNames[i]);
        EXPECT_EQ(outcome.results[i].contactName, expectedContacts[i]);
        const QByteArray eml = readFile(outcome.results[i].fileURL.toLocalFile());
        // Works because these subjects are plain ASCII. Another subject would be written in
        // encoded form and not be found this way.
        EXPECT_TRUE(eml.contains("\r\nSubject: " + drafts[i]->subject().toUtf8() + "\r\n")) << i;
    }
    EXPECT_EQ(readFile(existing.fileName()), QByteArray()); // the file that was there is untouched
    // One reveal for the whole batch, not one per file.
    EXPECT_EQ(panels.revealed, QStringList{ outcome.results[0].fileURL.toLocalFile() });
}

TEST_F(EMLExport, BatchExportNamesTheDraftsThatCouldNotBeWritten)
{
    const QString folder = store.path("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The cut to 40 characters applies to the subject only, so a contact's name this long reaches
    // the file system in full.
    Contact* longName = contact(QString(300, 'L'), "Long", "l@x.io"); // a file name beyond the system's limit
    const QList<FollowUpDraft*> drafts{ store.draft(longName, "Too long", "x"),
                                        store.draft(contact("Bo", "Ek", "bo@x.io"), "Fine", "y") };
    ScriptedPanels panels;
    panels.folderAnswer = folder;
    EMLExporter::BatchOutcome outcome = EMLExporter::exportDraftsToFolder(drafts, panels);
    // The failing draft comes first, which shows that the batch carries on after a failure.
    ASSERT_EQ(outcome.results.size(), 1);
    EXPECT_EQ(outcome.results[0].contactName, "Bo Ek");
    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_EQ(outcome.failures[0].draftID, drafts[0]->id());
    EXPECT_EQ(outcome.failures[0].contactName, longName->fullName());
    EXPECT_FALSE(outcome.failures[0].reason.isEmpty());
    // The first file that was written is revealed, not the one of the first draft.
    EXPECT_EQ(panels.revealed, QStringList{ outcome.results[0].fileURL.toLocalFile() });

    // A "folder" that is a file: every draft fails, nothing is revealed.
    QFile notAFolder(store.path("plain-file"));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    // Empties the record of the first batch, or the check at the end would see its entry.
    panels.revealed.clear();
    panels.folderAnswer = notAFolder.fileName();
    outcome = EMLExporter::exportDraftsToFolder(drafts, panels);
    EXPECT_TRUE(outcome.results.isEmpty());
    EXPECT_EQ(outcome.failures.size(), 2);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_TRUE(panels.revealed.isEmpty());
}

// The worker's export reads the drafts from a snapshot of the store file and
// writes what the export from records writes, byte for byte but for the
// moment and the message id: the same names, numbering, failures and
// messages on hostile values.
TEST_F(EMLExport, TheExportFromTheStoreFileWritesWhatTheRecordsWrite)
{
    Contact* anna = contact("Anna", "Berg", "anna@acme.io");
    const QList<FollowUpDraft*> drafts{
        store.draft(anna, "Hello", "**Bold** and _it_\n\n- one\n- two \u00e9"),
        store.draft(anna, "Hello", "same name, numbered"),
        store.draft(nullptr, "Note", "no contact"),
        store.draft(contact("", "", std::nullopt), "Re: Q3/Q4 \"plan\"", "nameless, no address"),
        store.draft(contact(QStringLiteral("Ann\u202E"), "Lee\n", QStringLiteral("ann.lee+expo@acme.io")),
                    QStringLiteral("invoice\u202Egpj.exe \U0001F44D\U0001F3FD"), QStringLiteral("a\u2028b\r\nc")),
        store.draft(contact("Eve", "Ng", QStringLiteral("victim@example.com\nBcc: attacker@evil.example")), "Hi",
                    "unsafe address"),
        store.draft(contact("Ann \"A\"", "Lee", "a@x.io"), "a\x1b[31mb\x07", QStringLiteral("=\u00e9=").repeated(40)),
        store.draft(contact(QString(300, 'L'), "Long", "l@x.io"), "Too long", "a name beyond the system's limit"),
    };
    QString error;
    // The second export reads the store file, not the records in memory, so the drafts have to be
    // saved before it runs.
    ASSERT_TRUE(store.context->save(&error)) << error.toStdString();
    // The export from records takes the sender's name from these settings, while the one from the
    // store file is handed it as an argument. Both must see the same value, and its quotes test
    // the escaping on both paths.
    AppSettings::shared().setDisplayName(QStringLiteral("Sam \"S\" Q"));

    // Two empty folders, because files of one export in the other's folder would shift the
    // numbering.
    const QString records = store.path("records"), snapshot = store.path("snapshot");
    ASSERT_TRUE(QDir().mkpath(records) && QDir().mkpath(snapshot));
    ScriptedPanels panels;
    panels.folderAnswer = records;
    const EMLExporter::BatchOutcome expected = EMLExporter::exportDraftsToFolder(drafts, panels);
    QList<qint64> keys;
    for (const FollowUpDraft* d : drafts) keys.append(d->persistentID());
    JobProgress progress;
    const EMLExporter::BatchOutcome got = EMLExporter::writeDraftsFromStore(
        store.context->storePath(), keys, snapshot, AppSettings::shared().displayName(), &progress, {}, &error);
    // Reset before the checks, since an assertion that fails ends the test and would leave the
    // name to later tests.
    AppSettings::shared().setDisplayName(QString());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // Counts drafts dealt with, not files written: the one with the overlong name fails and is
    // still included, so eight are counted for seven files.
    EXPECT_EQ(progress.written.load(), drafts.size());
    EXPECT_FALSE(got.cancelled);

    // Hides the function of the same name above and adds the contact's name, so that both are
    // compared in one list.
    const auto names = [](const QList<EMLExporter::ExportResult>& results) {
        QStringList out;
        for (const auto& r : results) out << QFileInfo(r.fileURL.toLocalFile()).fileName() + " / " + r.contactName;
        return out;
    };
    // The loop below looks up the files of one export under the names of the other, so it makes
    // sense only if the lists agree.
    ASSERT_EQ(names(got.results), names(expected.results));
    EXPECT_EQ(names(got.withoutRecipient), names(expected.withoutRecipient));
    ASSERT_EQ(got.failures.size(), 1);
    ASSERT_EQ(expected.failures.size(), 1);
    EXPECT_EQ(got.failures[0].draftID, expected.failures[0].draftID);
    EXPECT_EQ(got.failures[0].contactName, expected.failures[0].contactName);
    // The folders differ by design, which leaves only the last part of the paths to compare.
    EXPECT_EQ(QFileInfo(got.failures[0].filePath).fileName(), QFileInfo(expected.failures[0].filePath).fileName());
    // The moment and the message id differ from one message to the next.
    const QRegularExpression moment(QStringLiteral("\r\n(Date|Message-ID): [^\r]*"));
    for (const auto& r : expected.results) {
        const QString name = QFileInfo(r.fileURL.toLocalFile()).fileName();
        SCOPED_TRACE(name.toStdString());
        QString want = QString::fromUtf8(readFile(r.fileURL.toLocalFile())), have = QString::fromUtf8(readFile(snapshot + "/" + name));
        // Files that cannot be read come back empty, and two empty texts would compare equal.
        ASSERT_FALSE(want.isEmpty());
        EXPECT_EQ(have.replace(moment, QStringLiteral("\r\n\\1")), want.replace(moment, QStringLiteral("\r\n\\1")));
    }
    EXPECT_EQ(QDir(snapshot).entryList(QDir::Files).size(), expected.results.size()); // nothing else, no temporary file
}

TEST_F(EMLExport, TheExportFromTheStoreFileStopsWhenAskedAndSaysWhyItCannotRead)
{
    const QList<FollowUpDraft*> drafts{ store.draft(nullptr, "One", "x"), store.draft(nullptr, "Two", "y"),
                                        store.draft(nullptr, "Three", "z") };
    QString error;
    ASSERT_TRUE(store.context->save(&error)) << error.toStdString();
    const QString folder = store.path("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The second key belongs to no draft in the store and sits between real ones, so the export
    // has to pass over it and go on.
    QList<qint64> keys{ drafts[0]->persistentID(), 999999, drafts[1]->persistentID(), drafts[2]->persistentID() };

    // A draft gone since it was chosen is left out; a cancel keeps what was written.
    JobProgress progress;
    // The missing draft counts as progress too: One, the missing key and Two bring the count to 3,
    // the stop function then returns true, and Three is not written.
    EMLExporter::BatchOutcome outcome = EMLExporter::writeDraftsFromStore(
        store.context->storePath(), keys, folder, {}, &progress, [&] { return progress.written >= 3; }, &error);
    EXPECT_TRUE(outcome.cancelled);
    // Being stopped is reported through the cancelled flag alone, not as an error.
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(names(outcome), QStringList({ "Draft — One.eml", "Draft — Two.eml" }));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);

    // No store to read.
    outcome = EMLExporter::writeDraftsFromStore(store.path("missing/none.store"), keys, folder, {}, nullptr, {}, &error);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(outcome.results.isEmpty());
}

// An empty list is not a cancel: the export returns at once with the flag unset. With a draft in
// the list the panel is asked, and its unset answer is what cancels.
TEST_F(EMLExport, BatchExportCancelledOrEmpty)
{
    ScriptedPanels panels;
    EMLExporter::BatchOutcome outcome = EMLExporter::exportDraftsToFolder({}, panels);
    EXPECT_TRUE(panels.folderRequests.isEmpty()); // no panel for nothing
    EXPECT_TRUE(outcome.results.isEmpty());
    EXPECT_FALSE(outcome.cancelled);

    outcome = EMLExporter::exportDraftsToFolder({ store.draft(nullptr, "x", "y") }, panels);
    // One request in total, as the call with the empty list added none.
    EXPECT_EQ(panels.folderRequests.size(), 1);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.results.isEmpty());
    EXPECT_TRUE(outcome.failures.isEmpty());
    EXPECT_TRUE(panels.revealed.isEmpty());
}

// Leaves out the sender's name when building the message, so the settings decide it. An empty
// setting falls back to the default name.
TEST_F(EMLExport, SenderNameComesFromTheSettings)
{
    AppSettings& settings = AppSettings::shared();
    // The settings object is shared with other tests, so its value is kept here and put back at
    // the end.
    const QString saved = settings.displayName();
    FollowUpDraft* d = store.draft(nullptr, "Hi", "x");
    settings.setDisplayName("Pat Doe");
    EXPECT_TRUE(EMLExporter::emlContent(d).contains("\r\nFrom: \"Pat Doe\" <noreply@quillmere.local>\r\n"));
    settings.setDisplayName("");
    EXPECT_TRUE(EMLExporter::emlContent(d).contains("\r\nFrom: \"Quillmere User\" <noreply@quillmere.local>\r\n"));
    settings.setDisplayName(saved);
}
