// What the opportunity list shows: the event's opportunities after the two
// filter chips and the search, in the chosen order and direction, the count
// and footer texts and the pipeline total of all the event's opportunities.
#pragma once

#include <QList>
#include <QString>
#include <optional>

class QCollator;

namespace qm {

class Event;
class Opportunity;

class PipelineManager;

struct OpportunityListLogic {
    enum class SortField { value, name, stage };

    // "Value", "Name", "Stage": the menu titles.
    static QString toRaw(SortField field);
    static std::optional<SortField> fromRaw(const QString& raw);
    static QList<SortField> allSortFields();

    struct State {
        QString searchText = {};
        SortField sortField = SortField::value;
        bool sortAscending = false;
        bool showHighConfidence = false;
        bool showHasNextSteps = false;

        bool isFiltered() const { return showHighConfidence || showHasNextSteps || !searchText.isEmpty(); }
    };

    // The event's opportunities in relationship order; none without an event.
    static QList<Opportunity*> allOf(const Event* event);

    static bool passes(const Opportunity* o, const State& state);
    // Filtered and stably sorted with precedes().
    static QList<Opportunity*> filtered(const QList<Opportunity*>& all, const State& state,
                                        const PipelineManager& pipeline);
    // a stands before b: the base order of the field, its operands exchanged
    // when ascending. Names compare with the given case-insensitive collator
    // of the user's locale (one made for the call when none is given).
    static bool precedes(const Opportunity* a, const Opportunity* b, SortField field, bool ascending,
                         const PipelineManager& pipeline, const QCollator* collator = nullptr);
    // The sortOrder of the stage named like the text; the largest integer
    // when the pipeline has no such stage.
    static int stagePosition(const QString& stage, const PipelineManager& pipeline);

    // "12" while nothing filters, else "3 of 12".
    static QString countText(qsizetype listed, qsizetype all, bool filtered);
    // "n opportunities" for every n.
    static QString footerText(qsizetype listed);
    // "· $3,000 pipeline" over all the event's opportunities; empty while the
    // total is not above 0.
    static QString pipelineText(const QList<Opportunity*>& all);
};

} // namespace qm
