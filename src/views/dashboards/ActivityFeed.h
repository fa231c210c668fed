// The recent activity of contacts, shared by both dashboards: a contact's
// activity date (met, else last synced, else the distant past), the newest
// contacts of a list in a stable order, and the text naming what happened.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace qm {

class Contact;

struct ActivityFeed {
    // metAt when set, else lastSyncedAt, else nothing (sorts as the oldest).
    static std::optional<QDateTime> activityDate(const Contact* contact);
    // True when a's activity date is strictly later than b's.
    static bool isMoreRecentActivity(const Contact* a, const Contact* b);
    // The contacts with the newest activity first, at most limit of them;
    // equal dates (and contacts without any) keep the list's order.
    static QList<Contact*> mostRecent(const QList<Contact*>& contacts, int limit);
    // "Met", "Promoted to Target", "Enriched" or "Added", the first that holds.
    static QString actionLabel(const Contact* contact);
    // The status text "met" in person (a teammate's meeting does not count).
    static bool isMet(const Contact* contact);
};

} // namespace qm
