/*
 * Writes the prompt for a follow-up e-mail as a list of lines, and takes the reply to it apart.
 * The helpers above the public functions each prepare one piece: the tone, the notes, the
 * opportunities. Sections without content are left out along with their heading. The reply format
 * requested at the end of the prompt is the one parseFollowUpReply() looks for, so the two must
 * change together.
 */
#include "sync/FollowUpPrompt.h"

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "sync/TextMatching.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

namespace {

QString toneSentence(FollowUpDraft::Tone tone)
{
    switch (tone) {
    case FollowUpDraft::Tone::warm:
        return QStringLiteral("Write in a warm, personable tone — friendly but professional.");
    case FollowUpDraft::Tone::formal:
        return QStringLiteral("Write in a formal business tone — polished and respectful.");
    case FollowUpDraft::Tone::neutral:
        // Neutral leaves the switch and takes the sentence below, as would a value outside the
        // enumeration.
        break;
    }
    return QStringLiteral("Write in a straightforward professional tone — clear and direct.");
}

bool present(const std::optional<QString>& s) { return s && !s->isEmpty(); }

// The text a note contributes; the fallbacks apply only to an absent text.
std::optional<QString> noteText(const ContactNote& note)
{
    switch (note.noteTypeValue()) {
    case ContactNote::NoteType::text:
        return note.textContent();
    case ContactNote::NoteType::voice:
        return note.cleanedText() ? note.cleanedText() : note.transcriptionRaw();
    case ContactNote::NoteType::handwriting:
        return note.cleanedText() ? note.cleanedText() : note.rawOCRText();
    }
    return std::nullopt;
}

// A whole number toward zero, or none when it cannot be written as one.
std::optional<qint64> wholeNumber(double v)
{
    // NaN and the infinities have no whole part, and converting them to an integer is undefined.
    if (!std::isfinite(v)) return std::nullopt;
    const double t = std::trunc(v);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
    // Within range by now, so the cast is defined; 1999.99 gives 1999 and -0.5 gives 0.
    return static_cast<qint64>(t);
}

QStringList notesSection(const Contact& contact)
{
    QList<ContactNote*> notes = contact.notes();
    // Newest first; the stable sort keeps notes of the same time in the order the contact lists
    // them.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const ContactNote* a, const ContactNote* b) { return a->createdAt() > b->createdAt(); });
    QStringList texts;
    for (const ContactNote* n : notes) {
        const std::optional<QString> t = noteText(*n);
        // A cleaned text that is present but empty ends here: the note is skipped, and its raw
        // text is not used instead.
        if (t && !t->isEmpty()) texts.append(*t);
    }
    return texts;
}

// Opportunities hang on the event, not on the contact, so they are picked by comparing company
// keys.
QStringList opportunityLines(const Contact& contact)
{
    QStringList lines;
    const Event* event = contact.event();
    if (!event) return lines;
    const QString key = companyKey(contact.company());
    // Without this, a contact with no company would match each opportunity whose company key is
    // empty too.
    if (key.isEmpty()) return lines;
    for (const Opportunity* o : event->opportunities()) {
        if (companyKey(o->companyName()) != key) continue;
        QString line = QStringLiteral("- ") + o->title() + QStringLiteral(" (") + o->stage() + QLatin1Char(')');
        if (const std::optional<double> v = o->value()) {
            // An amount that does not fit a qint64 is left out, but the opportunity keeps its
            // line. With a value of 1999.99 a line reads "- Pilot (Lead) — EUR 1999".
            if (const std::optional<qint64> whole = wholeNumber(*v))
                line += QStringLiteral(" — ") + o->currency() + QLatin1Char(' ') + QString::number(*whole);
        }
        lines.append(line);
    }
    return lines;
}

} // namespace

QString abbreviatedDate(const QDate& date)
{
    const QLocale locale;
    // The locale's long date pattern with the weekday dropped and the month
    // name abbreviated gives the medium style of most locales.
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // Takes the weekday together with a comma or period and the spaces after it: "dddd, MMMM d,
    // yyyy" becomes "MMMM d, yyyy", and the next step makes that "MMM d, yyyy".
    pattern.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    pattern.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    // A weekday at the end of the pattern leaves the space before it behind.
    pattern = pattern.trimmed();
    if (pattern.isEmpty()) pattern = QStringLiteral("MMM d, yyyy");
    return locale.toString(date, pattern);
}

// Builds the prompt from top to bottom: rules, contact, meeting, notes, opportunities, action
// plan, reply format. An empty string appended to lines becomes a blank line in the joined text.
QString buildFollowUpPrompt(const Contact& contact, const Event& event, FollowUpDraft::Tone tone)
{
    QStringList lines;
    lines << QStringLiteral("Write a short B2B follow-up email for a contact I met at ") + event.name()
                 + QStringLiteral(". This is a first draft the user will edit before sending.")
          << QString() << QStringLiteral("Rules:") << QStringLiteral("- 250 words maximum")
          << QStringLiteral("- ") + toneSentence(tone)
          << QStringLiteral("- Do NOT include a signature, sign-off name, or closing like \"Best regards, [Name]\" — "
                            "the user sends from their own email client")
          << QStringLiteral("- Do NOT put the sender's name in the subject line — keep the subject about the topic or "
                            "event, not who is writing")
          << QStringLiteral("- Reference specific details from the notes — avoid generic filler")
          << QStringLiteral("- If notes are thin, keep the email shorter rather than padding")
          << QStringLiteral("- Avoid em-dashes (—). Use commas, periods, or semicolons instead") << QString()
          << QStringLiteral("CONTACT:");

    QString who = contact.fullName();
    if (present(contact.title())) who += QStringLiteral(", ") + *contact.title();
    const QString company = contact.displayCompany();
    if (!company.isEmpty()) who += QStringLiteral(" at ") + company;
    lines << who;

    QStringList details;
    // The contact's own industry is used only when the company's is absent; one that is present
    // but empty hides it, and then no industry is written.
    const std::optional<QString> industry = contact.companyIndustry() ? contact.companyIndustry() : contact.industry();
    if (present(industry)) details << *industry;
    if (present(contact.companySize())) details << *contact.companySize() + QStringLiteral(" employees");
    if (!details.isEmpty()) lines << QStringLiteral("Company: ") + details.join(QStringLiteral(" · "));

    if (present(contact.companySummary())) {
        // Keeps the text before the first period, or the whole summary if it has none; the period
        // is put back below. "Makes pumps. Founded in 1990." gives "About: Makes pumps."
        const QString first = contact.companySummary()->section(QLatin1Char('.'), 0, 0);
        lines << QStringLiteral("About: ") + trimSpacesAndTabs(first) + QLatin1Char('.');
    }

    lines << QString() << QStringLiteral("MEETING:");
    // Converted to local time before the date is taken, since the day can differ: 23:30 UTC on
    // March 5 is already March 6 at UTC+2.
    if (const std::optional<QDateTime> met = contact.metAt())
        lines << QStringLiteral("Met: ") + abbreviatedDate(met->toLocalTime().date());
    if (const std::optional<int> rating = contact.interactionRating())
        lines << QStringLiteral("Interaction rating: ") + QString::number(*rating) + QStringLiteral("/5");

    const QStringList notes = notesSection(contact);
    if (!notes.isEmpty()) lines << QString() << QStringLiteral("MY NOTES:") << notes.join(QLatin1Char('\n'));

    const QStringList opps = opportunityLines(contact);
    // Appending a QStringList adds its entries one by one, so each opportunity stays on its own
    // line.
    if (!opps.isEmpty()) lines << QString() << QStringLiteral("OPPORTUNITIES:") << opps;

    if (present(contact.aiActionPlan())) lines << QString() << QStringLiteral("ACTION PLAN:") << *contact.aiActionPlan();

    // parseFollowUpReply() searches for this "SUBJECT:" label and this "---" line.
    lines << QString() << QStringLiteral("Format your response exactly as:") << QString()
          << QStringLiteral("SUBJECT: [subject line]") << QStringLiteral("---")
          << QStringLiteral("[email body — no signature]");
    return lines.join(QLatin1Char('\n'));
}

// Cuts the reply at the first "---" line: the subject comes from above it, the body from below.
// Each part has its own fallback, so a missing one does not cost the other.
FollowUpReply parseFollowUpReply(const QString& reply, const QString& contactName)
{
    const QString fallbackSubject = QStringLiteral("Follow-up: ") + contactName;
    const QString wholeTrimmed = trimSpacesAndNewlines(reply);
    const QStringList lines = reply.split(QLatin1Char('\n'));

    qsizetype sep = -1;
    // Only the first separator counts; a later "---" stays in the body as text.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (trimSpacesAndTabs(lines[i]) == QLatin1String("---")) {
            sep = i;
            break;
        }
    }
    // With no separator the whole reply is the body, even if it contains a "SUBJECT:" line.
    if (sep < 0) return { fallbackSubject, wholeTrimmed };

    const QString header = trimSpacesAndNewlines(lines.mid(0, sep).join(QLatin1Char('\n')));
    QString body = trimSpacesAndNewlines(lines.mid(sep + 1).join(QLatin1Char('\n')));

    QString subject = header;
    // The label may stand anywhere above the separator and in any letter case; what precedes it,
    // such as an introductory sentence, is dropped. Without a label the whole header serves as the
    // subject.
    const qsizetype at = header.indexOf(QLatin1String("SUBJECT:"), 0, Qt::CaseInsensitive);
    // 8 is the length of "SUBJECT:".
    if (at >= 0) subject = trimSpacesAndNewlines(QStringView(header).mid(at + 8));
    // Reached when nothing stands above the separator or after the label.
    if (subject.isEmpty()) subject = fallbackSubject;
    // Nothing below the separator: the body becomes the entire reply, subject and separator lines
    // included, so that no text is lost.
    if (body.isEmpty()) body = wholeTrimmed;
    return { subject, body };
}

} // namespace qm
