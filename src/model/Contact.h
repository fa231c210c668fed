// One person met, or to be met, at one event: identity and contact data,
// company data and enrichment results, scores, AI texts, the meeting outcome
// and sync bookkeeping. Owns its notes and captures; its follow-up drafts and
// stakeholder links refer to it and outlive it.
#pragma once

#include "model/EnrichmentConflict.h"
#include "model/RawEnum.h"
#include "model/RecordTypes.h"
#include "platform/store/RecordMacros.h"

// The single list of a contact's properties, expanded by passing it two macros. A takes the value
// type, the getter name, the capitalised name used in the setter, the default and flags. R takes
// the kind of link, the two names, the target record, the property at the other end, the delete
// rule and flags. The two ends of a link must agree: notes names contact, and contact in
// ContactNote names notes. Put no // comment between the entries: the backslashes join the lines
// before comments are removed, so it would swallow the rest of the list.
#define QM_CONTACT_PROPERTIES(A, R)                                                                   \
    A(Uuid, id, Id, QM_NONE, qm::Unique)                                                              \
    R(ToOne, event, Event, Event, contacts, Nullify, qm::ExplicitRule | qm::InverseDeclared)          \
    A(Uuid, syncID, SyncID, QM_NONE, 0)                                                               \
    A(Text, firstName, FirstName, QM_NONE, 0)                                                         \
    A(Text, lastName, LastName, QM_NONE, 0)                                                           \
    A(Text, company, Company, QM_NONE, 0)                                                             \
    A(OptText, title, Title, QM_NONE, 0)                                                              \
    A(OptText, email, Email, QM_NONE, 0)                                                              \
    A(OptText, phone, Phone, QM_NONE, 0)                                                              \
    A(OptText, linkedinURL, LinkedinURL, QM_NONE, 0)                                                  \
    A(OptText, country, Country, QM_NONE, 0)                                                          \
    A(OptText, countryCode, CountryCode, QM_NONE, 0)                                                  \
    A(OptText, city, City, QM_NONE, 0)                                                                \
    A(OptText, stateRegion, StateRegion, QM_NONE, 0)                                                  \
    A(OptText, postalCode, PostalCode, QM_NONE, 0)                                                    \
    A(OptText, locationSource, LocationSource, QM_NONE, 0)                                            \
    A(OptText, companyIndustry, CompanyIndustry, QM_NONE, 0)                                          \
    A(OptText, companySize, CompanySize, QM_NONE, 0)                                                  \
    A(OptText, companyEmployeeCount, CompanyEmployeeCount, QM_NONE, 0)                                \
    A(OptText, companySummary, CompanySummary, QM_NONE, 0)                                            \
    A(OptText, companyWebsite, CompanyWebsite, QM_NONE, 0)                                            \
    A(OptText, personTalkingPoints, PersonTalkingPoints, QM_NONE, 0)                                  \
    A(OptText, companyTalkingPoints, CompanyTalkingPoints, QM_NONE, 0)                                \
    A(OptText, priorityTier, PriorityTier, QM_NONE, 0)                                                \
    A(OptDouble, priorityScore, PriorityScore, QM_NONE, 0)                                            \
    A(OptText, boothNumber, BoothNumber, QM_NONE, 0)                                                  \
    A(OptText, delegation, Delegation, QM_NONE, 0)                                                    \
    A(OptInt, rank, Rank, QM_NONE, 0)                                                                 \
    A(OptDouble, overallScore, OverallScore, QM_NONE, 0)                                              \
    A(OptDouble, fitScore, FitScore, QM_NONE, 0)                                                      \
    A(OptDouble, valueScore, ValueScore, QM_NONE, 0)                                                  \
    A(OptDouble, confidenceScore, ConfidenceScore, QM_NONE, 0)                                        \
    A(OptDouble, effortScore, EffortScore, QM_NONE, 0)                                                \
    A(OptText, tier, Tier, QM_NONE, 0)                                                                \
    A(OptText, whyMeet, WhyMeet, QM_NONE, 0)                                                          \
    A(OptText, approachAngle, ApproachAngle, QM_NONE, 0)                                              \
    A(OptText, watchOuts, WatchOuts, QM_NONE, 0)                                                      \
    A(OptText, whoTheyAre, WhoTheyAre, QM_NONE, 0)                                                    \
    A(OptText, companySnapshot, CompanySnapshot, QM_NONE, 0)                                          \
    A(OptText, whyMatchReasons, WhyMatchReasons, QM_NONE, 0)                                          \
    A(OptText, dataConfidence, DataConfidence, QM_NONE, 0)                                            \
    A(OptText, missingFields, MissingFields, QM_NONE, 0)                                              \
    A(OptText, candidateSources, CandidateSources, QM_NONE, 0)                                        \
    A(OptText, industry, Industry, QM_NONE, 0)                                                        \
    A(OptText, enrichmentStatus, EnrichmentStatus, QM_NONE, 0)                                        \
    A(OptDate, enrichedAt, EnrichedAt, QM_NONE, 0)                                                    \
    A(OptText, enrichmentSource, EnrichmentSource, QM_NONE, 0)                                        \
    A(OptText, verifiedEmail, VerifiedEmail, QM_NONE, 0)                                              \
    A(OptText, verifiedPhone, VerifiedPhone, QM_NONE, 0)                                              \
    A(Bool, emailVerified, EmailVerified, QM_VAL(false), 0)                                           \
    A(Bool, phoneVerified, PhoneVerified, QM_VAL(false), 0)                                           \
    A(OptInt, pdlPersonLikelihood, PdlPersonLikelihood, QM_NONE, 0)                                   \
    A(OptText, pdlPersonJSON, PdlPersonJSON, QM_NONE, 0)                                              \
    A(OptText, profileImageURL, ProfileImageURL, QM_NONE, 0)                                          \
    A(OptText, companyHQ, CompanyHQ, QM_NONE, 0)                                                      \
    A(OptText, companyFounded, CompanyFounded, QM_NONE, 0)                                            \
    A(OptText, companyType, CompanyType, QM_NONE, 0)                                                  \
    A(OptText, companyRevenue, CompanyRevenue, QM_NONE, 0)                                            \
    A(OptText, companyFundingTotal, CompanyFundingTotal, QM_NONE, 0)                                  \
    A(OptText, companyFundingStage, CompanyFundingStage, QM_NONE, 0)                                  \
    A(OptText, companyTags, CompanyTags, QM_NONE, 0)                                                  \
    A(OptText, companyLinkedInURL, CompanyLinkedInURL, QM_NONE, 0)                                    \
    A(OptText, linkedinMatchMethod, LinkedinMatchMethod, QM_NONE, 0)                                  \
    A(OptDouble, linkedinMatchScore, LinkedinMatchScore, QM_NONE, 0)                                  \
    A(Bool, companyMismatchDetected, CompanyMismatchDetected, QM_VAL(false), 0)                       \
    A(OptText, enrichmentConflicts, EnrichmentConflicts, QM_NONE, 0)                                  \
    A(OptText, enrichmentCompletedSteps, EnrichmentCompletedSteps, QM_NONE, 0)                        \
    A(OptText, pendingDomainCandidates, PendingDomainCandidates, QM_NONE, 0)                          \
    A(Bool, domainVerifiedByUser, DomainVerifiedByUser, QM_VAL(false), 0)                             \
    A(OptText, captureMethod, CaptureMethod, QM_NONE, 0)                                              \
    A(OptText, captureSource, CaptureSource, QM_NONE, 0)                                              \
    A(OptText, sourceURL, SourceURL, QM_NONE, 0)                                                      \
    A(Text, source, Source, QM_RAW_ENUM(ContactSource, manual), 0)                                    \
    A(Text, status, Status, QM_RAW_ENUM(MeetingStatus, notMet), 0)                                    \
    A(Bool, isTarget, IsTarget, QM_NONE, 0)                                                           \
    A(Bool, isFavorite, IsFavorite, QM_NONE, 0)                                                       \
    A(Bool, isArchived, IsArchived, QM_NONE, 0)                                                       \
    A(OptDate, metAt, MetAt, QM_NONE, 0)                                                              \
    A(OptInt, interactionRating, InteractionRating, QM_NONE, 0)                                       \
    R(ToMany, notes, Notes, ContactNote, contact, Cascade, qm::ExplicitRule)                          \
    R(ToMany, captures, Captures, CaptureMedia, contact, Cascade, qm::ExplicitRule)                   \
    R(ToMany, drafts, Drafts, FollowUpDraft, contact, Nullify, qm::ExplicitRule)                      \
    R(ToMany, stakeholders, Stakeholders, OpportunityStakeholder, contact, Nullify, qm::ExplicitRule) \
    A(Bool, opportunitySuggestionDismissed, OpportunitySuggestionDismissed, QM_VAL(false), 0)         \
    A(OptText, aiSummary, AiSummary, QM_NONE, 0)                                                      \
    A(OptText, aiActionPlan, AiActionPlan, QM_NONE, 0)                                                \
    A(OptText, aiFollowUpPriority, AiFollowUpPriority, QM_NONE, 0)                                    \
    A(Bool, actionPlanEditedByUser, ActionPlanEditedByUser, QM_NONE, 0)                               \
    A(OptDate, aiActionPlanGeneratedAt, AiActionPlanGeneratedAt, QM_NONE, 0)                          \
    A(OptDouble, matchConfidence, MatchConfidence, QM_NONE, 0)                                        \
    A(Bool, matchedManually, MatchedManually, QM_NONE, 0)                                             \
    A(OptText, ownedBy, OwnedBy, QM_NONE, 0)                                                          \
    A(OptDate, crmPushedAt, CrmPushedAt, QM_NONE, 0)                                                  \
    A(OptText, crmPushedTo, CrmPushedTo, QM_NONE, 0)                                                  \
    A(OptText, crmRemoteID, CrmRemoteID, QM_NONE, 0)                                                  \
    A(OptText, crmDealRemoteID, CrmDealRemoteID, QM_NONE, 0)                                          \
    A(OptText, capturedBy, CapturedBy, QM_NONE, 0)                                                    \
    A(TextList, alsoMetBy, AlsoMetBy, QM_NONE, 0)                                                     \
    A(OptDate, lastSyncedAt, LastSyncedAt, QM_NONE, 0)                                                \
    A(Int, syncCount, SyncCount, QM_NONE, 0)                                                          \
    A(OptText, originalDeviceID, OriginalDeviceID, QM_NONE, 0)

namespace qm {

// Three enumerations sit on top of plain text attributes, while ListStatus is computed and never
// stored. The text setters take any string, so the typed getters have to cope with a text that
// names no case, and they do so by falling back without changing the record. With `status` holding
// "maybe", status() still gives "maybe" and statusValue() gives notMet. Passing that result back
// to setStatusValue() replaces "maybe" with "notMet", so code that must preserve unknown texts
// should copy the text attribute instead.
class Contact : public qm::Record {
    // Supplies the members that the methods below rely on but that are not declared by hand, such
    // as firstName(), setSource() and the default constructor to which the Fields constructor
    // delegates. It leaves the access public, which the enumerations and methods after it need, as
    // they have no specifier of their own. Contact.cpp holds the matching QM_RECORD_DEFINE, and
    // both must be given the same property list.
    QM_RECORD(Contact, QM_CONTACT_PROPERTIES)

    // How a contact entered the system; kept in `source` as its raw text.
    enum class ContactSource { imported, scanned, manual, screenshotImport };
    // The outcome of the meeting; kept in `status` as its raw text.
    enum class MeetingStatus { notMet, met, declined, noShow };
    // The state of the enrichment; kept in `enrichmentStatus` as its raw text.
    enum class EnrichmentStatus { none, inProgress, complete, partial, failed, awaitingDomainVerification };
    // The category of a contact in the lists (no raw values).
    enum class ListStatus { met, teamMet, notMet, archived, declined, noShow };

    // The values a new contact is made with: every stored attribute and the
    // event, in declaration order; `source` and `status` as their enumerations.
    QM_RECORD_FIELDS(QM_CONTACT_PROPERTIES)

    // A new, unattached contact holding the given values; notes and captures
    // empty. The caller inserts it.
    explicit Contact(const Fields& fields);

    // `source` and `status` as their enumerations. A stored text that names
    // no case reads as manual and notMet respectively.
    ContactSource sourceValue() const;
    // Stores the case's text from the source table, so screenshotImport is kept as
    // "screenshotImport" and sourceValue() gives the same case back.
    void setSourceValue(ContactSource source);
    // Looks at the stored status alone. For an archived contact with the status "met" this gives
    // met, while listStatus() gives archived.
    MeetingStatus statusValue() const;
    // Writes `status` and nothing else. The time in `metAt` and the archive flag have setters of
    // their own, so a caller that records a meeting sets those itself where needed.
    void setStatusValue(MeetingStatus status);

    // Derived values, computed on every read.
    // First name, one space, last name, trimmed of horizontal white space.
    QString fullName() const;
    // The joining rule behind fullName(), static so that names not held in a record get the same
    // form. An empty part leaves no stray space: "" and "Lee" join to " Lee", which is trimmed to
    // "Lee". Two empty names give an empty text.
    static QString fullNameOf(const QString& firstName, const QString& lastName);
    // `company`, or "Unknown Company" when it is empty.
    QString displayCompany() const;
    // Picks one category by the first rule that applies: archived, then the stored status
    // declined, noShow or met, and last the meetings of others. teamMet therefore needs a contact
    // that is not archived, a status that is none of those three, at least one entry in
    // `alsoMetBy` and an event. With the status "notMet" and one entry in `alsoMetBy`, a contact
    // with an event is teamMet and one without an event is notMet. If the status becomes "met",
    // the result is met, because one's own meeting outranks those of others. A status text that
    // names no case is treated like "notMet".
    ListStatus listStatus() const;
    // `enrichmentStatus` as its enumeration; none for an absent or unknown text.
    EnrichmentStatus enrichmentStatusValue() const;
    // The conflicts held as JSON text in `enrichmentConflicts`; empty when
    // the text is absent or cannot be decoded.
    QList<qm::EnrichmentConflict> decodedConflicts() const;
    // How many of decodedConflicts() the user has not resolved.
    int unresolvedConflicts() const;
};

// The argument's type selects the overload, and each overload uses the table of its own
// enumeration. ListStatus has none, since it is not kept as text.
QString toRaw(Contact::ContactSource v);
QString toRaw(Contact::MeetingStatus v);
QString toRaw(Contact::EnrichmentStatus v);
// Gives the text form that the `source` attribute holds, for code that starts from the
// enumeration. Source and status have this overload because their attributes are plain texts with
// an enumeration case as default; `enrichmentStatus` is an optional text without a default and has
// none.
inline QString storedField(Contact::ContactSource v) { return toRaw(v); }
inline QString storedField(Contact::MeetingStatus v) { return toRaw(v); }
// The specialisations must be declared before a use that would instantiate the general template,
// so they stand here in the header and not only in Contact.cpp. A text that names no case gives no
// value, which leaves the choice of a fallback to the caller; sourceValue() chooses manual.
template <> std::optional<Contact::ContactSource> fromRaw<Contact::ContactSource>(const QString& raw);
// The match is on the stored spelling, so "noShow" gives the case noShow; statusValue() turns a
// failed match into notMet.
template <> std::optional<Contact::MeetingStatus> fromRaw<Contact::MeetingStatus>(const QString& raw);
// Takes a text that is present; the absent state of the optional attribute is dealt with by
// enrichmentStatusValue() before the call.
template <> std::optional<Contact::EnrichmentStatus> fromRaw<Contact::EnrichmentStatus>(const QString& raw);
// For the three stored enumerations the cases come from the same tables as their texts, so a case
// added to the enumeration also needs a table entry to be listed here.
template <> QList<Contact::ContactSource> allCases<Contact::ContactSource>();
template <> QList<Contact::MeetingStatus> allCases<Contact::MeetingStatus>();
template <> QList<Contact::EnrichmentStatus> allCases<Contact::EnrichmentStatus>();
// Lists the computed categories in the order of their declaration: met, teamMet, notMet, archived,
// declined, noShow. This is not the order in which listStatus() tests them.
template <> QList<Contact::ListStatus> allCases<Contact::ListStatus>();

} // namespace qm
