/*
 * Turns contact and opportunity entries into the order in which the arrow keys walk them, and
 * moves one place along such a list. Each order is built afresh from the entries passed in; only
 * one shared collator is kept between calls. Names and company keys are compared through that
 * collator and opportunities by number, and stable sorts leave equal entries in their incoming
 * order.
 */
#include "views/main/SelectionStepper.h"

#include "views/kit/CompanyKey.h"

#include <QCollator>
#include <QMap>
#include <algorithm>

namespace qm {

namespace {

QCollator& caseInsensitiveCollator()
{
    // Made once, at the first use, with the default locale of that moment; a later change of the
    // default locale does not reach it.
    static QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

QString trimBlanksAndTabs(const QString& s)
{
    qsizetype b = 0, e = s.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

} // namespace

QString SelectionStepper::fullName(const QString& firstName, const QString& lastName)
{
    // The blank goes in even when one name is empty; the trim then takes it off again, so "" and
    // "Lee" give "Lee".
    return trimBlanksAndTabs(firstName + u' ' + lastName);
}

QVector<QUuid> SelectionStepper::contactOrder(const QVector<ContactEntry>& contacts)
{
    QVector<std::pair<QString, QUuid>> keyed;
    for (const auto& c : contacts) keyed.append({ fullName(c.firstName, c.lastName), c.id });
    const QCollator& coll = caseInsensitiveCollator();
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return coll.compare(a.first, b.first) < 0; });
    QVector<QUuid> out;
    for (const auto& k : keyed) out.append(k.second);
    return out;
}

QStringList SelectionStepper::companyOrder(const QVector<ContactEntry>& contacts)
{
    QVector<std::pair<QString, QString>> groups; // key, first text
    for (const auto& c : contacts) {
        const QString key = companyKeyOf(c.company);
        if (key.isEmpty()) continue;
        // Only the first text of a key is kept, so "Acme" followed by "ACME" gives the single
        // entry "Acme".
        const bool known = std::any_of(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (!known) groups.append({ key, c.company });
    }
    const QCollator& coll = caseInsensitiveCollator();
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const auto& a, const auto& b) { return coll.compare(a.first, b.first) < 0; });
    QStringList out;
    for (const auto& g : groups) out.append(g.second);
    return out;
}

QVector<QUuid> SelectionStepper::opportunityOrder(const QVector<OpportunityEntry>& opportunities)
{
    QVector<OpportunityEntry> sorted = opportunities;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.value.value_or(0.0) > b.value.value_or(0.0); });
    QVector<QUuid> out;
    for (const auto& o : sorted) out.append(o.id);
    return out;
}

int SelectionStepper::step(std::optional<int> current, int count, StepDirection direction)
{
    // With 5 entries and none selected, Down gives 0 and Up gives 4. From 4, Down gives min(5, 4)
    // = 4; from 0, Up gives max(-1, 0) = 0.
    if (!current) return direction == StepDirection::Down ? 0 : count - 1;
    if (direction == StepDirection::Down) return std::min(*current + 1, count - 1);
    return std::max(*current - 1, 0);
}

} // namespace qm
