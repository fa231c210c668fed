/*
 * Sorts the offered events into three groups joined in a fixed order, then compares that list with
 * the rows shown. Both steps work on plain values and touch no widget. The sheet calls wanted
 * first and gives its result to plan, whose indices point into the shown list.
 */
#include "views/importing/EventImportRows.h"

#include <algorithm>

namespace qm {

QList<ImportRow> EventImportRows::wanted(const QList<EventListItem>& offered, const EventImportFlow::LocalEvents& local,
                                         const QHash<QUuid, QString>& refused)
{
    QList<ImportRow> fresh, unreadable, stored;
    if (!local) return fresh;
    for (const EventListItem& item : offered) {
        // Stored is tested first, so an event both stored and refused counts as stored.
        if (local->contains(item.id))
            stored.append({ ImportRow::Kind::stored, item, {} });
        else if (const auto why = refused.constFind(item.id); why != refused.cend())
            unreadable.append({ ImportRow::Kind::unreadable, item, *why });
        else
            fresh.append({ ImportRow::Kind::fresh, item, {} });
    }
    fresh.append(unreadable);
    fresh.append(stored);
    return fresh;
}

EventImportRows::Plan EventImportRows::plan(const QList<ImportRow>& shown, const QList<ImportRow>& wanted)
{
    QHash<QUuid, qsizetype> shownAt;
    shownAt.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) shownAt.insert(shown[i].item.id, i);
    Plan plan;
    plan.keptFrom.reserve(wanted.size());
    QList<bool> kept(shown.size(), false);
    for (const ImportRow& row : wanted) {
        const auto at = shownAt.constFind(row.item.id);
        // A shown row is kept once: if an id came twice in wanted, the second would get -1.
        if (at != shownAt.cend() && !kept[*at] && shown[*at] == row) {
            kept[*at] = true;
            plan.keptFrom.append(*at);
        } else {
            plan.keptFrom.append(-1);
        }
    }
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (!kept[i]) plan.gone.append(i);
    return plan;
}

qsizetype EventImportRows::Plan::made() const { return std::count(keptFrom.cbegin(), keptFrom.cend(), qsizetype(-1)); }

} // namespace qm
