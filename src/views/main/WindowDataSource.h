// What the window's key handling and navigation need to know of the stored
// records, as plain values: the contacts, company texts and opportunities of
// an event in relationship order, which events are active, and where a
// draft belongs. The store-backed implementation reads the main context.
#pragma once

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
    virtual QVector<ContactEntry> contactsOf(const QUuid& eventID) const = 0;
    virtual QVector<OpportunityEntry> opportunitiesOf(const QUuid& eventID) const = 0;
    virtual bool isActiveEvent(const QUuid& eventID) const = 0;
    virtual std::optional<DraftEntry> draft(const QUuid& draftID) const = 0;
};

} // namespace qm
