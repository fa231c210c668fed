#include "services/ContactCSV.h"

#include "model/Contact.h"

#include <QDateTime>
#include <QStringList>

#include <charconv>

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

QString leadStatus(const Contact* c)
{
    const QString status = c->status();
    if (status == QLatin1String("met")) return QStringLiteral("Connected");
    if (status == QLatin1String("declined")) return QStringLiteral("Unqualified");
    if (status == QLatin1String("noShow")) return QStringLiteral("Open");
    // Not met (and any status text that names no case).
    return c->isTarget() ? QStringLiteral("Open") : QStringLiteral("New");
}

QString hubSpotNotes(const Contact* c)
{
    QStringList parts;
    if (const auto summary = c->aiSummary()) parts.append(QStringLiteral("Summary: ") + *summary);
    if (const auto whyMeet = c->whyMeet()) parts.append(QStringLiteral("Why Meet: ") + *whyMeet);
    if (const auto tier = c->tier()) parts.append(QStringLiteral("Priority: ") + *tier);
    return csvEscape(parts.join(QStringLiteral(" | ")));
}

QString headerRow(const QStringList& titles)
{
    QStringList escaped;
    escaped.reserve(titles.size());
    for (const QString& t : titles) escaped.append(csvEscape(t));
    return escaped.join(QLatin1Char(','));
}

template <class RowFn> QString document(const QStringList& titles, const QList<Contact*>& contacts, RowFn row)
{
    QString out;
    out.reserve(64 + contacts.size() * 256);
    out += kByteOrderMark;
    out += headerRow(titles);
    QStringList fields;
    for (const Contact* c : contacts) {
        fields.clear();
        row(c, fields);
        out += kRowSeparator;
        out += fields.join(QLatin1Char(','));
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
    return document(titles, contacts, [](const Contact* c, QStringList& f) {
        const std::optional<double> score = c->overallScore();
        const std::optional<int> rating = c->interactionRating();
        const std::optional<QDateTime> metAt = c->metAt();
        f << csvEscape(c->firstName()) << csvEscape(c->lastName()) << csvEscape(c->company()) << text(c->title())
          << text(c->email()) << text(c->phone()) << text(c->linkedinURL()) << text(c->country()) << text(c->city())
          << text(c->stateRegion()) << text(c->tier())
          << (score ? oneDecimal(*score) : QString())
          << csvEscape(c->status()) << yesNo(c->isTarget()) << yesNo(c->isFavorite())
          << (rating ? QString::number(*rating) : QString()) << text(c->capturedBy())
          << (metAt ? isoDate(*metAt) : QString()) << text(c->companyIndustry()) << text(c->companySize())
          << text(c->companyWebsite()) << text(c->verifiedEmail()) << text(c->verifiedPhone())
          << text(c->aiSummary()) << text(c->aiFollowUpPriority()) << text(c->whyMeet())
          << text(c->approachAngle()) << text(c->watchOuts());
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
    return document(titles, contacts, [](const Contact* c, QStringList& f) {
        f << csvEscape(c->firstName()) << csvEscape(c->lastName()) << firstPresent(c->verifiedEmail(), c->email())
          << firstPresent(c->verifiedPhone(), c->phone()) << csvEscape(c->company()) << text(c->title())
          << text(c->linkedinURL()) << text(c->country()) << text(c->city()) << text(c->stateRegion())
          << csvEscape(leadStatus(c)) << QStringLiteral("lead")
          << firstPresent(c->companyIndustry(), c->industry()) << text(c->companySize())
          << text(c->companyWebsite()) << hubSpotNotes(c);
    });
}

} // namespace qm
