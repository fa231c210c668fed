/*
 * Selects, orders and describes the opportunities of an event for a list. The functions keep no
 * state between calls: the choices come in through State and the stage order through the
 * PipelineManager. A list from allOf goes through filtered, which keeps what passes accepts and
 * sorts it with precedes. The text functions then turn counts and totals into display strings.
 */
#include "views/opportunities/OpportunityListLogic.h"

#include "views/kit/MoneyTotals.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "model/PipelineManager.h"
#include "services/CurrencyText.h"
#include "views/kit/LocaleCount.h"
#include "views/kit/TextContext.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <limits>

namespace qm {

namespace {
constexpr TextContext trOpportunityList{ "OpportunityList" };
} // namespace

QString OpportunityListLogic::toRaw(SortField field)
{
    // These strings are untranslated keys that fromRaw compares exactly, so "Value" is recognised
    // but "value" is not.
    switch (field) {
    case SortField::value: return QStringLiteral("Value");
    case SortField::name: return QStringLiteral("Name");
    case SortField::stage: return QStringLiteral("Stage");
    }
    return {};
}

std::optional<OpportunityListLogic::SortField> OpportunityListLogic::fromRaw(const QString& raw)
{
    for (SortField f : allSortFields())
        if (toRaw(f) == raw) return f;
    return std::nullopt;
}

QList<OpportunityListLogic::SortField> OpportunityListLogic::allSortFields()
{
    // fromRaw searches only this list, so a sort field left out here could be written by toRaw but
    // not read back.
    return { SortField::value, SortField::name, SortField::stage };
}

QList<Opportunity*> OpportunityListLogic::allOf(const Event* event)
{
    if (!event || event->isDeleted()) return {};
    return event->opportunities();
}

// The conditions add up: an opportunity must meet each one that is switched on. The search text is
// a case-insensitive substring, not trimmed, and a match in title, company or stage is enough.
bool OpportunityListLogic::passes(const Opportunity* o, const State& state)
{
    if (state.showHighConfidence && o->confidenceValue() != OpportunityConfidence::high) return false;
    if (state.showHasNextSteps && o->nextStep().isEmpty()) return false;
    if (!state.searchText.isEmpty()) {
        const QString q = state.searchText.toLower();
        if (!o->title().toLower().contains(q) && !o->companyName().toLower().contains(q)
            && !o->stage().toLower().contains(q))
            return false;
    }
    return true;
}

QList<Opportunity*> OpportunityListLogic::filtered(const QList<Opportunity*>& all, const State& state,
                                                   const PipelineManager& pipeline)
{
    QList<Opportunity*> out;
    for (Opportunity* o : all)
        if (passes(o, state)) out.append(o);
    // One collator for the whole sort, made only when names are compared.
    std::optional<QCollator> collator;
    if (state.sortField == SortField::name) {
        collator.emplace(QLocale());
        collator->setCaseSensitivity(Qt::CaseInsensitive);
    }
    // Being stable, the sort leaves opportunities that compare equal in the order they had in the
    // input list.
    std::stable_sort(out.begin(), out.end(), [&](const Opportunity* a, const Opportunity* b) {
        return precedes(a, b, state.sortField, state.sortAscending, pipeline, collator ? &*collator : nullptr);
    });
    return out;
}

int OpportunityListLogic::stagePosition(const QString& stage, const PipelineManager& pipeline)
{
    const std::optional<PipelineStage> s = pipeline.stage(stage);
    // A stage the pipeline doesn't know gets the largest int, which puts it after the known
    // stages, or before them once the order is reversed.
    return s ? s->sortOrder : std::numeric_limits<int>::max();
}

bool OpportunityListLogic::precedes(const Opportunity* a, const Opportunity* b, SortField field, bool ascending,
                                    const PipelineManager& pipeline, const QCollator* collator)
{
    // The cases below give the order for ascending false: largest value, first name or lowest
    // stage position in front. Swapping the operands reverses that, so 5 comes before 9, while
    // equal items still compare false both ways, as the sort requires; negating the result would
    // break this.
    if (ascending) std::swap(a, b);
    switch (field) {
    // A missing value counts as 0, so it ties with a stored zero.
    case SortField::value: return a->value().value_or(0.0) > b->value().value_or(0.0);
    case SortField::name: {
        if (collator) return collator->compare(a->title(), b->title()) < 0;
        QCollator own{ QLocale() };
        own.setCaseSensitivity(Qt::CaseInsensitive);
        return own.compare(a->title(), b->title()) < 0;
    }
    case SortField::stage: return stagePosition(a->stage(), pipeline) < stagePosition(b->stage(), pipeline);
    }
    return false;
}

QString OpportunityListLogic::countText(qsizetype listed, qsizetype all, bool filtered)
{
    if (!filtered) return localeCount(all);
    return trOpportunityList("%1 of %2").arg(localeCount(listed), localeCount(all));
}

QString OpportunityListLogic::footerText(qsizetype listed) { return trOpportunityList("%1 opportunities").arg(localeCount(listed)); }

QString OpportunityListLogic::pipelineText(const QList<Opportunity*>& all)
{
    const double total = opportunityValueSum(all);
    // Written as a negation so that a NaN total also gives an empty text, as zero and negative
    // totals do.
    if (!(total > 0)) return {};
    return trOpportunityList("\u00B7 %1 pipeline").arg(currencyText(total, totalCurrency(all)));
}

} // namespace qm
