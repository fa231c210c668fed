// One event the phone offers for import, inside "event.list.response";
// identified by its id.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct EventListItem {
    QUuid id;
    QString name;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    std::optional<QString> location;
    qint64 contactCount = 0;

    friend bool operator==(const EventListItem&, const EventListItem&) = default;

    JSONValue toJson() const;
    static std::optional<EventListItem> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
