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

const QString kByteOrderMark = QStringLiteral("\uFEFF");
const QString kRowSeparator = QStringLiteral("\r\n");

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
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// "%.1f" as the C library writes it in the C locale, whatever the process locale.
QString oneDecimal(double value)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (result.ec != std::errc()) return QString::asprintf("%.1f", value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString yesNo(bool flag) { return flag ? QStringLiteral("Yes") : QStringLiteral("No"); }

QString leadStatus(const QString& status, bool isTarget)
{
    if (status == QLatin1String("met")) return QStringLiteral("Connected");
    if (status == QLatin1String("declined")) return QStringLiteral("Unqualified");
    if (status == QLatin1String("noShow")) return QStringLiteral("Open");
    // Not met (and any status text that names no case).
    return isTarget ? QStringLiteral("Open") : QStringLiteral("New");
}

QString hubSpotNotes(const std::optional<QString>& summary, const std::optional<QString>& whyMeet,
                     const std::optional<QString>& tier)
{
    QStringList parts;
    if (summary) parts.append(QStringLiteral("Summary: ") + *summary);
    if (whyMeet) parts.append(QStringLiteral("Why Meet: ") + *whyMeet);
    if (tier) parts.append(QStringLiteral("Priority: ") + *tier);
    return csvEscape(parts.join(QStringLiteral(" | ")));
}

QString headerRow(const QStringList& titles)
{
    QStringList escaped;
    escaped.reserve(titles.size());
    for (const QString& t : titles) escaped.append(csvEscape(t));
    return escaped.join(QLatin1Char(','));
}

// A contact's values as one projection of the columns a layout writes
// gives them: column i is the layout's i-th property.
struct Row {
    const ProjectedRow& row;
    QString text(int i) const { return row.text(i); }
    std::optional<QString> optionalText(int i) const { return row.optionalText(i); }
    std::optional<double> real(int i) const { return row.real(i); }
    std::optional<int> integer(int i) const
    {
        return row.isNil(i) ? std::nullopt : std::optional<int>(int(row.integer(i)));
    }
    bool boolean(int i) const { return row.boolean(i); }
    std::optional<QDateTime> date(int i) const { return row.date(i); }
};

// The contacts' rows in their order. A contact whose record holds every
// value the layout writes is written from its record. For the others the
// store answers with one projecting query per event they belong to (its
// contacts' column is indexed), read straight from the rows with the unsaved
// changes, so that no record's values are loaded; a contact the store does
// not answer for (deleted, in no event, or in no store) is read from its
// record.
template <class RowFn>
QString document(const QStringList& titles, const QList<Contact*>& contacts, const std::vector<int>& properties,
                 RowFn writeRow)
{
    QString out;
    out.reserve(64 + contacts.size() * 256);
    out += kByteOrderMark;
    out += headerRow(titles);
    QStringList fields;
    const auto line = [&](const ProjectedRow& r) {
        fields.clear();
        writeRow(Row{ r }, fields);
        return fields.join(QLatin1Char(','));
    };

    ModelContext* context = nullptr;
    QList<const Event*> events;
    QSet<const Event*> seen;
    QSet<qint64> wanted;
    const auto holdsAll = [&](const Contact* c) {
        return std::all_of(properties.begin(), properties.end(), [&](int p) { return c->holdsValue(p); });
    };
    const auto answerable = [&](const Contact* c) {
        return c && !c->isDeleted() && c->modelContext() && c->modelContext() == context && c->event() &&
               !holdsAll(c);
    };
    for (const Contact* c : contacts) {
        if (!c || c->isDeleted() || !c->modelContext()) continue;
        if (!context) context = c->modelContext();
        if (!answerable(c)) continue;
        wanted.insert(c->persistentID());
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
        const bool ok = context->project(d, properties, [&](const ProjectedRow& r) {
            if (wanted.contains(r.key())) lines.insert(r.key(), line(r));
        });
        if (!ok) { // every contact from its record
            lines.clear();
            break;
        }
    }
    ProjectedRow fromRecord(Contact::entity(), properties);
    for (const Contact* c : contacts) {
        out += kRowSeparator;
        const auto it = answerable(c) ? lines.constFind(c->persistentID()) : lines.cend();
        if (it != lines.cend()) {
            out += *it;
        } else {
            fromRecord.fromRecord(c);
            out += line(fromRecord);
        }
    }
    return out;
}

} // namespace

QString csvEscape(const QString& field)
{
    QString s = field;
    if (s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'))) {
        s.replace(QLatin1String("\r\n"), QLatin1String(" "));
        s.replace(QLatin1Char('\n'), QLatin1Char(' '));
        s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    }
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char(' '))) {
        s.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + s + QLatin1Char('"');
    }
    return s;
}

QString genericContactCSV(const QList<Contact*>& contacts)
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
    static const std::vector<int> properties{
        Contact::P_firstName,       Contact::P_lastName,       Contact::P_company,        Contact::P_title,
        Contact::P_email,           Contact::P_phone,          Contact::P_linkedinURL,    Contact::P_country,
        Contact::P_city,            Contact::P_stateRegion,    Contact::P_tier,           Contact::P_overallScore,
        Contact::P_status,          Contact::P_isTarget,       Contact::P_isFavorite,     Contact::P_interactionRating,
        Contact::P_capturedBy,      Contact::P_metAt,          Contact::P_companyIndustry, Contact::P_companySize,
        Contact::P_companyWebsite,  Contact::P_verifiedEmail,  Contact::P_verifiedPhone,  Contact::P_aiSummary,
        Contact::P_aiFollowUpPriority, Contact::P_whyMeet,     Contact::P_approachAngle,  Contact::P_watchOuts,
    };
    return document(titles, contacts, properties, [](const Row& r, QStringList& f) {
        // Column i holds properties[i]; the columns are written in that order.
        const std::optional<double> score = r.real(11);
        const std::optional<int> rating = r.integer(15);
        const std::optional<QDateTime> metAt = r.date(17);
        f << csvEscape(r.text(0)) << csvEscape(r.text(1)) << csvEscape(r.text(2)) << text(r.optionalText(3))
          << text(r.optionalText(4)) << text(r.optionalText(5)) << text(r.optionalText(6))
          << text(r.optionalText(7)) << text(r.optionalText(8)) << text(r.optionalText(9))
          << text(r.optionalText(10)) << (score ? oneDecimal(*score) : QString()) << csvEscape(r.text(12))
          << yesNo(r.boolean(13)) << yesNo(r.boolean(14)) << (rating ? QString::number(*rating) : QString())
          << text(r.optionalText(16)) << (metAt ? isoDate(*metAt) : QString());
        for (int i = 18; i < 28; ++i) f << text(r.optionalText(i));
    });
}

QString hubSpotContactCSV(const QList<Contact*>& contacts)
{
    static const QStringList titles{
        QStringLiteral("First Name"),     QStringLiteral("Last Name"),    QStringLiteral("Email"),
        QStringLiteral("Phone Number"),   QStringLiteral("Company Name"), QStringLiteral("Job Title"),
        QStringLiteral("LinkedIn URL"),   QStringLiteral("Country/Region"), QStringLiteral("City"),
        QStringLiteral("State/Region"),   QStringLiteral("Lead Status"),  QStringLiteral("Lifecycle Stage"),
        QStringLiteral("Industry"),       QStringLiteral("Company Size"), QStringLiteral("Website URL"),
        QStringLiteral("Notes"),
    };
    enum Column {
        firstName, lastName, verifiedEmail, email, verifiedPhone, phone, company, title, linkedinURL, country, city,
        stateRegion, status, isTarget, companyIndustry, industry, companySize, companyWebsite, aiSummary, whyMeet,
        tier,
    };
    static const std::vector<int> properties{
        Contact::P_firstName,   Contact::P_lastName,        Contact::P_verifiedEmail, Contact::P_email,
        Contact::P_verifiedPhone, Contact::P_phone,         Contact::P_company,       Contact::P_title,
        Contact::P_linkedinURL, Contact::P_country,         Contact::P_city,          Contact::P_stateRegion,
        Contact::P_status,      Contact::P_isTarget,        Contact::P_companyIndustry, Contact::P_industry,
        Contact::P_companySize, Contact::P_companyWebsite,  Contact::P_aiSummary,     Contact::P_whyMeet,
        Contact::P_tier,
    };
    return document(titles, contacts, properties, [](const Row& r, QStringList& f) {
        f << csvEscape(r.text(firstName)) << csvEscape(r.text(lastName))
          << firstPresent(r.optionalText(verifiedEmail), r.optionalText(email))
          << firstPresent(r.optionalText(verifiedPhone), r.optionalText(phone)) << csvEscape(r.text(company))
          << text(r.optionalText(title)) << text(r.optionalText(linkedinURL)) << text(r.optionalText(country))
          << text(r.optionalText(city)) << text(r.optionalText(stateRegion))
          << csvEscape(leadStatus(r.text(status), r.boolean(isTarget))) << QStringLiteral("lead")
          << firstPresent(r.optionalText(companyIndustry), r.optionalText(industry))
          << text(r.optionalText(companySize)) << text(r.optionalText(companyWebsite))
          << hubSpotNotes(r.optionalText(aiSummary), r.optionalText(whyMeet), r.optionalText(tier));
    });
}

} // namespace qm
