// What the window's key handling and navigation need to know of the stored
// records, as plain values: the contacts, company texts and opportunities of
// an event in relationship order, which events are active, and where a
// draft belongs. The store-backed implementation reads the main context.
// Each answer is unread when the store could not be read: no empty list, no
// "not active" and no "no such draft" is taken from a read that failed.
#pragma once

#include "views/main/StoreRead.h"

#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

namespace qm {

struct ContactEntry {
    QUuid id;
    QString firstName;
    QString lastName;
    QString company;
};

struct OpportunityEntry {
    QUuid id;
    std::optional<double> value;
};

struct DraftEntry {
    QUuid id;
    // The event of the draft's contact, when the draft has a contact and
    // that contact has an event.
    std::optional<QUuid> eventID;
};

class WindowDataSource {
public:
    virtual ~WindowDataSource() = default;
    virtual StoreRead<QVector<ContactEntry>> contactsOf(const QUuid& eventID) const = 0;
    virtual StoreRead<QVector<OpportunityEntry>> opportunitiesOf(const QUuid& eventID) const = 0;
    virtual StoreRead<bool> isActiveEvent(const QUuid& eventID) const = 0;
    virtual StoreRead<std::optional<DraftEntry>> draft(const QUuid& draftID) const = 0;
};

} // namespace qm
