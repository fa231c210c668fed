/*
 * Turns a contact's fields into the strings, colours and flags of a list row, without drawing
 * anything. The spoken description is put together from the same functions that serve the painted
 * row, so a change to one of them reaches both.
 */
#include "views/contacts/ContactRowText.h"

#include "views/kit/AccessibleRows.h"
#include "views/kit/BrandColor.h"
#include "views/kit/RatingControl.h"
#include "views/kit/ScorePill.h"
#include "model/Contact.h"
#include "model/ShortDisplayName.h"
#include "views/kit/OptionalText.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>

namespace qm {

namespace {
constexpr TextContext trContactListRow{ "ContactListRow" };
} // namespace

QString ContactRowText::companyLine(const Contact& c)
{
    // Both values go into a single arg() call, so a company name that itself contains "%2" is not
    // taken for a placeholder.
    if (hasText(c.title())) return trContactListRow("%1 · %2").arg(c.displayCompany(), *c.title());
    return c.displayCompany();
}

std::optional<int> ContactRowText::filledStars(const Contact& c)
{
    const auto r = c.interactionRating();
    // A rating of 0 or less counts as no rating, and one above 5 is capped: 7 gives 5 stars.
    if (!r || *r < 1) return std::nullopt;
    return std::min(*r, 5);
}

std::optional<RowOwnerLine> ContactRowText::ownerLine(const Contact& c)
{
    // There are three outcomes. With no capturer, no other team member and no owner value there is
    // no line; an owner with text gives the "Owner" line; anything else gives a line without an
    // owner. An owner that is present but empty passes this test and falls into the last case.
    if (!hasText(c.capturedBy()) && c.alsoMetBy().isEmpty() && !c.ownedBy()) return std::nullopt;
    if (hasText(c.ownedBy()))
        return RowOwnerLine{ trContactListRow("Owner: %1").arg(shortDisplayName(*c.ownedBy())), BrandColor::highlight() };
    QString text;
    // Only a contact met by the user or the team is called "No owner"; for the others the text
    // stays empty.
    if (c.statusValue() == Contact::MeetingStatus::met || c.listStatus() == Contact::ListStatus::teamMet)
        text = trContactListRow("No owner");
    return RowOwnerLine{ text, BrandColor::textTertiary() };
}

bool ContactRowText::isHighPriority(const std::optional<QString>& priority)
{
    // Only the beginning counts: "High - call soon" matches, "Very high" does not.
    if (!priority) return false;
    const QString p = priority->toLower();
    return p.startsWith(QLatin1String("immediate")) || p.startsWith(QLatin1String("high"));
}

QList<RowStatusSlot> ContactRowText::statusSlots(const Contact& c, bool hasDraft)
{
    const bool met = c.statusValue() == Contact::MeetingStatus::met;
    const bool teamMet = c.listStatus() == Contact::ListStatus::teamMet;
    // All five entries are returned in a fixed order, hidden ones too, because the row places each
    // icon by its index.
    return {
        { met && !hasText(c.email()) && !hasText(c.linkedinURL()), Symbol::exclamationmarkTriangleFill,
          BrandColor::warning(), trContactListRow("No e-mail or LinkedIn") },
        { hasDraft, Symbol::envelopeFill, BrandColor::highlight(), trContactListRow("Draft ready") },
        { isHighPriority(c.aiFollowUpPriority()), Symbol::flameFill, BrandColor::highlight(), trContactListRow("High priority") },
        { met || teamMet, teamMet ? Symbol::person2Fill : Symbol::checkmarkCircleFill,
          teamMet ? BrandColor::textPrimary() : BrandColor::accent(), teamMet ? trContactListRow("Team met") : trContactListRow("Met") },
        { c.isTarget(), Symbol::scope, BrandColor::accent(), trContactListRow("Target") },
    };
}

QString ContactRowText::accessibleDescription(const Contact& c, bool hasDraft)
{
    QStringList parts;
    if (const auto stars = filledStars(c)) parts << RatingControl::valueText(*stars);
    parts << companyLine(c);
    if (const auto owner = ownerLine(c)) parts << owner->text;
    for (const RowStatusSlot& slot : statusSlots(c, hasDraft))
        if (slot.visible) parts << slot.meaning;
    if (const auto score = ScorePill::value(c.overallScore())) parts << trContactListRow("Score %1").arg(ScorePill::text(score));
    return accessibleParts(parts);
}

} // namespace qm
