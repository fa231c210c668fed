// One pipeline stage as the phone sends it inside "event.snapshot". Written
// with all four members; read with id, name and sortOrder required (a sort
// order beyond 32 bits, a name or colour longer than the settings keep of a
// stage fails the stage) and a missing or null colorHex taken from the
// seven-colour palette by sortOrder.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct PipelineStageSyncModel {
    QUuid id;
    QString name;
    int sortOrder = 0;
    QString colorHex;

    // The palette colour for a sort order (negative orders wrap into 0...6).
    static QString paletteColor(qint64 sortOrder);

    friend bool operator==(const PipelineStageSyncModel&, const PipelineStageSyncModel&) = default;

    JSONValue toJson() const;
    static std::optional<PipelineStageSyncModel> fromJson(const JSONValue& value, const QString& path,
                                                          QString* error);
};

} // namespace qm
