#include "model/Contact.h"

#include "model/CaptureMedia.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/OpportunityStakeholder.h"
#include "model/RawEnumTable.h"

QM_RECORD_DEFINE(Contact, QM_CONTACT_PROPERTIES)

namespace {

const std::pair<Contact::ContactSource, const char*> sourceTable[] = {
    { Contact::ContactSource::imported, "imported" },
    { Contact::ContactSource::scanned, "scanned" },
    { Contact::ContactSource::manual, "manual" },
    { Contact::ContactSource::screenshotImport, "screenshotImport" },
};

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
    return text.mid(begin, end - begin);
}

} // namespace

Contact::Contact(const Fields& f) : Contact()
{
    setId(f.id);
    setEvent(f.event);
    setSyncID(f.syncID);
    setFirstName(f.firstName);
    setLastName(f.lastName);
    setCompany(f.company);
    setTitle(f.title);
    setEmail(f.email);
    setPhone(f.phone);
    setLinkedinURL(f.linkedinURL);
    setCountry(f.country);
    setCountryCode(f.countryCode);
    setCity(f.city);
    setStateRegion(f.stateRegion);
    setPostalCode(f.postalCode);
    setLocationSource(f.locationSource);
    setCompanyIndustry(f.companyIndustry);
    setCompanySize(f.companySize);
    setCompanyEmployeeCount(f.companyEmployeeCount);
    setCompanySummary(f.companySummary);
    setCompanyWebsite(f.companyWebsite);
    setPersonTalkingPoints(f.personTalkingPoints);
    setCompanyTalkingPoints(f.companyTalkingPoints);
    setPriorityTier(f.priorityTier);
    setPriorityScore(f.priorityScore);
    setBoothNumber(f.boothNumber);
    setDelegation(f.delegation);
    setRank(f.rank);
    setOverallScore(f.overallScore);
    setFitScore(f.fitScore);
    setValueScore(f.valueScore);
    setConfidenceScore(f.confidenceScore);
    setEffortScore(f.effortScore);
    setTier(f.tier);
    setWhyMeet(f.whyMeet);
    setApproachAngle(f.approachAngle);
    setWatchOuts(f.watchOuts);
    setWhoTheyAre(f.whoTheyAre);
    setCompanySnapshot(f.companySnapshot);
    setWhyMatchReasons(f.whyMatchReasons);
    setDataConfidence(f.dataConfidence);
    setMissingFields(f.missingFields);
    setCandidateSources(f.candidateSources);
    setIndustry(f.industry);
    setEnrichmentStatus(f.enrichmentStatus);
    setEnrichedAt(f.enrichedAt);
    setEnrichmentSource(f.enrichmentSource);
    setVerifiedEmail(f.verifiedEmail);
    setVerifiedPhone(f.verifiedPhone);
    setEmailVerified(f.emailVerified);
    setPhoneVerified(f.phoneVerified);
    setPdlPersonLikelihood(f.pdlPersonLikelihood);
    setPdlPersonJSON(f.pdlPersonJSON);
    setProfileImageURL(f.profileImageURL);
    setCompanyHQ(f.companyHQ);
    setCompanyFounded(f.companyFounded);
    setCompanyType(f.companyType);
    setCompanyRevenue(f.companyRevenue);
    setCompanyFundingTotal(f.companyFundingTotal);
    setCompanyFundingStage(f.companyFundingStage);
    setCompanyTags(f.companyTags);
    setCompanyLinkedInURL(f.companyLinkedInURL);
    setLinkedinMatchMethod(f.linkedinMatchMethod);
    setLinkedinMatchScore(f.linkedinMatchScore);
    setCompanyMismatchDetected(f.companyMismatchDetected);
    setEnrichmentCompletedSteps(f.enrichmentCompletedSteps);
    setPendingDomainCandidates(f.pendingDomainCandidates);
    setDomainVerifiedByUser(f.domainVerifiedByUser);
    setCaptureMethod(f.captureMethod);
    setCaptureSource(f.captureSource);
    setSourceURL(f.sourceURL);
    setSourceValue(f.source);
    setStatusValue(f.status);
    setIsTarget(f.isTarget);
    setIsFavorite(f.isFavorite);
    setIsArchived(f.isArchived);
    setMetAt(f.metAt);
    setInteractionRating(f.interactionRating);
    setAiSummary(f.aiSummary);
    setAiActionPlan(f.aiActionPlan);
    setAiFollowUpPriority(f.aiFollowUpPriority);
    setActionPlanEditedByUser(f.actionPlanEditedByUser);
    setMatchConfidence(f.matchConfidence);
    setMatchedManually(f.matchedManually);
    setOwnedBy(f.ownedBy);
    setCrmPushedAt(f.crmPushedAt);
    setCrmPushedTo(f.crmPushedTo);
    setCrmRemoteID(f.crmRemoteID);
    setCrmDealRemoteID(f.crmDealRemoteID);
    setCapturedBy(f.capturedBy);
    setAlsoMetBy(f.alsoMetBy);
    setLastSyncedAt(f.lastSyncedAt);
    setSyncCount(f.syncCount);
    setOriginalDeviceID(f.originalDeviceID);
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

QString Contact::fullName() const
{
    return trimmedHorizontalSpace(firstName() + QLatin1Char(' ') + lastName());
}

QString Contact::displayCompany() const
{
    const QString c = company();
    return c.isEmpty() ? QStringLiteral("Unknown Company") : c;
}

Contact::ListStatus Contact::listStatus() const
{
    if (isArchived()) return ListStatus::archived;
    const QString s = status();
    if (s == QLatin1String("declined")) return ListStatus::declined;
    if (s == QLatin1String("noShow")) return ListStatus::noShow;
    if (s == QLatin1String("met")) return ListStatus::met;
    if (alsoMetBy().isEmpty()) return ListStatus::notMet;
    if (!event()) return ListStatus::notMet;
    return ListStatus::teamMet;
}

Contact::EnrichmentStatus Contact::enrichmentStatusValue() const
{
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
    for (const qm::EnrichmentConflict& c : decodedConflicts())
        if (!c.isResolved()) ++n;
    return n;
}

namespace qm {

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
    return { L::met, L::teamMet, L::notMet, L::archived, L::declined, L::noShow };
}

} // namespace qm
