// The full-sync form of "event.snapshot.request" (desktop to phone): for every
// local event, its id (upper-case UUID text) mapped to its updatedAt
// ("YYYY-MM-DDTHH:MM:SSZ"). Told apart from the one-event request by its key.
#pragma once

#include "peer/SyncJson.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QUuid>

#include <optional>
#include <utility>

namespace qm {

struct SnapshotRequest {
    QMap<QString, QString> eventTimestamps;

    // One entry per event; of two events with the same id, the later one in
    // the list wins.
    static SnapshotRequest fromEvents(const QList<std::pair<QUuid, QDateTime>>& idsAndUpdatedAt);

    friend bool operator==(const SnapshotRequest&, const SnapshotRequest&) = default;

    JSONValue toJson() const;
    static std::optional<SnapshotRequest> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
