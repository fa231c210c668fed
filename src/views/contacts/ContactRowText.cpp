#include "views/contacts/ContactRowText.h"

#include "views/kit/AccessibleRows.h"
#include "views/kit/BrandColor.h"
#include "views/kit/RatingControl.h"
#include "views/kit/ScorePill.h"
#include "model/Contact.h"
#include "model/ShortDisplayName.h"

#include <QCoreApplication>

namespace qm {

namespace {
bool nonEmpty(const std::optional<QString>& s) { return s && !s->isEmpty(); }
QString tr(const char* text) { return QCoreApplication::translate("ContactListRow", text); }
} // namespace

QString ContactRowText::companyLine(const Contact& c)
{
    if (nonEmpty(c.title())) return tr("%1 · %2").arg(c.displayCompany(), *c.title());
    return c.displayCompany();
}

std::optional<int> ContactRowText::filledStars(const Contact& c)
{
    const auto r = c.interactionRating();
    if (!r || *r < 1) return std::nullopt;
    return std::min(*r, 5);
}

std::optional<RowOwnerLine> ContactRowText::ownerLine(const Contact& c)
{
    if (!nonEmpty(c.capturedBy()) && c.alsoMetBy().isEmpty() && !c.ownedBy()) return std::nullopt;
    if (nonEmpty(c.ownedBy()))
        return RowOwnerLine{ tr("Owner: %1").arg(shortDisplayName(*c.ownedBy())), BrandColor::highlight() };
    QString text;
    if (c.statusValue() == Contact::MeetingStatus::met || c.listStatus() == Contact::ListStatus::teamMet)
        text = tr("No owner");
    return RowOwnerLine{ text, BrandColor::textTertiary() };
}

bool ContactRowText::isHighPriority(const std::optional<QString>& priority)
{
    if (!priority) return false;
    const QString p = priority->toLower();
    return p.startsWith(QLatin1String("immediate")) || p.startsWith(QLatin1String("high"));
}

QList<RowStatusSlot> ContactRowText::statusSlots(const Contact& c, bool hasDraft)
{
    const bool met = c.statusValue() == Contact::MeetingStatus::met;
    const bool teamMet = c.listStatus() == Contact::ListStatus::teamMet;
    return {
        { met && !nonEmpty(c.email()) && !nonEmpty(c.linkedinURL()), Symbol::exclamationmarkTriangleFill,
          BrandColor::warning(), tr("No e-mail or LinkedIn") },
        { hasDraft, Symbol::envelopeFill, BrandColor::highlight(), tr("Draft ready") },
        { isHighPriority(c.aiFollowUpPriority()), Symbol::flameFill, BrandColor::highlight(), tr("High priority") },
        { met || teamMet, teamMet ? Symbol::person2Fill : Symbol::checkmarkCircleFill,
          teamMet ? BrandColor::textPrimary() : BrandColor::accent(), teamMet ? tr("Team met") : tr("Met") },
        { c.isTarget(), Symbol::scope, BrandColor::accent(), tr("Target") },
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
    if (const auto score = ScorePill::value(c.overallScore())) parts << tr("Score %1").arg(ScorePill::text(score));
    return accessibleParts(parts);
}

} // namespace qm
