// One sales opportunity found at an event: a titled deal with a company, an
// optional amount, the pipeline stage reached, timeline, next step and
// confidence. Owns its stakeholder links. Also the two enumerations it keeps
// as text: OpportunityTimeline and OpportunityConfidence (their raw values
// are also their display texts).
#pragma once

#include "model/RawEnum.h"
#include "model/RecordTypes.h"
#include "platform/store/RecordMacros.h"

namespace qm {

enum class OpportunityTimeline { thisMonth, thisQuarter, nextQuarter, nextYear };
enum class OpportunityConfidence { low, medium, high };

QString toRaw(OpportunityTimeline v);
QString toRaw(OpportunityConfidence v);
template <> std::optional<OpportunityTimeline> fromRaw<OpportunityTimeline>(const QString& raw);
template <> std::optional<OpportunityConfidence> fromRaw<OpportunityConfidence>(const QString& raw);
template <> QList<OpportunityTimeline> allCases<OpportunityTimeline>();
template <> QList<OpportunityConfidence> allCases<OpportunityConfidence>();

} // namespace qm

#define QM_OPPORTUNITY_PROPERTIES(A, R)                                                               \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                                          \
    A(Date, createdAt, CreatedAt, QM_NOW, 0)                                                          \
    A(Date, updatedAt, UpdatedAt, QM_NOW, 0)                                                          \
    A(Text, title, Title, QM_VAL(QString()), 0)                                                       \
    A(OptDouble, value, Value, QM_NONE, 0)                                                            \
    A(Text, currency, Currency, QM_VAL(QStringLiteral("USD")), 0)                                     \
    A(Text, stage, Stage, QM_VAL(QStringLiteral("Exploring")), 0)                                     \
    A(OptText, timeline, Timeline, QM_NONE, 0)                                                        \
    A(Text, nextStep, NextStep, QM_VAL(QString()), 0)                                                 \
    A(OptText, confidence, Confidence, QM_NONE, 0)                                                    \
    A(OptText, notes, Notes, QM_NONE, 0)                                                              \
    A(Bool, notesFromScan, NotesFromScan, QM_VAL(false), 0)                                           \
    A(OptText, cleanedNotes, CleanedNotes, QM_NONE, 0)                                                \
    A(OptDate, cleanedNotesAt, CleanedNotesAt, QM_NONE, 0)                                            \
    A(OptText, originalScannedNotes, OriginalScannedNotes, QM_NONE, 0)                                \
    A(Text, companyName, CompanyName, QM_VAL(QString()), 0)                                           \
    R(ToOne, event, Event, Event, opportunities, Nullify, 0)                                          \
    R(ToMany, stakeholders, Stakeholders, OpportunityStakeholder, opportunity, Cascade,               \
      qm::ExplicitRule | qm::InverseDeclared | qm::OptionalList)                                      \
    A(OptText, hubspotDealId, HubspotDealId, QM_NONE, 0)                                              \
    A(OptDate, exportedAt, ExportedAt, QM_NONE, 0)                                                    \
    A(Bool, suggestedByAI, SuggestedByAI, QM_VAL(false), 0)                                           \
    A(OptUuid, sourceNoteID, SourceNoteID, QM_NONE, 0)                                                \
    A(OptUuid, originContactID, OriginContactID, QM_NONE, 0)

namespace qm {

class Opportunity : public qm::Record {
    QM_RECORD(Opportunity, QM_OPPORTUNITY_PROPERTIES)
    // The stored `value` shadows the generic accessors; keep both reachable.
    using qm::Record::setValue;
    using qm::Record::value;

    // A new, unattached opportunity of the event with the declared defaults
    // (new id, both times now, "USD", "Exploring") and the given title and
    // company name. The caller inserts it.
    Opportunity(const QString& title, const QString& companyName, Event* event);

    // `timeline` and `confidence` as their enumerations; a stored text that
    // names no case reads as none.
    std::optional<qm::OpportunityTimeline> timelineValue() const;
    void setTimelineValue(const std::optional<qm::OpportunityTimeline>& timeline);
    std::optional<qm::OpportunityConfidence> confidenceValue() const;
    void setConfidenceValue(const std::optional<qm::OpportunityConfidence>& confidence);
};

} // namespace qm
