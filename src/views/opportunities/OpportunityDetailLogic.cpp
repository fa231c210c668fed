/*
 * Derives what the opportunity detail shows and builds the changes it stores. read gathers a whole
 * Shown value, using OpportunityCompany for the owner and the contacts and the small helpers here
 * for facts and details. The change builders do not write anything themselves: each returns a
 * function that first checks that the opportunity is still stored and then sets its fields.
 */
#include "views/opportunities/OpportunityDetailLogic.h"

#include "views/kit/BrandColor.h"
#include "views/kit/ColorHex.h"
#include "views/kit/DateText.h"
#include "views/kit/OptionalText.h"
#include "views/opportunities/OpportunityCompany.h"
#include "model/Contact.h"
#include "model/Opportunity.h"
#include "model/PipelineManager.h"

#include <QCoreApplication>
#include <QLocale>

namespace qm {

namespace {


// An absent or empty value adds no row, so callers can pass optional fields without testing them.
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
    // An empty stage gets no chip at all; a stage such as "Trial" gets one only while the pipeline
    // has no match for it.
    return !stage.isEmpty() && !pipeline.stage(stage);
}

QColor OpportunityDetailLogic::confidenceColor(OpportunityConfidence c)
{
    switch (c) {
    case OpportunityConfidence::low: return BrandColor::textSecondary();
    case OpportunityConfidence::medium: return BrandColor::highlight();
    case OpportunityConfidence::high: return BrandColor::accent();
    }
    // Reached only by a value outside the three listed, which is then coloured like low.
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

// The HQ does not count: a contact with nothing but an HQ has no facts to show, although
// companyFacts would list it.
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
    // These two rows are there for each opportunity; the ones added below depend on the record.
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

OpportunityDetailLogic::Shown OpportunityDetailLogic::read(const Opportunity* o)
{
    Shown s;
    s.title = o->title();
    s.companyName = o->companyName();
    s.currency = o->currency();
    s.stage = o->stage();
    s.confidence = o->confidenceValue();
    s.value = o->value();
    s.timeline = o->timelineValue();
    // Fetched once and used for both the owner and the company's contacts, so the two come from
    // the same list.
    const QList<Contact*> eventContacts = OpportunityCompany::eventContacts(o);
    s.owner = OpportunityCompany::ownerName(o, eventContacts);
    s.nextStep = o->nextStep();
    s.notes = o->notes();
    const QList<Contact*> atCompany = OpportunityCompany::contactsOf(o, eventContacts);
    for (const Contact* c : atCompany)
        s.contacts.append({ c->id(), c->fullName(), c->title().value_or(QString()),
                            c->statusValue() == Contact::MeetingStatus::met });
    // Only the first contact at the company is asked. If it has no facts and the second one does,
    // hasCompanyFacts stays false and the facts stay empty.
    if (const Contact* first = atCompany.isEmpty() ? nullptr : atCompany.first()) {
        s.hasCompanyFacts = hasCompanyFacts(first);
        if (s.hasCompanyFacts) {
            s.companyFacts = companyFacts(first);
            s.companySummary = first->companySummary().value_or(QString());
        }
    }
    s.details = details(o);
    return s;
}

namespace {

// Called before the first setter of each change, so a refused change has not altered the record.
// The message is written only when the caller passed somewhere to put it.
bool opportunityStillStored(const Opportunity* o, QString* error)
{
    if (o && !o->isDeleted()) return true;
    if (error)
        *error = QCoreApplication::translate("OpportunityDetail", "the opportunity is no longer stored; nothing was saved");
    return false;
}

} // namespace

Change OpportunityDetailLogic::stageChange(Opportunity* o, const QString& stage, const QDateTime& now)
{
    // now is fixed when the change is built, so the stamp is the time of the choice and not of the
    // moment the function runs.
    return [o, stage, now](QString* error) {
        if (!opportunityStillStored(o, error)) return false;
        o->setStage(stage);
        o->setUpdatedAt(now);
        return true;
    };
}

Change OpportunityDetailLogic::addNoteChange(Opportunity* o)
{
    return [o](QString* error) {
        if (!opportunityStillStored(o, error)) return false;
        // A note already there is kept: Add only opens it.
        if (!o->notes()) o->setNotes(QString());
        // True also when a note was already there, so the caller opens the editor in both cases.
        return true;
    };
}

Change OpportunityDetailLogic::valueChange(Opportunity* o, std::optional<double> value)
{
    return [o, value](QString* error) {
        if (!opportunityStillStored(o, error)) return false;
        // None is a value to store here: it removes the amount.
        o->setValue(value);
        return true;
    };
}

} // namespace qm
