/*
 * Writes a pipeline stage to JSON and reads it back, filling in a palette colour when none was
 * sent. The reads share one reader, whose result is tested once before the stage is returned.
 */
#include "peer/PipelineStageSyncModel.h"

#include "model/PipelineStage.h"

namespace qm {

QString PipelineStageSyncModel::paletteColor(qint64 sortOrder)
{
    static const char* const palette[7] = {"2D5F3F", "C4654A", "4A6B8A", "D4953D", "7B5B7D", "3D8B8B", "4A4A4A"};
    // C++ keeps the sign of the dividend in %, so -1 % 7 is -1; adding 7 and reducing again gives
    // index 6, while 7 gives 0.
    const qint64 index = ((sortOrder % 7) + 7) % 7;
    return QString::fromLatin1(palette[index]);
}

JSONValue PipelineStageSyncModel::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("id", id);
    w.setString("name", name);
    w.setInteger("sortOrder", sortOrder);
    w.setString("colorHex", colorHex);
    return w.take();
}

std::optional<PipelineStageSyncModel> PipelineStageSyncModel::fromJson(const JSONValue& value,
                                                                       const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    PipelineStageSyncModel v;
    v.id = r.uuid("id");
    // Within what the settings keep of a stage: a longer one is refused.
    v.name = r.string("name", PipelineStage::longestName);
    v.sortOrder = r.integer32("sortOrder");
    std::optional<QString> color = r.optionalString("colorHex", PipelineStage::longestColorHex);
    if (!r.ok())
        return std::nullopt;
    // Needs sortOrder already read: order 8 without a colour takes palette[1], "C4654A".
    v.colorHex = color ? *color : paletteColor(v.sortOrder);
    return v;
}

} // namespace qm
