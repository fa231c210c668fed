// A small in-memory stand-in for the store as the window's logic sees it.
#pragma once

#include "views/main/WindowDataSource.h"

#include <QHash>
#include <QSet>

namespace qmtest {

struct FakeWindowData : qm::WindowDataSource {
    QHash<QUuid, QVector<qm::ContactEntry>> contacts;
    QHash<QUuid, QVector<qm::OpportunityEntry>> opportunities;
    QSet<QUuid> activeEvents;
    QHash<QUuid, qm::DraftEntry> drafts;

    QVector<qm::ContactEntry> contactsOf(const QUuid& e) const override { return contacts.value(e); }
    QVector<qm::OpportunityEntry> opportunitiesOf(const QUuid& e) const override { return opportunities.value(e); }
    bool isActiveEvent(const QUuid& e) const override { return activeEvents.contains(e); }
    std::optional<qm::DraftEntry> draft(const QUuid& id) const override
    {
        if (!drafts.contains(id)) return std::nullopt;
        return drafts.value(id);
    }
};

inline QUuid uid(int n) { return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

} // namespace qmtest
