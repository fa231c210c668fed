/*
 * Creates opportunities and converts their optional timeline and confidence between stored text
 * and enumeration. Each conversion goes through a table that pairs a case with its raw text, and
 * an unset property stays unset in both directions.
 */
#include "model/Opportunity.h"

#include "model/Event.h"
#include "model/OpportunityStakeholder.h"
#include "model/RawEnumTable.h"

namespace qm {

QM_RECORD_DEFINE(Opportunity, QM_OPPORTUNITY_PROPERTIES)

namespace {

// The wording is stored data as well as display text, so rewording a row would make saved
// opportunities with the old text read as none.
const std::pair<qm::OpportunityTimeline, const char*> timelineTable[] = {
    { qm::OpportunityTimeline::thisMonth, "This month" },
    { qm::OpportunityTimeline::thisQuarter, "This quarter" },
    { qm::OpportunityTimeline::nextQuarter, "Next quarter" },
    { qm::OpportunityTimeline::nextYear, "Next year" },
};

const std::pair<qm::OpportunityConfidence, const char*> confidenceTable[] = {
    { qm::OpportunityConfidence::low, "Low" },
    { qm::OpportunityConfidence::medium, "Medium" },
    { qm::OpportunityConfidence::high, "High" },
};

} // namespace

Opportunity::Opportunity(const QString& title, const QString& companyName, Event* event) : Opportunity()
{
    setTitle(title);
    setCompanyName(companyName);
    setEvent(event);
}

std::optional<qm::OpportunityTimeline> Opportunity::timelineValue() const
{
    const std::optional<QString> raw = timeline();
    // None can mean either no text or an unknown one: "Next year" gives nextYear, "Someday" gives
    // none. Only timeline() itself tells the two apart.
    return raw ? qm::fromRaw<qm::OpportunityTimeline>(*raw) : std::nullopt;
}

void Opportunity::setTimelineValue(const std::optional<qm::OpportunityTimeline>& v)
{
    // The explicit optional type is needed because a QString and nullopt share no common type for
    // the conditional. Passing none clears the stored text.
    setTimeline(v ? std::optional<QString>(qm::toRaw(*v)) : std::nullopt);
}

std::optional<qm::OpportunityConfidence> Opportunity::confidenceValue() const
{
    const std::optional<QString> raw = confidence();
    return raw ? qm::fromRaw<qm::OpportunityConfidence>(*raw) : std::nullopt;
}

void Opportunity::setConfidenceValue(const std::optional<qm::OpportunityConfidence>& v)
{
    setConfidence(v ? std::optional<QString>(qm::toRaw(*v)) : std::nullopt);
}

// The one table per enumeration serves toRaw, fromRaw and allCases, so a new case needs a single
// new row.
QString toRaw(OpportunityTimeline v) { return rawenum::toRaw(timelineTable, v); }
QString toRaw(OpportunityConfidence v) { return rawenum::toRaw(confidenceTable, v); }

template <> std::optional<OpportunityTimeline> fromRaw<OpportunityTimeline>(const QString& raw)
{
    return rawenum::fromRaw(timelineTable, raw);
}
template <> std::optional<OpportunityConfidence> fromRaw<OpportunityConfidence>(const QString& raw)
{
    return rawenum::fromRaw(confidenceTable, raw);
}
template <> QList<OpportunityTimeline> allCases<OpportunityTimeline>() { return rawenum::cases(timelineTable); }
template <> QList<OpportunityConfidence> allCases<OpportunityConfidence>()
{
    return rawenum::cases(confidenceTable);
}

} // namespace qm
