// The attention items of the portfolio: events where nobody has been met,
// contacts without an e-mail address, opportunities without a next step and
// (when they are more than half of all contacts) contacts without a tier.
// Each item names the event a click opens and the list it opens there.
#pragma once

#include "views/dashboards/ContactFigures.h"
#include "views/kit/SymbolTable.h"

#include "views/main/ListMode.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace qm {

class Event;

struct AttentionItem {
    enum class Kind { noMeetings, missingEmail, missingNextSteps, untiered };
    Kind kind = Kind::noMeetings;
    QString title;    // resolved for the current locale
    Symbol icon = Symbol::None;
    QString colorHex; // brand colour of the symbol
    ListMode mode = ListMode::Contacts;
    // The event a click selects; for the untiered item it is worked out
    // again at the click (AttentionItems::untieredTarget).
    std::optional<QUuid> eventID;
};

struct EventCount {
    Event* event;
    qint64 count;
};

struct AttentionItems {
    // The present items, in their fixed order. events: the portfolio's
    // events in its order (deleted ones are skipped where the rule says so).
    static QList<AttentionItem> items(const QList<Event*>& events);
    static QList<AttentionItem> items(const QList<Event*>& events, const ContactFigures& contacts);
    // The event with most contacts without a tier (first of equals), now.
    static std::optional<QUuid> untieredTarget(const QList<Event*>& events);
    static std::optional<QUuid> untieredTarget(const QList<Event*>& events, const ContactFigures& contacts);

    // The events (deleted skipped) whose count is at least 1, most first,
    // equals in the events' order.
    static QList<EventCount> eventsWithCounts(const QList<Event*>& events,
                                              const std::function<qint64(const Event*)>& count);
    static qint64 contactsMissingEmail(const Event* event);
    static qint64 contactsWithoutTier(const Event* event);
    static QString allCaughtUpText();
};

} // namespace qm
