// A small in-memory stand-in for the store as the window's logic sees it.
#pragma once

#include "views/main/WindowDataSource.h"

#include <QHash>
#include <QSet>
#include <set>

namespace qmtest {

// Each query looks its id up in the matching container and passes the value through answer, which
// wraps it or, if that kind of read is listed in unread, returns an unread result instead. Tests
// fill the public members directly.
struct FakeWindowData : qm::WindowDataSource {
    QHash<QUuid, QVector<qm::ContactEntry>> contacts;
    QHash<QUuid, QVector<qm::OpportunityEntry>> opportunities;
    QSet<QUuid> activeEvents;
    QHash<QUuid, qm::DraftEntry> drafts;
    // The answers that come back unread, as from a store that cannot be read.
    enum class Read { contacts, opportunities, activeEvents, drafts };
    std::set<Read> unread;

    qm::StoreRead<QVector<qm::ContactEntry>> contactsOf(const QUuid& e) const override
    {
        // An id without an entry gives an empty list that counts as read, which is not the same as
        // an unread answer.
        return answer(Read::contacts, contacts.value(e));
    }
    qm::StoreRead<QVector<qm::OpportunityEntry>> opportunitiesOf(const QUuid& e) const override
    {
        return answer(Read::opportunities, opportunities.value(e));
    }
    qm::StoreRead<bool> isActiveEvent(const QUuid& e) const override
    {
        return answer(Read::activeEvents, activeEvents.contains(e));
    }
    qm::StoreRead<std::optional<qm::DraftEntry>> draft(const QUuid& id) const override
    {
        // contains is asked first because value() alone would turn a missing draft into a
        // default-made entry.
        return answer(Read::drafts, drafts.contains(id) ? std::optional<qm::DraftEntry>(drafts.value(id)) : std::nullopt);
    }

private:
    template <class T> qm::StoreRead<T> answer(Read read, T value) const
    {
        if (unread.count(read)) return qm::StoreRead<T>::unread(QStringLiteral("disk I/O error"));
        return qm::StoreRead<T>(std::move(value));
    }
};

// The same number gives the same id on every call. uid(0) is the null QUuid, so a test that needs
// a real id starts from 1.
inline QUuid uid(int n) { return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

} // namespace qmtest
