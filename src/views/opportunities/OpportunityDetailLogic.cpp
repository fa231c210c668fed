#include "views/opportunities/OpportunityDetailLogic.h"

#include "views/kit/BrandColor.h"
#include "views/kit/ColorHex.h"
#include "views/kit/DateText.h"
#include "views/kit/OptionalText.h"
#include "model/Contact.h"
#include "model/Opportunity.h"
#include "model/PipelineManager.h"

#include <QCoreApplication>
#include <QLocale>

namespace qm {

namespace {


void add(QList<CompanyFact>& out, const char* label, const std::optional<QString>& value)
{
    if (hasText(value)) out.append({ QString::fromLatin1(label), *value });
}

} // namespace

bool OpportunityDetailLogic::isCurrentStage(const QString& chipName, const QString& stage)
{
    return chipName.compare(stage, Qt::CaseInsensitive) == 0;
}

std::optional<QColor> OpportunityDetailLogic::stageColor(const QString& stage, const PipelineManager& pipeline)
{
    if (const std::optional<PipelineStage> s = pipeline.stage(stage)) return colorFromHex(s->colorHex);
    return std::nullopt;
}

bool OpportunityDetailLogic::showsExtraStageChip(const QString& stage, const PipelineManager& pipeline)
{
    return !stage.isEmpty() && !pipeline.stage(stage);
}

QColor OpportunityDetailLogic::confidenceColor(OpportunityConfidence c)
{
    switch (c) {
    case OpportunityConfidence::low: return BrandColor::textSecondary();
    case OpportunityConfidence::medium: return BrandColor::highlight();
    case OpportunityConfidence::high: return BrandColor::accent();
    }
    return BrandColor::textSecondary();
}

QString OpportunityDetailLogic::timelineLabel(OpportunityTimeline t)
{
    switch (t) {
    case OpportunityTimeline::thisMonth: return QStringLiteral("This month");
    case OpportunityTimeline::thisQuarter: return QStringLiteral("This quarter");
    case OpportunityTimeline::nextQuarter: return QStringLiteral("Next quarter");
    case OpportunityTimeline::nextYear: return QStringLiteral("Next year");
    }
    return {};
}

bool OpportunityDetailLogic::hasCompanyFacts(const Contact* c)
{
    return hasText(c->companyIndustry()) || hasText(c->companySize()) || hasText(c->companyWebsite())
        || hasText(c->companySummary());
}

QList<CompanyFact> OpportunityDetailLogic::companyFacts(const Contact* c)
{
    QList<CompanyFact> out;
    add(out, "Industry", industryOf(c));
    add(out, "Size", c->companySize());
    add(out, "HQ", c->companyHQ());
    add(out, "Website", c->companyWebsite());
    return out;
}

QList<CompanyFact> OpportunityDetailLogic::details(const Opportunity* o)
{
    QList<CompanyFact> out{ { QStringLiteral("Created"), abbreviatedDateTimeText(o->createdAt()) },
                            { QStringLiteral("Updated"), abbreviatedDateTimeText(o->updatedAt()) } };
    if (const std::optional<QDateTime> e = o->exportedAt()) out.append({ QStringLiteral("Exported"), abbreviatedDateTimeText(*e) });
    add(out, "HubSpot ID", o->hubspotDealId());
    return out;
}

QString OpportunityDetailLogic::contactsAtTitle(const QString& companyName)
{
    return QCoreApplication::translate("OpportunityDetail",
                                       qPrintable(QCoreApplication::translate("OpportunityDetail", "Contacts at %1")
                                                      .arg(companyName)));
}

} // namespace qm
