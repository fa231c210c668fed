/*
 * Turns a list of contacts into CSV text in one of two layouts, a general one and one with
 * HubSpot's column titles. Each public function pairs its titles with a projection of the columns
 * it needs and a callback that appends one contact's cells; document() does the rest. It first
 * collects finished lines from the store, event by event, then walks the contacts in the caller's
 * order and takes each line from there or builds it from the record. Cells must be escaped by the
 * time they reach the join, which adds nothing but commas.
 */
#include "services/ContactCSV.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "platform/store/ModelContext.h"
#include "platform/store/Projection.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <vector>

namespace qm {

namespace {

// Leads the text so that, once it is encoded as UTF-8, spreadsheet programs can recognise the
// encoding instead of guessing a local one.
const QString kByteOrderMark = QStringLiteral("\uFEFF");
// Written before each contact's row and not after it, so the last row ends without a line break.
const QString kRowSeparator = QStringLiteral("\r\n");

// An absent value and an empty one both give an empty cell; the reader of the CSV can't tell them
// apart.
QString text(const std::optional<QString>& value) { return value ? csvEscape(*value) : QString(); }

// The first value that is present (an empty text counts), escaped.
QString firstPresent(const std::optional<QString>& preferred, const std::optional<QString>& fallback)
{
    if (preferred) return csvEscape(*preferred);
    return text(fallback);
}

// ISO-8601 in UTC with whole seconds.
QString isoDate(const QDateTime& date)
{
    // The trailing Z is literal text, so the conversion to UTC has to come first: 10:30 at +02:00
    // is written as 08:30:00Z. The result holds no comma, quote or space and goes into a row
    // unescaped.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// "%.1f" as the C library writes it in the C locale, whatever the process locale.
QString oneDecimal(double value)
{
    // Fixed notation writes out every digit of the whole part: the largest double needs 309
    // digits, and with sign, point and one decimal that is 312 characters, so 400 leaves room.
    char buffer[400];
    // 8.46 becomes "8.5". A decimal comma from a locale would split the cell in two, as the result
    // is not escaped.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (result.ec != std::errc()) return QString::asprintf("%.1f", value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString yesNo(bool flag) { return flag ? QStringLiteral("Yes") : QStringLiteral("No"); }

// Maps a meeting status to a lead status. The three named statuses are decided first, so isTarget
// counts only for the rest: a declined target is "Unqualified", while a target with an unknown
// status is "Open" and a non-target "New".
QString leadStatus(const QString& status, bool isTarget)
{
    if (status == QLatin1String("met")) return QStringLiteral("Connected");
    if (status == QLatin1String("declined")) return QStringLiteral("Unqualified");
    if (status == QLatin1String("noShow")) return QStringLiteral("Open");
    // Not met (and any status text that names no case).
    return isTarget ? QStringLiteral("Open") : QStringLiteral("New");
}

// Joins the values that are present into one cell, each behind its label. A summary "Met at lunch"
// and tier "A" without a reason to meet give "Summary: Met at lunch | Priority: A", with no gap
// for the missing part; with none present the cell is empty.
QString hubSpotNotes(const std::optional<QString>& summary, const std::optional<QString>& whyMeet,
                     const std::optional<QString>& tier)
{
    QStringList parts;
    if (summary) parts.append(QStringLiteral("Summary: ") + *summary);
    if (whyMeet) parts.append(QStringLiteral("Why Meet: ") + *whyMeet);
    if (tier) parts.append(QStringLiteral("Priority: ") + *tier);
    // Escaped once, after the join, so that the quotes enclose the whole cell and not its parts.
    return csvEscape(parts.join(QStringLiteral(" | ")));
}

// Titles go through the same escaping as values, so "First Name" is written in quotes and
// "Company" without.
QString headerRow(const QStringList& titles)
{
    QStringList escaped;
    escaped.reserve(titles.size());
    for (const QString& t : titles) escaped.append(csvEscape(t));
    return escaped.join(QLatin1Char(','));
}

// A contact's values as one projection of the columns a layout writes
// gives them, read by the columns the layout added.
struct Row {
    using Column = ProjectedColumn<Contact>;
    // Only a reference: a Row is good for the one callback it is passed to and must not be kept.
    const ProjectedRow& row;
    QString text(Column c) const { return row.text(c); }
    std::optional<QString> optionalText(Column c) const { return row.optionalText(c); }
    std::optional<double> real(Column c) const { return row.real(c); }
    std::optional<int> integer(Column c) const
    {
        // The nil test comes first because the plain integer read has no way to say "none", and a
        // missing rating must stay apart from a rating of 0.
        return row.isNil(c) ? std::nullopt : std::optional<int>(int(row.integer(c)));
    }
    bool boolean(Column c) const { return row.boolean(c); }
    std::optional<QDateTime> date(Column c) const { return row.date(c); }
};

// The contacts' rows in their order. A contact whose record holds every
// value the layout writes is written from its record. For the others the
// store answers with one projecting query per event they belong to (its
// contacts' column is indexed), read straight from the rows with the unsaved
// changes, so that no record's values are loaded; a contact the store does
// not answer for (deleted, in no event, or in no store) is read from its
// record. A value whose read from a record failed reads as none: a document
// that met one is no document (a null text, error saying why), never one
// with blank cells.
template <class RowFn>
QString document(const QStringList& titles, const QList<Contact*>& contacts, const Projection<Contact>& columns,
                 RowFn writeRow, QString* error)
{
    const std::vector<int>& properties = columns.properties();
    QString out;
    // A rough guess of 256 characters a row to save regrowing the text; longer rows still fit.
    out.reserve(64 + contacts.size() * 256);
    out += kByteOrderMark;
    out += headerRow(titles);
    QStringList fields;
    // Builds one row's text from either source, so a contact reads the same whether it came from
    // the store or its record. The list is shared between calls to reuse its memory and must be
    // cleared before each.
    const auto line = [&](const ProjectedRow& r) {
        fields.clear();
        writeRow(Row{ r }, fields);
        return fields.join(QLatin1Char(','));
    };

    // The context of the first live contact in the list. Contacts of another context are not asked
    // for here and are read from their records.
    ModelContext* context = nullptr;
    QList<const Event*> events;
    QSet<const Event*> seen;
    QSet<qint64> wanted;
    // One value not held is enough to send the contact to the store, so each column added to a
    // layout can mean more contacts queried.
    const auto holdsAll = [&](const Contact* c) {
        return std::all_of(properties.begin(), properties.end(), [&](int p) { return c->holdsValue(p); });
    };
    // Used in both passes and reads context by reference, so the first pass must set context
    // before calling it. The second pass asks again, so that a line is looked up by ID only for
    // contacts of this same context.
    const auto answerable = [&](const Contact* c) {
        return c && !c->isDeleted() && c->modelContext() && c->modelContext() == context && c->event() &&
               !holdsAll(c);
    };
    for (const Contact* c : contacts) {
        if (!c || c->isDeleted() || !c->modelContext()) continue;
        if (!context) context = c->modelContext();
        if (!answerable(c)) continue;
        // A set, so a contact listed twice is asked for once; the second pass still writes a row
        // for each time it is listed.
        wanted.insert(c->persistentID());
        // Keeps each event once: ten contacts of one event cost one query, not ten.
        if (!seen.contains(c->event())) {
            seen.insert(c->event());
            events.append(c->event());
        }
    }
    QHash<qint64, QString> lines;
    lines.reserve(wanted.size());
    for (const Event* event : std::as_const(events)) {
        FetchDescriptor<Contact> d;
        d.where = Contact::eventKey == event;
        const bool ok = context->project(d, columns, [&](const ProjectedRow& r) {
            // The query covers the whole event, so rows of contacts that are not in the list turn
            // up too and are dropped before any text is built for them.
            if (wanted.contains(r.key())) lines.insert(r.key(), line(r));
        });
        if (!ok) { // every contact from its record
            // Lines gathered so far are thrown away as well, so a failed query costs speed but
            // loses no contact: with no lines left, the loop below reads all of them from their
            // records.
            lines.clear();
            break;
        }
    }
    // The rows the store did not answer for come from the records.
    const ReadWatch watch(context);
    ProjectedRow fromRecord(Contact::entity(), properties);
    // The caller's order rules here; the order in which events and rows were answered has no
    // effect on the output.
    for (const Contact* c : contacts) {
        out += kRowSeparator;
        // Keyed by persistent ID. A contact that was asked for but got no row ends up at cend()
        // too and is read from its record.
        const auto it = answerable(c) ? lines.constFind(c->persistentID()) : lines.cend();
        if (it != lines.cend()) {
            out += *it;
        } else {
            fromRecord.fromRecord(c);
            out += line(fromRecord);
        }
        // Checked after each row, so a failed read stops the work at once and the rows already
        // built are dropped with it.
        if (watch.failed()) {
            if (error) *error = QStringLiteral("the contacts could not be read (%1)").arg(watch.error());
            return QString();
        }
    }
    // Clears a message left from an earlier call. Success can be told from failure by the text
    // alone, since even an empty list yields the byte order mark and the header row.
    if (error) error->clear();
    return out;
}

} // namespace

// Makes one cell of a text. Line breaks become spaces, so a record always stays on one line, and a
// text with a comma, quote or space is put in quotes with its inner quotes doubled: 5" pipe
// becomes "5"" pipe". An empty text stays empty, without quotes.
QString csvEscape(const QString& field)
{
    QString s = field;
    if (s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'))) {
        // The pair has to go first; otherwise its two characters would be replaced one by one and
        // leave two spaces.
        s.replace(QLatin1String("\r\n"), QLatin1String(" "));
        s.replace(QLatin1Char('\n'), QLatin1Char(' '));
        s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    }
    // Runs after the line breaks are replaced, so a text that held one now has a space and gets
    // its quotes.
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char(' '))) {
        s.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + s + QLatin1Char('"');
    }
    return s;
}

// Writes 28 cells per contact. Titles and cells are matched by position alone, so a new column
// needs its title, its projected column and its place in the callback changed together.
QString genericContactCSV(const QList<Contact*>& contacts, QString* error)
{
    static const QStringList titles{
        QStringLiteral("First Name"),       QStringLiteral("Last Name"),
        QStringLiteral("Company"),          QStringLiteral("Title"),
        QStringLiteral("Email"),            QStringLiteral("Phone"),
        QStringLiteral("LinkedIn URL"),     QStringLiteral("Country"),
        QStringLiteral("City"),             QStringLiteral("State/Region"),
        QStringLiteral("Tier"),             QStringLiteral("Overall Score"),
        QStringLiteral("Meeting Status"),   QStringLiteral("Is Target"),
        QStringLiteral("Is Favorite"),      QStringLiteral("Interaction Rating"),
        QStringLiteral("Captured By"),      QStringLiteral("Met At"),
        QStringLiteral("Company Industry"), QStringLiteral("Company Size"),
        QStringLiteral("Company Website"),  QStringLiteral("Verified Email"),
        QStringLiteral("Verified Phone"),   QStringLiteral("AI Summary"),
        QStringLiteral("AI Follow-Up Priority"), QStringLiteral("Why Meet"),
        QStringLiteral("Approach Angle"),   QStringLiteral("Watch Outs"),
    };
    // The columns in the order they are written.
    struct Columns {
        // Must stay the first member: members are initialised in the order they are declared, and
        // each one below adds itself to this projection.
        Projection<Contact> projection;
        Row::Column firstName = projection.add(Contact::firstNameKey);
        Row::Column lastName = projection.add(Contact::lastNameKey);
        Row::Column company = projection.add(Contact::companyKey);
        std::vector<Row::Column> texts{ projection.add(Contact::titleKey),   projection.add(Contact::emailKey),
                                        projection.add(Contact::phoneKey),   projection.add(Contact::linkedinURLKey),
                                        projection.add(Contact::countryKey), projection.add(Contact::cityKey),
                                        projection.add(Contact::stateRegionKey), projection.add(Contact::tierKey) };
        Row::Column score = projection.add(Contact::overallScoreKey);
        Row::Column status = projection.add(Contact::statusKey);
        Row::Column isTarget = projection.add(Contact::isTargetKey);
        Row::Column isFavorite = projection.add(Contact::isFavoriteKey);
        Row::Column rating = projection.add(Contact::interactionRatingKey);
        Row::Column capturedBy = projection.add(Contact::capturedByKey);
        Row::Column metAt = projection.add(Contact::metAtKey);
        std::vector<Row::Column> tail{
            projection.add(Contact::companyIndustryKey), projection.add(Contact::companySizeKey),
            projection.add(Contact::companyWebsiteKey),  projection.add(Contact::verifiedEmailKey),
            projection.add(Contact::verifiedPhoneKey),   projection.add(Contact::aiSummaryKey),
            projection.add(Contact::aiFollowUpPriorityKey), projection.add(Contact::whyMeetKey),
            projection.add(Contact::approachAngleKey),   projection.add(Contact::watchOutsKey),
        };
    };
    // Built on the first call and kept, as the columns never change; being static, it can be used
    // in the callback without a capture.
    static const Columns c;
    return document(titles, contacts, c.projection, [](const Row& r, QStringList& f) {
        const std::optional<double> score = r.real(c.score);
        const std::optional<int> rating = r.integer(c.rating);
        const std::optional<QDateTime> metAt = r.date(c.metAt);
        f << csvEscape(r.text(c.firstName)) << csvEscape(r.text(c.lastName)) << csvEscape(r.text(c.company));
        for (Row::Column t : c.texts) f << text(r.optionalText(t));
        // The number, yes/no and date cells skip csvEscape because their forms hold no comma,
        // quote or space; the status is free text and does not.
        f << (score ? oneDecimal(*score) : QString()) << csvEscape(r.text(c.status)) << yesNo(r.boolean(c.isTarget))
          << yesNo(r.boolean(c.isFavorite)) << (rating ? QString::number(*rating) : QString())
          << text(r.optionalText(c.capturedBy)) << (metAt ? isoDate(*metAt) : QString());
        for (Row::Column t : c.tail) f << text(r.optionalText(t));
    }, error);
}

// Writes 16 cells from 21 columns, as some cells draw on several: email, phone and industry each
// have a fallback, the lead status needs the status and the target flag, and the notes join three
// values. Titles and cells are matched by position here too.
QString hubSpotContactCSV(const QList<Contact*>& contacts, QString* error)
{
    static const QStringList titles{
        QStringLiteral("First Name"),     QStringLiteral("Last Name"),    QStringLiteral("Email"),
        QStringLiteral("Phone Number"),   QStringLiteral("Company Name"), QStringLiteral("Job Title"),
        QStringLiteral("LinkedIn URL"),   QStringLiteral("Country/Region"), QStringLiteral("City"),
        QStringLiteral("State/Region"),   QStringLiteral("Lead Status"),  QStringLiteral("Lifecycle Stage"),
        QStringLiteral("Industry"),       QStringLiteral("Company Size"), QStringLiteral("Website URL"),
        QStringLiteral("Notes"),
    };
    struct Columns {
        // First for the same reason as in the general layout: the members below are initialised
        // from it.
        Projection<Contact> projection;
        Row::Column firstName = projection.add(Contact::firstNameKey);
        Row::Column lastName = projection.add(Contact::lastNameKey);
        Row::Column verifiedEmail = projection.add(Contact::verifiedEmailKey);
        Row::Column email = projection.add(Contact::emailKey);
        Row::Column verifiedPhone = projection.add(Contact::verifiedPhoneKey);
        Row::Column phone = projection.add(Contact::phoneKey);
        Row::Column company = projection.add(Contact::companyKey);
        Row::Column title = projection.add(Contact::titleKey);
        Row::Column linkedinURL = projection.add(Contact::linkedinURLKey);
        Row::Column country = projection.add(Contact::countryKey);
        Row::Column city = projection.add(Contact::cityKey);
        Row::Column stateRegion = projection.add(Contact::stateRegionKey);
        Row::Column status = projection.add(Contact::statusKey);
        Row::Column isTarget = projection.add(Contact::isTargetKey);
        Row::Column companyIndustry = projection.add(Contact::companyIndustryKey);
        Row::Column industry = projection.add(Contact::industryKey);
        Row::Column companySize = projection.add(Contact::companySizeKey);
        Row::Column companyWebsite = projection.add(Contact::companyWebsiteKey);
        Row::Column aiSummary = projection.add(Contact::aiSummaryKey);
        Row::Column whyMeet = projection.add(Contact::whyMeetKey);
        Row::Column tier = projection.add(Contact::tierKey);
    };
    static const Columns c;
    return document(titles, contacts, c.projection, [](const Row& r, QStringList& f) {
        // The verified email and phone win over the plain ones, and the company's industry over
        // the contact's own. The lifecycle stage is the fixed word "lead" for every contact.
        f << csvEscape(r.text(c.firstName)) << csvEscape(r.text(c.lastName))
          << firstPresent(r.optionalText(c.verifiedEmail), r.optionalText(c.email))
          << firstPresent(r.optionalText(c.verifiedPhone), r.optionalText(c.phone)) << csvEscape(r.text(c.company))
          << text(r.optionalText(c.title)) << text(r.optionalText(c.linkedinURL)) << text(r.optionalText(c.country))
          << text(r.optionalText(c.city)) << text(r.optionalText(c.stateRegion))
          << csvEscape(leadStatus(r.text(c.status), r.boolean(c.isTarget))) << QStringLiteral("lead")
          << firstPresent(r.optionalText(c.companyIndustry), r.optionalText(c.industry))
          << text(r.optionalText(c.companySize)) << text(r.optionalText(c.companyWebsite))
          << hubSpotNotes(r.optionalText(c.aiSummary), r.optionalText(c.whyMeet), r.optionalText(c.tier));
    }, error);
}

} // namespace qm
