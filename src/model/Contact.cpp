/*
 * Builds contacts and computes the values derived from their stored attributes. Source, meeting
 * status and enrichment state are stored as text; the tables convert them to enumerations and
 * back, and the typed getters supply a fallback for a text that no table knows. The list category
 * combines the archive flag, the status, the alsoMetBy list and the event. Nothing derived is
 * cached here, so a changed attribute shows at the next read.
 */
#include "model/Contact.h"

#include "model/CaptureMedia.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/OpportunityStakeholder.h"
#include "model/RawEnumTable.h"

namespace qm {

QM_RECORD_DEFINE(Contact, QM_CONTACT_PROPERTIES)

namespace {

// These texts are what the store holds; after a change to one, records with the former spelling
// read as manual.
const std::pair<Contact::ContactSource, const char*> sourceTable[] = {
    { Contact::ContactSource::imported, "imported" },
    { Contact::ContactSource::scanned, "scanned" },
    { Contact::ContactSource::manual, "manual" },
    { Contact::ContactSource::screenshotImport, "screenshotImport" },
};

// listStatus() compares the stored status with "declined", "noShow" and "met" as literals, so a
// changed spelling has to change there too.
const std::pair<Contact::MeetingStatus, const char*> statusTable[] = {
    { Contact::MeetingStatus::notMet, "notMet" },
    { Contact::MeetingStatus::met, "met" },
    { Contact::MeetingStatus::declined, "declined" },
    { Contact::MeetingStatus::noShow, "noShow" },
};

const std::pair<Contact::EnrichmentStatus, const char*> enrichmentTable[] = {
    { Contact::EnrichmentStatus::none, "none" },
    { Contact::EnrichmentStatus::inProgress, "inProgress" },
    { Contact::EnrichmentStatus::complete, "complete" },
    { Contact::EnrichmentStatus::partial, "partial" },
    { Contact::EnrichmentStatus::failed, "failed" },
    { Contact::EnrichmentStatus::awaitingDomainVerification, "awaitingDomainVerification" },
};

bool isHorizontalSpace(QChar c)
{
    // Unicode classes the tab as a control character, so it needs its own test. The no-break space
    // passes the category test, a line feed does not.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Trims the Unicode space separators and the tab from both ends; line breaks
// and everything inside the text stay.
QString trimmedHorizontalSpace(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin))) ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1))) --end;
    // For a text of spaces only, begin has reached end and the result is empty. For "\tAB \n" only
    // the tab goes, because the final line feed stops the trim at that end.
    return text.mid(begin, end - begin);
}

} // namespace

// Notes and captures are no part of Fields and are emptied separately; drafts and stakeholders
// stay as the default constructor made them.
Contact::Contact(const Fields& fields) : Contact()
{
    QM_APPLY_FIELDS(QM_CONTACT_PROPERTIES)
    setNotes({});
    setCaptures({});
}

Contact::ContactSource Contact::sourceValue() const
{
    return qm::fromRaw<ContactSource>(source()).value_or(ContactSource::manual);
}

void Contact::setSourceValue(ContactSource v) { setSource(qm::toRaw(v)); }

Contact::MeetingStatus Contact::statusValue() const
{
    return qm::fromRaw<MeetingStatus>(status()).value_or(MeetingStatus::notMet);
}

void Contact::setStatusValue(MeetingStatus v) { setStatus(qm::toRaw(v)); }

QString Contact::fullName() const { return fullNameOf(firstName(), lastName()); }

QString Contact::fullNameOf(const QString& firstName, const QString& lastName)
{
    return trimmedHorizontalSpace(firstName + QLatin1Char(' ') + lastName);
}

QString Contact::displayCompany() const
{
    const QString c = company();
    return c.isEmpty() ? QStringLiteral("Unknown Company") : c;
}

Contact::ListStatus Contact::listStatus() const
{
    // Tested first, so an archived contact is listed as archived whatever its status.
    if (isArchived()) return ListStatus::archived;
    const QString s = status();
    if (s == QLatin1String("declined")) return ListStatus::declined;
    if (s == QLatin1String("noShow")) return ListStatus::noShow;
    if (s == QLatin1String("met")) return ListStatus::met;
    // Both notMet and a text that names no case get this far.
    if (alsoMetBy().isEmpty()) return ListStatus::notMet;
    if (!event()) return ListStatus::notMet;
    return ListStatus::teamMet;
}

Contact::EnrichmentStatus Contact::enrichmentStatusValue() const
{
    // Two fallbacks apply: an absent text becomes "none" before the lookup, and a text without an
    // entry gives none after it.
    return qm::fromRaw<EnrichmentStatus>(enrichmentStatus().value_or(QStringLiteral("none")))
        .value_or(EnrichmentStatus::none);
}

QList<qm::EnrichmentConflict> Contact::decodedConflicts() const
{
    const std::optional<QString> text = enrichmentConflicts();
    if (!text) return {};
    return qm::EnrichmentConflict::decodeList(*text).value_or(QList<qm::EnrichmentConflict>());
}

int Contact::unresolvedConflicts() const
{
    int n = 0;
    // Decodes the JSON text anew on each call; a text that cannot be decoded counts as 0.
    for (const qm::EnrichmentConflict& c : decodedConflicts())
        if (!c.isResolved()) ++n;
    return n;
}

QString toRaw(Contact::ContactSource v) { return rawenum::toRaw(sourceTable, v); }
QString toRaw(Contact::MeetingStatus v) { return rawenum::toRaw(statusTable, v); }
QString toRaw(Contact::EnrichmentStatus v) { return rawenum::toRaw(enrichmentTable, v); }

template <> std::optional<Contact::ContactSource> fromRaw<Contact::ContactSource>(const QString& raw)
{
    return rawenum::fromRaw(sourceTable, raw);
}
template <> std::optional<Contact::MeetingStatus> fromRaw<Contact::MeetingStatus>(const QString& raw)
{
    return rawenum::fromRaw(statusTable, raw);
}
template <> std::optional<Contact::EnrichmentStatus> fromRaw<Contact::EnrichmentStatus>(const QString& raw)
{
    return rawenum::fromRaw(enrichmentTable, raw);
}

template <> QList<Contact::ContactSource> allCases<Contact::ContactSource>() { return rawenum::cases(sourceTable); }
template <> QList<Contact::MeetingStatus> allCases<Contact::MeetingStatus>() { return rawenum::cases(statusTable); }
template <> QList<Contact::EnrichmentStatus> allCases<Contact::EnrichmentStatus>()
{
    return rawenum::cases(enrichmentTable);
}
template <> QList<Contact::ListStatus> allCases<Contact::ListStatus>()
{
    using L = Contact::ListStatus;
    // ListStatus has no text table to draw from, so a new case has to be added to this list by
    // hand.
    return { L::met, L::teamMet, L::notMet, L::archived, L::declined, L::noShow };
}

} // namespace qm
