// The phone's bursts of messages in the intake benchmarks (event_import_bench's
// BM_PhoneIntake, full_disk_phone's intake cases): events of three contacts
// (a note each), the store that holds them, and the signed messages of each
// case over them.
#pragma once

#include "model/Contact.h"
#include "model/Event.h"
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/EventSnapshotPayload.h"
#include "peer/SyncEnvelope.h"
#include "platform/store/ModelContext.h"
#include "sync/SyncMergeEngine.h"
#include "sync/SyncModelConversion.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

namespace qm::bench {

// merges: a snapshot of each stored event, every contact with a title (the
// stored ones have none, and the merge fills it); deltas: for each stored
// contact in turn, a delta giving it a title or a new note of it; fresh: a
// snapshot of each event, none of them stored.
enum class IntakeKind { merges, deltas, fresh };

// The title the merges and deltas give.
inline QString intakeTitle() { return QStringLiteral("Head of Engineering"); }

inline ContactSyncModel intakeContact(int event, int i)
{
    ContactSyncModel c;
    c.id = QUuid::createUuid();
    c.syncID = QUuid::createUuid();
    c.firstName = QStringLiteral("Ada%1").arg(i);
    c.lastName = QStringLiteral("Lovelace%1").arg(event);
    c.company = QStringLiteral("Acme %1").arg(event % 97);
    c.email = QStringLiteral("ada%1.%2@acme.example").arg(event).arg(i);
    c.source = QStringLiteral("scanned");
    c.status = QStringLiteral("met");
    c.metAt = QDateTime(QDate(2025, 3, 3), QTime(14, 0), Qt::UTC).addSecs(event * 10 + i);
    ContactSyncModel::NoteSyncModel n;
    n.id = QUuid::createUuid();
    n.syncID = QUuid::createUuid();
    n.createdAt = c.metAt.value();
    n.noteType = QStringLiteral("text");
    n.textContent = QStringLiteral("Met at the stand; wants the price list.");
    c.notes = { n };
    return c;
}

// count events of perEvent contacts each (no title).
inline QList<EventSnapshotPayload> intakeEvents(int count, int perEvent = 3)
{
    QList<EventSnapshotPayload> events;
    for (int e = 0; e < count; ++e) {
        EventSnapshotPayload s;
        s.event.id = QUuid::createUuid();
        s.event.name = QStringLiteral("Fair %1").arg(e);
        s.event.location = QStringLiteral("Hall %1").arg(e % 9);
        s.event.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
        s.event.updatedAt = s.event.createdAt;
        for (int i = 0; i < perEvent; ++i) s.contacts << intakeContact(e, i);
        events << s;
    }
    return events;
}

// The events stored as a snapshot of each makes them, in one save (the
// merges and deltas reach them); false with why when the save failed.
inline bool storeIntakeEvents(const QList<EventSnapshotPayload>& events, ModelContext* context, QString* error)
{
    const QString sender = QStringLiteral("Bench iPhone");
    for (const EventSnapshotPayload& s : events) {
        auto* event = new Event(s.event.id, s.event.name, s.event.eventDate, s.event.startDate, s.event.endDate,
                                s.event.location, s.event.createdAt, s.event.updatedAt);
        applyEventSyncModel(s.event, event);
        context->insert(event);
        for (const ContactSyncModel& c : s.contacts) context->insert(SyncMergeEngine::createContact(c, event, sender));
    }
    return context->save(error);
}

// The messages of a case over events, signed with key and encoded.
inline QList<QByteArray> intakeMessages(IntakeKind kind, const QList<EventSnapshotPayload>& events, const QByteArray& key)
{
    auto encoded = [&](SyncMessageType type, const auto& payload) {
        return *SyncEnvelope::make(type, payload)->signedCopy(key).encode();
    };
    const QString sender = QStringLiteral("Bench iPhone");
    QList<QByteArray> messages;
    int n = 0;
    for (EventSnapshotPayload e : events) {
        if (kind != IntakeKind::deltas) {
            if (kind == IntakeKind::merges)
                for (ContactSyncModel& c : e.contacts) c.title = intakeTitle();
            messages << encoded(SyncMessageType::eventSnapshot, e);
            continue;
        }
        for (ContactSyncModel c : e.contacts) {
            if (n++ % 2 == 0) {
                c.title = intakeTitle();
                messages << encoded(SyncMessageType::deltaContact, DeltaContactPayload{ e.event.id, c, sender, QString() });
                continue;
            }
            ContactSyncModel::NoteSyncModel note = c.notes.first();
            note.id = QUuid::createUuid();
            note.syncID = QUuid::createUuid();
            note.textContent = QStringLiteral("Called back; sends the order next week.");
            messages << encoded(SyncMessageType::deltaNote, DeltaNotePayload{ e.event.id, c.syncID, note, sender });
        }
    }
    return messages;
}

// The log lines of a message stored.
inline bool isIntakeStoredLine(const QString& line)
{
    return line.startsWith(QLatin1String("Processed event snapshot")) || line.startsWith(QLatin1String("Delta contact merged"))
           || line.startsWith(QLatin1String("Delta note merged"));
}

} // namespace qm::bench
