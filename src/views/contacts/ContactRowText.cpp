#include "views/contacts/ContactRowText.h"

#include "views/kit/BrandColor.h"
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
          BrandColor::warning() },
        { hasDraft, Symbol::envelopeFill, BrandColor::highlight() },
        { isHighPriority(c.aiFollowUpPriority()), Symbol::flameFill, BrandColor::highlight() },
        { met || teamMet, teamMet ? Symbol::person2Fill : Symbol::checkmarkCircleFill,
          teamMet ? BrandColor::textPrimary() : BrandColor::accent() },
        { c.isTarget(), Symbol::scope, BrandColor::accent() },
    };
}

} // namespace qm
