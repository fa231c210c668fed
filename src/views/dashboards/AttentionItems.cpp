/*
 * Builds the dashboard's list of things to look after, in a fixed order: events without meetings,
 * missing emails, missing next steps, missing tiers. Each entry carries a counted sentence and the
 * id of the event to open. Contact counts come from a ContactFigures computed over the events; the
 * overloads without that argument compute it themselves, so a caller that already has the figures
 * should pass them in and spare the second pass.
 */
#include "views/dashboards/AttentionItems.h"

#include "views/dashboards/DashboardText.h"
#include "views/dashboards/NextActions.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>
#include <algorithm>

namespace qm {

namespace {

// Largest count first. The sort is stable, so events with equal counts keep the order of the
// caller's list, and the event an entry opens does not vary between calls with the same input.
QList<EventCount> sortedByCount(QList<EventCount> pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(), [](const EventCount& a, const EventCount& b) {
        return a.count > b.count;
    });
    return pairs;
}

constexpr TextContext trAttentionItems{ "qm::AttentionItems" };

} // namespace

qint64 AttentionItems::contactsMissingEmail(const Event* e)
{
    // The const_cast is there because compute takes a list of non-const events. The figures are
    // computed for this one event alone, so asking event by event repeats the work that one
    // compute over a list does once.
    return ContactFigures::compute({ const_cast<Event*>(e) }).of(e).missingEmail;
}

qint64 AttentionItems::contactsWithoutTier(const Event* e)
{
    return ContactFigures::compute({ const_cast<Event*>(e) }).of(e).untiered;
}

QList<EventCount> AttentionItems::eventsWithCounts(const QList<Event*>& events,
                                                   const std::function<qint64(const Event*)>& count)
{
    QList<EventCount> pairs;
    for (Event* e : events) {
        if (e->isDeleted()) continue;
        const qint64 n = count(e);
        // Events with nothing to report are left out, so a non-empty result means its first event
        // has a count of at least 1.
        if (n >= 1) pairs.append({ e, n });
    }
    return sortedByCount(pairs);
}

std::optional<QUuid> AttentionItems::untieredTarget(const QList<Event*>& events)
{
    return untieredTarget(events, ContactFigures::compute(events));
}

std::optional<QUuid> AttentionItems::untieredTarget(const QList<Event*>& events, const ContactFigures& contacts)
{
    const QList<EventCount> pairs =
        eventsWithCounts(events, [&](const Event* e) { return contacts.of(e).untiered; });
    if (pairs.isEmpty()) return std::nullopt;
    // The event with the most untiered contacts, or the earliest listed among equals.
    return pairs.first().event->id();
}

QList<AttentionItem> AttentionItems::items(const QList<Event*>& events)
{
    return items(events, ContactFigures::compute(events));
}

QList<AttentionItem> AttentionItems::items(const QList<Event*>& events, const ContactFigures& contacts)
{
    QList<AttentionItem> out;
    using K = AttentionItem::Kind;
    const auto count = DashboardText::count;
    const auto s = DashboardText::pluralS;

    QList<Event*> withoutMeetings;
    qint64 allContacts = 0, untieredCount = 0;
    for (Event* e : events) {
        if (e->isDeleted()) continue;
        const EventContactFigures f = contacts.of(e);
        allContacts += f.contacts;
        untieredCount += f.untiered;
        // An event without contacts is not reported as lacking meetings, since there is nobody to
        // have met.
        if (f.contacts > 0 && f.met == 0) withoutMeetings.append(e);
    }
    if (!withoutMeetings.isEmpty()) {
        const qint64 n = withoutMeetings.size();
        out.append({ K::noMeetings, trAttentionItems("%1 event%2 with no meetings yet").arg(count(n), s(n)),
                     Symbol::personFillQuestionmark, QStringLiteral("B8841F"), ListMode::Contacts,
                     withoutMeetings.first()->id() });
    }

    const QList<EventCount> email = eventsWithCounts(events, [&](const Event* e) { return contacts.of(e).missingEmail; });
    if (!email.isEmpty()) {
        qint64 n = 0;
        for (const EventCount& p : email) n += p.count;
        const qint64 m = email.size();
        // With one event missing 3 emails and another missing 1, the text speaks of 4 contacts
        // across 2 events, and the entry opens the event with 3.
        out.append({ K::missingEmail,
                     trAttentionItems("%1 contact%2 missing email across %3 event%4").arg(count(n), s(n), count(m), s(m)),
                     Symbol::at, QStringLiteral("B8841F"), ListMode::Contacts, email.first().event->id() });
    }

    // Next steps are counted over every listed event, deleted or not.
    QList<EventCount> steps;
    for (Event* e : events) {
        qint64 n = 0;
        // A next step made only of spaces counts as missing.
        for (const Opportunity* o : e->opportunities())
            if (o->nextStep().trimmed().isEmpty()) ++n;
        if (n >= 1) steps.append({ e, n });
    }
    steps = sortedByCount(steps);
    if (!steps.isEmpty()) {
        qint64 n = 0;
        for (const EventCount& p : steps) n += p.count;
        out.append({ K::missingNextSteps,
                     trAttentionItems("%1 opportunit%2 without next steps").arg(count(n), DashboardText::pluralY(n)),
                     Symbol::exclamationmarkTriangle, QStringLiteral("D4953D"), ListMode::Opportunities,
                     steps.first().event->id() });
    }

    // The divisor becomes 1 when there are no contacts, which avoids dividing by zero.
    const double share = double(untieredCount) / double(allContacts == 0 ? 1 : allContacts);
    // Untiered contacts are mentioned only when they are more than half of all: 6 of 10 gives 0.6
    // and an entry, 5 of 10 gives exactly 0.5 and none.
    if (untieredCount >= 1 && share > 0.5) {
        out.append({ K::untiered, trAttentionItems("%1 contact%2 without tier assignment").arg(count(untieredCount), s(untieredCount)),
                     Symbol::tag, QStringLiteral("B8841F"), ListMode::Contacts, untieredTarget(events, contacts) });
    }
    return out;
}

QString AttentionItems::allCaughtUpText() { return NextActions::allCaughtUpText(); }

} // namespace qm
