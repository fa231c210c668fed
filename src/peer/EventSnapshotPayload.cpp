/*
 * Writes and reads one event with its contacts and optional pipeline stages; a single check after
 * all reads decides the whole result.
 */
#include "peer/EventSnapshotPayload.h"

#include "model/PipelineStage.h"

namespace qm {

JSONValue EventSnapshotPayload::toJson() const
{
    SyncJsonWriter w;
    w.setRecord("event", event);
    w.setRecordList("contacts", contacts);
    w.setRecordList("pipelineStages", pipelineStages);
    return w.take();
}

std::optional<EventSnapshotPayload> EventSnapshotPayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    EventSnapshotPayload v;
    v.event = r.record<EventSyncModel>("event");
    v.contacts = r.recordList<ContactSyncModel>("contacts");
    v.pipelineStages = r.optionalRecordList<PipelineStageSyncModel>("pipelineStages");
    // The cap is the model's own limit, applied before ok() so that too many stages fail the
    // payload.
    r.refuseMoreThan("pipelineStages", v.pipelineStages, PipelineStage::mostStages);
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
