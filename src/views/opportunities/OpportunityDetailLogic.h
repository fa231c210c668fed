// The derived texts and rules of the opportunity detail: stage matching and
// colours, the extra chip of a stage outside the pipeline, the badge texts,
// the company facts of the first company contact and the record times.
#pragma once

#include "platform/store/StoredChange.h"
#include "views/companies/CompanyDetailData.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace qm {

class Contact;
class Opportunity;

class PipelineManager;
enum class OpportunityConfidence;
enum class OpportunityTimeline;

struct OpportunityDetailLogic {
    // A chip is current when its name equals the stage ignoring letter case.
    static bool isCurrentStage(const QString& chipName, const QString& stage);
    // The colour of the first matching pipeline stage; none (system grey)
    // when the stage is not in the pipeline.
    static std::optional<QColor> stageColor(const QString& stage, const PipelineManager& pipeline);
    // The untappable chip after the pipeline's chips.
    static bool showsExtraStageChip(const QString& stage, const PipelineManager& pipeline);

    // 4B5563, D4953D, 2D5F3F for low, medium, high.
    static QColor confidenceColor(OpportunityConfidence c);
    static QString timelineLabel(OpportunityTimeline t);

    // At least one of companyIndustry, companySize, companyWebsite and
    // companySummary is present and not empty.
    static bool hasCompanyFacts(const Contact* contact);
    // Industry, Size, HQ and Website, each only when present and not empty.
    static QList<CompanyFact> companyFacts(const Contact* contact);

    // Created, Updated, Exported (when set), HubSpot ID (when not empty).
    static QList<CompanyFact> details(const Opportunity* opportunity);

    // "Contacts at Acme", built first and then looked up whole.
    static QString contactsAtTitle(const QString& companyName);

    // A contact at the company as its row shows it.
    struct ShownContact {
        QUuid id;
        QString name;
        QString title;
        bool met = false;
    };
    // Everything the detail shows of an opportunity, read at once so that
    // a read that failed on the way is seen before anything is shown (a
    // property read that failed answers none, which must not show as the
    // stored value).
    struct Shown {
        QString title;
        QString companyName;
        QString currency;
        QString stage;
        std::optional<OpportunityConfidence> confidence;
        std::optional<double> value;
        std::optional<OpportunityTimeline> timeline;
        std::optional<QString> owner;
        QString nextStep;
        std::optional<QString> notes;
        QList<ShownContact> contacts;
        bool hasCompanyFacts = false;
        QList<CompanyFact> companyFacts;
        QString companySummary;
        QList<CompanyFact> details;
    };
    static Shown read(const Opportunity* opportunity);

    // The commands of the detail, each a change of its own (see
    // WindowCommand): the stage chosen, stamped with now; "Add note", which
    // stores the empty note that the editor then fills; the value typed in
    // the header, stored by Done (none stores no value).
    static Change stageChange(Opportunity* opportunity, const QString& stage, const QDateTime& now);
    static Change addNoteChange(Opportunity* opportunity);
    static Change valueChange(Opportunity* opportunity, std::optional<double> value);
};

} // namespace qm
