/*
 * Turns follow-up drafts into e-mail message files, from live objects or straight from the store
 * file. Both routes first copy a draft into a plain DraftValues, so file naming, address checks
 * and message building work on values alone. The body goes through a small Markdown renderer and
 * quoted-printable encoding, then joins the header lines as one CR LF text, which is written
 * through a staged file. A batch gathers its successes and failures in one outcome and goes on
 * after a draft that cannot be written. It must finish one file before it picks the next name,
 * because names are checked against what is already in the folder.
 */
#include "services/EMLExporter.h"

#include "model/Contact.h"
#include "model/FollowUpDraft.h"
#include "platform/store/StoreFile.h"
#include "services/StoreSnapshot.h"
#include "platform/AppSettings.h"
#include "platform/StagedFile.h"
#include "services/MailAddress.h"
#include "services/QuotedPrintable.h"
#include "services/UnicodeText.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <sqlite3.h>

namespace qm {

namespace {

// Counted in graphemes of the subject as it stands, before characters are replaced or removed for
// the file name.
constexpr int kSubjectCharactersInFileName = 40;

// Header values are single lines.
QString singleLine(QString s)
{
    // Each character is replaced on its own, so a CR LF pair leaves two spaces.
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// A header holds printable text only: every control character (C0, DEL and
// C1, tab and line breaks included) becomes a space.
QString printableLine(QString s)
{
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    return s;
}

// True for an empty text as well, so an empty subject is written without encoding.
bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F) return false;
    return true;
}

QString listItemPiece(const QString& line)
{
    return QLatin1String("  <li>") + EMLExporter::formatInline(line) + QLatin1String("</li>");
}

// The marker counts only with a space after it, so a line that opens with "**bold**" stays
// paragraph text.
bool isListItem(const QString& line)
{
    return line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* "))
        || line.startsWith(QStringLiteral("\u2022 "));
}

QString itemText(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line[i];
        if (c != u'-' && c != u'*' && c != u'\u2022' && c != u' ') break;
        ++i;
    }
    return line.mid(i);
}

// The replacement refers to the pattern's first group as \1, which is the text between the
// markers.
struct InlineRule {
    QRegularExpression pattern;
    QString replacement;
};

// The order matters: the double markers are consumed before the single ones are looked for. "**a**
// and *b*" first becomes "<strong>a</strong> and *b*", then the third rule makes the rest
// "<em>b</em>". The lookarounds keep a single marker from matching half of a double one. The
// patterns are built once, on first use, and shared by later calls.
const QList<InlineRule>& inlineRules()
{
    // "(*ANY)" makes "." stop at every kind of line break, as in ICU patterns.
    static const QList<InlineRule> rules{
        { QRegularExpression(QStringLiteral("(*ANY)\\*\\*(.+?)\\*\\*")), QStringLiteral("<strong>\\1</strong>") },
        { QRegularExpression(QStringLiteral("(*ANY)__(.+?)__")), QStringLiteral("<strong>\\1</strong>") },
        { QRegularExpression(QStringLiteral("(*ANY)(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)")),
          QStringLiteral("<em>\\1</em>") },
        { QRegularExpression(QStringLiteral("(*ANY)(?<!_)_(?!_)(.+?)(?<!_)_(?!_)")), QStringLiteral("<em>\\1</em>") },
    };
    return rules;
}

// The name reported in batch outcomes; the file name of a draft without a contact says "Draft"
// instead.
QString contactName(const EMLExporter::DraftValues& draft)
{
    return draft.contact ? Contact::fullNameOf(draft.contact->firstName, draft.contact->lastName)
                         : QStringLiteral("Unknown");
}

} // namespace

// The draft must not be null. The result holds no pointer to the draft or its contact, and a
// missing e-mail address stays distinct from an empty one.
EMLExporter::DraftValues EMLExporter::valuesOf(const FollowUpDraft* draft)
{
    DraftValues v{ draft->id(), draft->subject(), draft->body(), std::nullopt };
    if (const Contact* c = draft->contact()) v.contact = DraftValues::Recipient{ c->firstName(), c->lastName(), c->email() };
    return v;
}

QString EMLExporter::exportDraftFileName(const FollowUpDraft* draft) { return exportDraftFileName(valuesOf(draft)); }

// With the full name "Ann Lee" and the subject "Re: Q3/Q4 plan" the result is "Ann Lee — Re- Q3-Q4
// plan.eml". The slash has to go because the name is later joined to a folder path, where it would
// act as a separator.
QString EMLExporter::exportDraftFileName(const DraftValues& draft)
{
    QString name = draft.contact ? Contact::fullNameOf(draft.contact->firstName, draft.contact->lastName)
                                 : QStringLiteral("Draft");
    name += QStringLiteral(" \u2014 ");
    name += UnicodeText::leadingGraphemes(draft.subject, kSubjectCharactersInFileName);
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    name.remove(QLatin1Char('"'));
    // Line breaks at the ends are trimmed; any other control character left
    // (a tab, ESC, a bidirectional override) would hide or garble the name.
    return UnicodeText::withoutControlCharacters(UnicodeText::trimmedWhitespaceAndNewlines(name)) + QLatin1String(".eml");
}

// Only looks for a free name and reserves nothing: two calls without a write between them give the
// same path.
QString EMLExporter::uniqueFileURL(const QString& folder, const QString& fileName)
{
    const QDir dir(folder);
    auto taken = [](const QString& path) {
        const QFileInfo info(path);
        // exists() follows links and is false for a link whose target is gone, so the link itself
        // is checked too.
        return info.exists() || info.isSymLink();
    };
    QString candidate = dir.filePath(fileName);
    if (!taken(candidate)) return candidate;
    const QFileInfo info(fileName);
    // The stem runs to the last dot, so "a.b.eml" is numbered as "a.b (2).eml".
    const QString stem = info.completeBaseName();
    const QString extension = info.suffix();
    for (int n = 2;; ++n) {
        candidate = dir.filePath(stem + QStringLiteral(" (") + QString::number(n) + QStringLiteral(").") + extension);
        if (!taken(candidate)) return candidate;
    }
}

QString EMLExporter::emlContent(const FollowUpDraft* draft)
{
    return emlContent(draft, AppSettings::shared().displayName());
}

bool EMLExporter::hasSingleAddress(const FollowUpDraft* draft) { return hasSingleAddress(valuesOf(draft)); }

bool EMLExporter::hasSingleAddress(const DraftValues& draft)
{
    // A draft without a contact, or a contact without an address, passes: its message gets the
    // placeholder address, not an empty To.
    const std::optional<QString> email = draft.contact ? draft.contact->email : std::nullopt;
    return !email || isSingleMailAddress(*email);
}

QString EMLExporter::emlContent(const FollowUpDraft* draft, const QString& displayName)
{
    return emlContent(valuesOf(draft), displayName);
}

QString EMLExporter::emlContent(const DraftValues& draft, const QString& displayName)
{
    // An empty display name in the settings falls back to the default sender name.
    const QString senderName = displayName.isEmpty() ? QString::fromLatin1(defaultSenderName) : displayName;
    const QString from = formatAddress(singleLine(senderName), QString::fromLatin1(senderAddress));
    // An address that is not one address is never written as given: To is
    // left empty for the user to fill in.
    if (!hasSingleAddress(draft)) return buildMessage(draft.subject, draft.body, from, QString());
    const QString recipientName =
        draft.contact ? Contact::fullNameOf(draft.contact->firstName, draft.contact->lastName) : QString();
    const std::optional<QString> email = draft.contact ? draft.contact->email : std::nullopt;
    const QString recipientAddress = email ? *email : QString::fromLatin1(placeholderAddress);
    return buildEML(draft.subject, draft.body, senderName, QString::fromLatin1(senderAddress), recipientName,
                    recipientAddress);
}

// The display name is made printable and escaped here, but the address is written as given, so
// callers must pass it as a single line.
QString EMLExporter::formatAddress(const QString& displayName, const QString& address)
{
    const QString mailbox = address.isEmpty() ? QString::fromLatin1(senderAddress) : address;
    if (displayName.isEmpty()) return QLatin1Char('<') + mailbox + QLatin1Char('>');
    QString quoted = printableLine(displayName);
    // A backslash is escaped as well as a quote, so that a name ending in a
    // backslash cannot swallow the closing quote.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    // Must come after the backslash step, which would otherwise double the backslashes added here.
    // The name A "B" becomes "A \"B\"" inside its outer quotes.
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1String("\" <") + mailbox + QLatin1Char('>');
}

QString EMLExporter::rfc2822Date(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    // The C locale keeps day and month names in English, as mail headers require, whatever the
    // user's language.
    const QString base = QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    const int offset = local.offsetFromUtc();
    // The sign is set apart before dividing, so hours and minutes both come out positive. An
    // offset of -12600 seconds is 210 minutes, written as "-0330".
    const int minutes = std::abs(offset) / 60;
    return base + QStringLiteral(" %1%2%3")
                      .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// A fresh random UUID each time, so exporting the same draft twice gives two messages with
// different IDs.
QString EMLExporter::generateMessageID()
{
    return QLatin1Char('<') + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QLatin1Char('@')
        + QLatin1String(messageIDDomain) + QLatin1Char('>');
}

QString EMLExporter::encodedSubject(const QString& subject)
{
    // Cleaned before encoding, since control characters inside the Base64 would reappear when a
    // mail client decodes it. "Café" becomes "=?UTF-8?B?Q2Fmw6k=?=".
    const QString line = printableLine(subject);
    if (isAscii(line)) return line;
    return QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(line.toUtf8().toBase64()) + QStringLiteral("?=");
}

QString EMLExporter::buildEML(const QString& subject, const QString& body, const QString& senderName,
                              const QString& senderAddressText, const QString& recipientName,
                              const QString& recipientAddress)
{
    // The addresses are made single lines as well, because a line break in one would start a new
    // header line.
    return buildMessage(subject, body, formatAddress(singleLine(senderName), singleLine(senderAddressText)),
                        formatAddress(singleLine(recipientName), singleLine(recipientAddress)));
}

// From and To go into the header unchanged, so they must already be formatted single lines; an
// empty To leaves the header with no address. In the list below, the first empty entry is the
// blank line that ends the headers, and the last one makes the text end with CR LF.
QString EMLExporter::buildMessage(const QString& subject, const QString& body, const QString& from, const QString& to)
{
    const QByteArray encodedBody = encodeQuotedPrintable(markdownToHTML(body).toUtf8());
    const QStringList lines{
        QStringLiteral("MIME-Version: 1.0"),
        QStringLiteral("Date: ") + rfc2822Date(QDateTime::currentDateTime()),
        QStringLiteral("Message-ID: ") + generateMessageID(),
        QStringLiteral("From: ") + from,
        QStringLiteral("To: ") + to,
        QStringLiteral("Subject: ") + encodedSubject(subject),
        QStringLiteral("Content-Type: text/html; charset=UTF-8"),
        QStringLiteral("Content-Transfer-Encoding: quoted-printable"),
        QString::fromLatin1(mailerLine),
        QString(),
        QString::fromLatin1(encodedBody),
        QString(),
    };
    return lines.join(QStringLiteral("\r\n"));
}

QString EMLExporter::formatInline(const QString& line)
{
    QString s = line;
    // The ampersand goes first, or the entities made next would be escaped again. All escaping
    // precedes the rules, so the tags they insert survive: "a < b & **c**" gives "a &lt; b &amp;
    // <strong>c</strong>".
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    for (const InlineRule& rule : inlineRules())
        if (rule.pattern.isValid()) s.replace(rule.pattern, rule.replacement);
    return s;
}

// Works line by line with two pieces of state: the lines of the paragraph being gathered and
// whether a list is open. "Hi", "- a", "- b", "Bye" on four lines give a paragraph, a list of two
// items and another paragraph.
QString EMLExporter::markdownToHTML(const QString& body)
{
    QStringList pieces{ QStringLiteral(
        "<!DOCTYPE html>\n"
        "<html>\n"
        "<head><meta charset=\"UTF-8\"></head>\n"
        "<body style=\"font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; "
        "font-size: 14px; line-height: 1.5; color: #1F2937;\">") };
    QStringList paragraph;
    bool listOpen = false;
    // Ends the gathered paragraph, its lines joined by <br>. With nothing gathered it does
    // nothing, so several blank lines in a row leave no empty paragraphs.
    auto flush = [&] {
        if (paragraph.isEmpty()) return;
        pieces.append(QLatin1String("<p>") + paragraph.join(QStringLiteral("<br>\n")) + QLatin1String("</p>"));
        paragraph.clear();
    };
    for (const QString& raw : body.split(QLatin1Char('\n'))) {
        const QString line = UnicodeText::trimmedWhitespace(raw);
        if (isListItem(line)) {
            if (!listOpen) {
                // The text before the list has to be put out first, or it would land after the
                // items.
                flush();
                pieces.append(QStringLiteral("<ul>"));
                listOpen = true;
            }
            pieces.append(listItemPiece(itemText(line)));
            continue;
        }
        // A blank line closes the list too, so items with a blank line between them form two
        // lists.
        if (listOpen) {
            pieces.append(QStringLiteral("</ul>"));
            listOpen = false;
        }
        if (line.isEmpty()) flush();
        else paragraph.append(formatInline(line));
    }
    // An open list and a gathered paragraph never exist together, so at most one of these two
    // closing steps adds anything.
    if (listOpen) pieces.append(QStringLiteral("</ul>"));
    flush();
    pieces.append(QStringLiteral("</body>"));
    pieces.append(QStringLiteral("</html>"));
    return pieces.join(QLatin1Char('\n'));
}

bool EMLExporter::writeText(const QString& path, const QString& text, QString* error)
{
    return StagedFile::writeWhole(path, text.toUtf8(), error);
}

// The outcome starts as cancelled, which is what the early return reports. The file URL is set
// before writing, so a failed outcome also tells where the file was to go.
EMLExporter::SingleOutcome EMLExporter::exportDraft(const FollowUpDraft* draft, ExportPanels& panels)
{
    SingleOutcome outcome;
    const std::optional<QString> path = panels.chooseSaveLocation(
        { QStringLiteral("Export Email Draft"), exportDraftFileName(draft), QStringLiteral("eml"), true });
    if (!path || path->isEmpty()) return outcome; // cancelled
    outcome.fileURL = QUrl::fromLocalFile(*path);
    QString error;
    if (!writeText(*path, emlContent(draft), &error)) {
        outcome.status = SingleOutcome::Status::failed;
        outcome.error = error;
        return outcome;
    }
    outcome.status = SingleOutcome::Status::written;
    outcome.withoutRecipient = !hasSingleAddress(draft);
    return outcome;
}

std::optional<QString> EMLExporter::chooseExportFolder(ExportPanels& panels)
{
    const std::optional<QString> folder =
        panels.chooseFolder({ QStringLiteral("Choose Export Folder"), QStringLiteral("Export Here"), true });
    // An empty path counts as cancelled; QDir would take it for the current directory.
    if (!folder || folder->isEmpty()) return std::nullopt;
    return folder;
}

// Adds the draft to either results or failures. A file with an empty To line is listed in
// withoutRecipient in addition to results, not instead.
void EMLExporter::writeDraft(const DraftValues& draft, const QString& folder, const QString& displayName,
                             BatchOutcome& outcome)
{
    // Each free name is chosen after the previous file was written, so
    // drafts that share a name are numbered one after another.
    const QString path = uniqueFileURL(folder, exportDraftFileName(draft));
    QString error;
    if (writeText(path, emlContent(draft, displayName), &error)) {
        outcome.results.append({ QUrl::fromLocalFile(path), contactName(draft) });
        if (!hasSingleAddress(draft)) outcome.withoutRecipient.append(outcome.results.last());
    } else
        outcome.failures.append({ draft.id, contactName(draft), path, error });
}

EMLExporter::BatchOutcome EMLExporter::exportDraftsToFolder(const QList<FollowUpDraft*>& drafts,
                                                            ExportPanels& panels)
{
    BatchOutcome outcome;
    // Returns before any panel is shown, and the outcome is not marked as cancelled.
    if (drafts.isEmpty()) return outcome;
    const std::optional<QString> folder = chooseExportFolder(panels);
    if (!folder) {
        outcome.cancelled = true;
        return outcome;
    }
    // Read once, so the whole batch carries the same sender name.
    const QString displayName = AppSettings::shared().displayName();
    for (const FollowUpDraft* draft : drafts) writeDraft(valuesOf(draft), *folder, displayName, outcome);
    // Skipped when every draft failed, as there is no file to show.
    if (!outcome.results.isEmpty()) panels.revealInFileViewer(outcome.results.first().fileURL.toLocalFile());
    return outcome;
}

// The display name comes in as an argument, so the settings are not read here. progress, error and
// stop may each be null or empty.
EMLExporter::BatchOutcome EMLExporter::writeDraftsFromStore(const QString& storePath, const QList<qint64>& draftKeys,
                                                            const QString& folder, const QString& displayName,
                                                            JobProgress* progress, const std::function<bool()>& stop,
                                                            QString* error)
{
    BatchOutcome outcome;
    // Returns the outcome gathered so far along with the reason, so files written before a failed
    // read are still reported.
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return outcome;
    };
    QString readError;
    std::unique_ptr<StoreSnapshot> snapshot = StoreSnapshot::open(storePath, &readError);
    if (!snapshot) return fail(readError);
    const EntityDescription& d = FollowUpDraft::entity();
    const EntityDescription& c = Contact::entity();
    const auto col = [](const EntityDescription& e, int p) { return StoreFile::quoted(e.properties[size_t(p)].name); };
    // The left join keeps a draft whose contact is missing; its contact columns then come back as
    // NULL. The lambda below reads the columns by position, so their order here must match it.
    const QString select = QStringLiteral("SELECT t.%1, t.%2, t.%3, c.Z_PK, c.%4, c.%5, c.%6 FROM %7 t LEFT JOIN %8 c ON c.Z_PK = t.%9 WHERE t.Z_PK = ?")
                               .arg(col(d, FollowUpDraft::P_id), col(d, FollowUpDraft::P_subject), col(d, FollowUpDraft::P_body),
                                    col(c, Contact::P_firstName), col(c, Contact::P_lastName), col(c, Contact::P_email),
                                    StoreFile::quoted(d.name), StoreFile::quoted(c.name), col(d, FollowUpDraft::P_contact));
    const auto text = [](sqlite3_stmt* st, int i) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
    };
    if (progress) progress->total = draftKeys.size();
    for (qint64 key : draftKeys) {
        if (stop && stop()) break;
        std::optional<DraftValues> draft;
        const bool read = snapshot->file().query(select, { key }, [&](sqlite3_stmt* st) {
            DraftValues v{ QUuid::fromString(text(st, 0)), text(st, 1), text(st, 2), std::nullopt };
            // The contact's key, not its name or address, decides whether there is a contact,
            // since those may be NULL in a contact that exists.
            if (sqlite3_column_type(st, 3) != SQLITE_NULL)
                v.contact = DraftValues::Recipient{ text(st, 4), text(st, 5),
                                                    sqlite3_column_type(st, 6) == SQLITE_NULL
                                                        ? std::nullopt
                                                        : std::optional<QString>(text(st, 6)) };
            draft = std::move(v);
        }, &readError);
        // A failed read ends the batch, unlike a failed write, which is recorded and passed over.
        if (!read) break;
        if (draft) writeDraft(*draft, folder, displayName, outcome); // a draft deleted since is left out
        // Counts keys dealt with, including deleted drafts and failed writes, so a run that goes
        // through reaches the total.
        if (progress) ++progress->written;
    }
    snapshot.reset();
    if (!readError.isEmpty()) return fail(readError);
    // Asks again instead of remembering how the loop ended, so stop must go on answering true once
    // it has done so.
    outcome.cancelled = stop && stop();
    return outcome;
}

} // namespace qm
