// The contact detail: get_contact.
#include "mcp/MCPToolHandlers.h"

#include "mcp/MCPToolConventions.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "platform/UuidText.h"

namespace qm {

using namespace detail;

// Answers one contact in full, as a single JSON object read through its record object rather than
// by the projections the list tools use. The id argument is checked first, then the contact is
// fetched, and either step can end the call with an error. After that a row is built up: a fixed
// set of members, then those that depend on what the contact holds. It is written out once at the
// end, in the placement of the current call.
MCPToolOutput MCPToolHandlers::getContact(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("contact_id");
    if (!id) return missing("contact_id");
    // Null here becomes a plain "not found" answer. A failed read of the store is not told apart
    // at this point: guardedDispatch() answers the error for it.
    Contact* c = fetchById<Contact>(*id);
    if (!c) return failure(QStringLiteral("Contact not found"));

    // These members are in every answer, whatever their values, so a client can rely on the keys.
    // Their order here does not matter, since result texts have sorted keys.
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(c->id())) },
        { QStringLiteral("first_name"), JSONValue(c->firstName()) },
        { QStringLiteral("last_name"), JSONValue(c->lastName()) },
        { QStringLiteral("company"), JSONValue(c->displayCompany()) },
        { QStringLiteral("status"), JSONValue(toRaw(c->statusValue())) },
        { QStringLiteral("source"), JSONValue(toRaw(c->sourceValue())) },
        { QStringLiteral("is_target"), JSONValue(c->isTarget()) },
        { QStringLiteral("is_favorite"), JSONValue(c->isFavorite()) },
    };
    // Pairs each key of the answer with its optional text, so that one loop treats them all alike.
    // A further optional text needs only a line here.
    const std::pair<QString, std::optional<QString>> texts[] = {
        { QStringLiteral("title"), c->title() },
        { QStringLiteral("email"), c->email() },
        { QStringLiteral("phone"), c->phone() },
        { QStringLiteral("linkedin_url"), c->linkedinURL() },
        { QStringLiteral("country"), c->country() },
        { QStringLiteral("city"), c->city() },
        { QStringLiteral("profile_image_url"), c->profileImageURL() },
        { QStringLiteral("why_meet"), c->whyMeet() },
        { QStringLiteral("approach_angle"), c->approachAngle() },
        { QStringLiteral("watch_outs"), c->watchOuts() },
        { QStringLiteral("who_they_are"), c->whoTheyAre() },
        { QStringLiteral("company_snapshot"), c->companySnapshot() },
        { QStringLiteral("person_talking_points"), c->personTalkingPoints() },
        { QStringLiteral("company_industry"), c->companyIndustry() },
        { QStringLiteral("company_size"), c->companySize() },
        { QStringLiteral("company_summary"), c->companySummary() },
        { QStringLiteral("company_website"), c->companyWebsite() },
        { QStringLiteral("company_hq"), c->companyHQ() },
        { QStringLiteral("company_revenue"), c->companyRevenue() },
        { QStringLiteral("company_type"), c->companyType() },
        { QStringLiteral("company_founded"), c->companyFounded() },
        { QStringLiteral("company_employee_count"), c->companyEmployeeCount() },
        { QStringLiteral("company_funding_total"), c->companyFundingTotal() },
        { QStringLiteral("company_funding_stage"), c->companyFundingStage() },
        { QStringLiteral("company_tags"), c->companyTags() },
        { QStringLiteral("company_linkedin_url"), c->companyLinkedInURL() },
        { QStringLiteral("verified_email"), c->verifiedEmail() },
        { QStringLiteral("verified_phone"), c->verifiedPhone() },
        { QStringLiteral("priority_tier"), c->priorityTier() },
        { QStringLiteral("ai_summary"), c->aiSummary() },
        { QStringLiteral("ai_action_plan"), c->aiActionPlan() },
        { QStringLiteral("ai_follow_up_priority"), c->aiFollowUpPriority() },
    };
    for (const auto& [key, value] : texts) putNonEmpty(row, key, value);
    // Tests whether a rating is set, not its value: a rating of 0 would still be written as 0.
    if (auto r = c->interactionRating()) row.emplace(QStringLiteral("interaction_rating"), JSONValue(qint64(*r)));
    putDate(row, QStringLiteral("met_at"), c->metAt());
    putNonEmpty(row, QStringLiteral("owned_by"), c->ownedBy());
    putNonEmpty(row, QStringLiteral("captured_by"), c->capturedBy());
    const QStringList alsoMetBy = c->alsoMetBy();
    // With no names the key is left out, rather than written as an empty array.
    if (!alsoMetBy.isEmpty()) {
        JSONValue::Array names;
        for (const QString& n : alsoMetBy) names.push_back(JSONValue(n));
        row.emplace(QStringLiteral("also_met_by"), JSONValue(std::move(names)));
    }
    // A contact without an event has neither key, so the two appear together or not at all.
    if (Event* e = c->event()) {
        row.emplace(QStringLiteral("event_id"), JSONValue(uuidText(e->id())));
        row.emplace(QStringLiteral("event_name"), JSONValue(e->name()));
    }
    // The count is 1 for the one contact carried, where errors carry 0. The row is moved from here
    // and must not be read afterwards.
    return output(JSONValue(std::move(row)), 1);
}

} // namespace qm
