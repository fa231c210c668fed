// The wire form of one contact, with its notes and the opportunities of its
// company, as it travels inside "event.snapshot" and "delta.contact" (and a
// note or an opportunity alone inside "delta.note" / "delta.opportunity").
// Values are carried as they come: no trimming, no enumeration check; a
// required member missing or null, any member of the wrong JSON kind, or a
// number beyond the 32 bits its member is kept in (rank, interactionRating,
// pdlPersonLikelihood), fails the record and everything that holds it.
#pragma once

#include "peer/SyncJson.h"
#include "peer/WireField.h"

#include <optional>

// The members of a note's wire form. authorName is the note's createdByName.
#define QM_NOTE_WIRE_FIELDS(F, M)                                                                     \
    F(Uuid, Req, id)                                                                                  \
    F(Uuid, Req, syncID)                                                                              \
    F(Date, Req, createdAt)                                                                           \
    M(Text, Req, noteType)                                                                            \
    F(Text, Opt, textContent)                                                                         \
    F(Text, Opt, audioFileName)                                                                       \
    F(Text, Opt, transcriptionRaw)                                                                    \
    M(Text, Opt, authorName)                                                                          \
    F(Text, Opt, cleanedText)                                                                         \
    F(Date, Opt, cleanedAt)

// The members of an opportunity's wire form. timeline and confidence carry the
// raw values of the opportunity's enumerations.
#define QM_OPPORTUNITY_WIRE_FIELDS(F, M)                                                              \
    F(Uuid, Req, id)                                                                                  \
    F(Date, Req, createdAt)                                                                           \
    F(Date, Req, updatedAt)                                                                           \
    F(Text, Req, title)                                                                               \
    F(Text, Req, companyName)                                                                         \
    F(Number, Opt, value)                                                                             \
    F(Text, Req, currency)                                                                            \
    F(Text, Req, stage)                                                                               \
    M(Text, Opt, timeline)                                                                            \
    F(Text, Req, nextStep)                                                                            \
    M(Text, Opt, confidence)                                                                          \
    F(Text, Opt, notes)                                                                               \
    F(Text, Opt, hubspotDealId)                                                                       \
    F(Date, Opt, exportedAt)                                                                          \
    F(Bool, Req, suggestedByAI)                                                                       \
    F(Uuid, Opt, sourceNoteID)

// The members of a contact's wire form, one line each, in the order they are
// read (see peer/WireField.h). F: copied to and from the contact's property of
// the same name; M: converted by hand.
#define QM_CONTACT_WIRE_FIELDS(F, M)                                                                  \
    F(Uuid, Req, id)                                                                                  \
    F(Uuid, Req, syncID)                                                                              \
    F(Text, Req, firstName)                                                                           \
    F(Text, Req, lastName)                                                                            \
    F(Text, Req, company)                                                                             \
    F(Text, Opt, title)                                                                               \
    F(Text, Opt, email)                                                                               \
    F(Text, Opt, phone)                                                                               \
    F(Text, Opt, linkedinURL)                                                                         \
    F(Text, Opt, country)                                                                             \
    F(Text, Opt, countryCode)                                                                         \
    F(Text, Opt, city)                                                                                \
    F(Text, Opt, stateRegion)                                                                         \
    F(Text, Opt, postalCode)                                                                          \
    F(Text, Opt, locationSource)                                                                      \
    F(Text, Opt, companyIndustry)                                                                     \
    F(Text, Opt, companySize)                                                                         \
    F(Text, Opt, companyEmployeeCount)                                                                \
    F(Text, Opt, companyWebsite)                                                                      \
    F(Text, Opt, companySummary)                                                                      \
    F(Text, Opt, personTalkingPoints)                                                                 \
    F(Text, Opt, companyTalkingPoints)                                                                \
    F(Text, Opt, priorityTier)                                                                        \
    F(Number, Opt, priorityScore)                                                                     \
    F(Text, Opt, boothNumber)                                                                         \
    F(Text, Opt, delegation)                                                                          \
    F(Integer32, Opt, rank)                                                                           \
    F(Number, Opt, overallScore)                                                                      \
    F(Number, Opt, fitScore)                                                                          \
    F(Number, Opt, valueScore)                                                                        \
    F(Number, Opt, confidenceScore)                                                                   \
    F(Number, Opt, effortScore)                                                                       \
    F(Text, Opt, tier)                                                                                \
    F(Text, Opt, whyMeet)                                                                             \
    F(Text, Opt, approachAngle)                                                                       \
    F(Text, Opt, watchOuts)                                                                           \
    F(Text, Opt, whoTheyAre)                                                                          \
    F(Text, Opt, companySnapshot)                                                                     \
    F(Text, Opt, whyMatchReasons)                                                                     \
    F(Text, Opt, dataConfidence)                                                                      \
    F(Text, Opt, missingFields)                                                                       \
    F(Text, Opt, candidateSources)                                                                    \
    F(Text, Opt, industry)                                                                            \
    M(Text, Req, source)                                                                              \
    M(Text, Req, status)                                                                              \
    F(Bool, Req, isTarget)                                                                            \
    F(Bool, Req, isFavorite)                                                                          \
    F(Date, Opt, metAt)                                                                               \
    F(Integer32, Opt, interactionRating)                                                              \
    F(Text, Opt, ownedBy)                                                                             \
    F(Text, Opt, aiSummary)                                                                           \
    F(Text, Opt, aiActionPlan)                                                                        \
    F(Text, Opt, aiFollowUpPriority)                                                                  \
    F(Bool, Req, actionPlanEditedByUser)                                                              \
    F(Text, Opt, enrichmentStatus)                                                                    \
    F(Date, Opt, enrichedAt)                                                                          \
    F(Text, Opt, enrichmentSource)                                                                    \
    F(Text, Opt, verifiedEmail)                                                                       \
    F(Text, Opt, verifiedPhone)                                                                       \
    F(Bool, Opt, emailVerified)                                                                       \
    F(Bool, Opt, phoneVerified)                                                                       \
    F(Integer32, Opt, pdlPersonLikelihood)                                                            \
    F(Text, Opt, pdlPersonJSON)                                                                       \
    F(Text, Opt, companyHQ)                                                                           \
    F(Text, Opt, companyFounded)                                                                      \
    F(Text, Opt, companyType)                                                                         \
    F(Text, Opt, companyRevenue)                                                                      \
    F(Text, Opt, companyFundingTotal)                                                                 \
    F(Text, Opt, companyFundingStage)                                                                 \
    F(Text, Opt, companyTags)                                                                         \
    F(Text, Opt, companyLinkedInURL)                                                                  \
    F(Text, Opt, linkedinMatchMethod)                                                                 \
    F(Number, Opt, linkedinMatchScore)                                                                \
    F(Text, Opt, capturedBy)                                                                          \
    F(TextList, Req, alsoMetBy)                                                                       \
    F(Text, Opt, originalDeviceID)                                                                    \
    M(Records<NoteSyncModel>, Req, notes)                                                             \
    M(Records<OpportunitySyncModel>, Req, opportunities)                                              \
    M(TextList, Req, captureFileNames)

namespace qm {

// The two nested records come first because the contact's own member list names them, in
// Records<NoteSyncModel> and Records<OpportunitySyncModel>. The three structs are put together in
// the same way: a member list is expanded here for the data members and once more in the .cpp for
// the conversions, so a member is added, removed or retyped in one line of its list.
// DeltaContactPayload holds a contact by value, so the notes and opportunities go wherever that
// payload goes.
struct ContactSyncModel {
    // One note of the contact.
    struct NoteSyncModel {
        // The list puts nothing between its entries and no semicolon follows this line, so
        // QM_WIRE_MEMBER has to end its own declarations. F and M get the same macro here: whether
        // a member is copied or converted by hand makes no difference to its declaration. The
        // order of the list is the order of declaration, and with it the order in which the
        // defaulted == compares: id first, cleanedAt last.
        QM_NOTE_WIRE_FIELDS(QM_WIRE_MEMBER, QM_WIRE_MEMBER)

        friend bool operator==(const NoteSyncModel&, const NoteSyncModel&) = default;

        // Built from the same list as the members, so an entry renamed there changes the wire form
        // too, and both ends have to agree on it. The author therefore travels as authorName,
        // although the note itself calls it createdByName. The result is a plain JSONValue with no
        // way to report a failure; only fromJson() has an error to fill.
        JSONValue toJson() const;
        // Gives nullopt when the note does not read, with the reason in error; path says where in
        // the document value was found. Four members have to be there: id, syncID, createdAt and
        // noteType. A note without textContent still reads, and so does one whose noteType is a
        // text that no enumeration knows, so whoever turns noteType into an enumeration has to
        // deal with unknown values.
        static std::optional<NoteSyncModel> fromJson(const JSONValue& value, const QString& path, QString* error);
    };

    // One opportunity of the contact's company.
    struct OpportunitySyncModel {
        // Unlike a note or a contact, an opportunity has no syncID: id is the only identifier of
        // its own that it carries. sourceNoteID is optional and is just an id, so a reader must be
        // ready for one that matches none of the notes that came along. timeline and confidence
        // are declared as text, so == compares their raw values and two spellings of one meaning
        // count as different.
        QM_OPPORTUNITY_WIRE_FIELDS(QM_WIRE_MEMBER, QM_WIRE_MEMBER)

        friend bool operator==(const OpportunitySyncModel&, const OpportunitySyncModel&) = default;

        // value and currency are separate members, and only currency is required: an opportunity
        // without an amount still has to go out with its currency. The same holds for stage and
        // nextStep, which must be present even when there is little to say in them, or the
        // receiving fromJson() refuses the record.
        JSONValue toJson() const;
        // Works as the note's fromJson() does, but over the opportunity's list. Eight members are
        // required: id, createdAt, updatedAt, title, companyName, currency, stage and
        // suggestedByAI, and nextStep makes a ninth. An opportunity without value, notes or
        // exportedAt reads; one whose value is a text instead of a number does not, since being
        // optional excuses a member that is absent, not one of the wrong kind.
        static std::optional<OpportunitySyncModel> fromJson(const JSONValue& value, const QString& path, QString* error);
    };

    // Fourteen of these are required, among them the lists: a contact without notes still has to
    // carry its notes member. The flags differ too: a missing emailVerified reads, a missing
    // isTarget fails the contact. A new Req entry makes each record written without it unreadable,
    // including deltas already queued in the journal's file; a new Opt entry does not. The kind is
    // a macro argument, so a template with a comma between its arguments would be split in two
    // there.
    QM_CONTACT_WIRE_FIELDS(QM_WIRE_MEMBER, QM_WIRE_MEMBER)

    friend bool operator==(const ContactSyncModel&, const ContactSyncModel&) = default;

    // The notes and opportunities are nested in the result, so one contact can grow large:
    // transcriptions and pdlPersonJSON go out in full length. That matters to DeltaJournal, which
    // leaves out the messages with the largest payloads first when its file would exceed
    // largestFile. DeltaContactPayload::toJson() puts the contact under "contact" beside the
    // sender's details.
    JSONValue toJson() const;
    // All or nothing: of three notes, a second one without syncID gives nullopt for the whole
    // contact, and DeltaContactPayload::fromJson() then fails as well. A queued delta whose
    // payload does not decode is dropped when the journal loads, so a stricter rule here can cost
    // queued messages. A rank of 4294967296 needs 33 bits and fails the contact; it is not cut
    // down to fit.
    static std::optional<ContactSyncModel> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
