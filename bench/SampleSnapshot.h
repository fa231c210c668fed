// The phone's answer to a snapshot request in the import benchmarks: one
// event of `contactCount` contacts, a note each, every fifth with an opportunity.
#pragma once

#include "peer/EventSnapshotPayload.h"

#include <QDateTime>
#include <QUuid>

namespace qm::bench {

// Assembles the payload in memory, without a store: the event first, then one contact per turn,
// completed with its note and any opportunity before it is added to the list. Names, companies and
// times follow from the loop index and repeat between calls, while the ids are new each time. A
// count of zero gives an event without contacts.
inline EventSnapshotPayload makeSnapshot(int contactCount)
{
    EventSnapshotPayload s;
    s.event.id = QUuid::createUuid();
    s.event.name = QStringLiteral("Trade Fair");
    s.event.location = QStringLiteral("Hall 7");
    s.event.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    s.event.updatedAt = s.event.createdAt;
    for (int i = 0; i < contactCount; ++i) {
        ContactSyncModel c;
        c.id = QUuid::createUuid();
        c.syncID = QUuid::createUuid();
        c.firstName = QStringLiteral("Ada%1").arg(i);
        c.lastName = QStringLiteral("Lovelace");
        // Companies repeat after 500: contact 507 belongs to Acme 7, and its e-mail domain carries
        // the same 7.
        c.company = QStringLiteral("Acme %1").arg(i % 500);
        c.title = QStringLiteral("Head of Engineering");
        c.email = QStringLiteral("ada%1@acme%2.example").arg(i).arg(i % 500);
        c.phone = QStringLiteral("+49 30 %1").arg(100000 + i);
        c.companyIndustry = QStringLiteral("Manufacturing");
        c.source = QStringLiteral("scanned");
        c.status = QStringLiteral("met");
        // Contacts are met one second apart. The note below reads this value, so it must be set
        // first.
        c.metAt = s.event.createdAt.addSecs(i);
        c.interactionRating = 4;
        ContactSyncModel::NoteSyncModel n;
        n.id = QUuid::createUuid();
        n.syncID = QUuid::createUuid();
        n.createdAt = c.metAt.value();
        n.noteType = QStringLiteral("text");
        n.textContent = QStringLiteral("Talked about the pilot in hall 7; wants pricing and a timeline.");
        c.notes = { n };
        // Starts with contact 0, so 12 contacts give three opportunities, at 0, 5 and 10.
        if (i % 5 == 0) {
            ContactSyncModel::OpportunitySyncModel o;
            o.id = QUuid::createUuid();
            o.createdAt = o.updatedAt = s.event.createdAt;
            o.title = QStringLiteral("Pilot %1").arg(i);
            o.companyName = c.company;
            o.value = 25000;
            o.currency = QStringLiteral("EUR");
            o.stage = QStringLiteral("Exploring");
            c.opportunities = { o };
        }
        s.contacts.append(c);
    }
    return s;
}

} // namespace qm::bench
