// Small, fully filled sample records for the sync coding tests.
#pragma once

#include "peer/SyncPayload.h"

#include <QDateTime>
#include <QUuid>

namespace qm::test {

// QUuid::fromString answers malformed text with a null UUID and no error, so a typo in a literal
// would go unnoticed here.
inline QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1StringView(text));
}

// Month and day count from 1. Only whole seconds can be given, so these times come through the
// wire format unchanged.
inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// `id` and `syncID` differ on purpose of comparison: swapping them in the coding would change the
// bytes. The solidus in the text exercises the writer's \/ escape.
inline ContactSyncModel::NoteSyncModel sampleNote()
{
    ContactSyncModel::NoteSyncModel n;
    n.id = uuid("11111111-1111-4111-8111-111111111111");
    n.syncID = uuid("22222222-2222-4222-8222-222222222222");
    n.createdAt = utc(2025, 3, 1, 9, 30);
    n.noteType = QStringLiteral("voice");
    n.textContent = QStringLiteral("Met at booth 4/B");
    n.audioFileName = QStringLiteral("note.m4a");
    n.cleanedAt = utc(2025, 3, 1, 10);
    return n;
}

inline ContactSyncModel::OpportunitySyncModel sampleOpportunity()
{
    ContactSyncModel::OpportunitySyncModel o;
    o.id = uuid("33333333-3333-4333-8333-333333333333");
    o.createdAt = utc(2025, 3, 1);
    o.updatedAt = utc(2025, 3, 2);
    o.title = QStringLiteral("Pilot");
    o.companyName = QStringLiteral("Acme");
    // Has an exact binary form, so it comes back unchanged from its decimal text.
    o.value = 12500.5;
    o.currency = QStringLiteral("EUR");
    o.stage = QStringLiteral("Exploring");
    o.timeline = QStringLiteral("This quarter");
    o.nextStep = QString();
    o.suggestedByAI = true;
    // The same value as the `id` of sampleNote, not its `syncID`; change the two together.
    o.sourceNoteID = uuid("11111111-1111-4111-8111-111111111111");
    return o;
}

// Nests the sample note and opportunity, so any payload holding this contact also covers lists of
// records within a record.
inline ContactSyncModel sampleContact()
{
    ContactSyncModel c;
    c.id = uuid("44444444-4444-4444-8444-444444444444");
    c.syncID = uuid("55555555-5555-4555-8555-555555555555");
    c.firstName = QStringLiteral("Ada");
    c.lastName = QStringLiteral("Lovelace");
    c.company = QStringLiteral("Acme");
    c.email = QStringLiteral("ada@example.com");
    c.linkedinURL = QStringLiteral("https://linkedin.com/in/ada");
    c.priorityScore = 87.25;
    c.rank = 3;
    c.source = QStringLiteral("scanned");
    c.status = QStringLiteral("met");
    c.isTarget = true;
    c.metAt = utc(2025, 3, 1, 11);
    c.interactionRating = 4;
    c.emailVerified = false;
    // JSON kept as text: its quotes have to be escaped, and its braces must not be taken for
    // structure.
    c.pdlPersonJSON = QStringLiteral("{\"a\":[1,2]}");
    c.alsoMetBy = {QStringLiteral("Bob")};
    c.notes = {sampleNote()};
    c.opportunities = {sampleOpportunity()};
    c.captureFileNames = {QStringLiteral("card.jpg")};
    return c;
}

// The delta and media payloads in the envelope tests take their event ID from here.
inline EventSyncModel sampleEvent()
{
    EventSyncModel e;
    e.id = uuid("66666666-6666-4666-8666-666666666666");
    e.name = QStringLiteral("Trade Fair");
    e.startDate = utc(2025, 3, 1);
    e.location = QStringLiteral("Hall 7");
    e.createdAt = utc(2025, 1, 1);
    e.updatedAt = utc(2025, 2, 1);
    e.isAdminDevice = true;
    e.teamMemberDeviceIDs = {QStringLiteral("A"), QStringLiteral("B")};
    return e;
}

} // namespace qm::test
