// Applies one whole event snapshot from the iPhone to the store in one pass:
// finds or creates the event and brings its fields up to date, matches every
// incoming contact against the event's stored contacts and merges it or
// creates it (with its notes and opportunities), saves once, logs the counts
// and takes over the snapshot's pipeline stages. Main thread only; keeps
// nothing between calls.
#pragma once

#include "peer/EventSnapshotPayload.h"

#include <QString>
#include <functional>

namespace qm {

class ModelContext;
class PipelineManager;

class SnapshotIngester {
public:
    // The sender name given to the merge: the stored pairing bond's peer
    // display name, or "iPhone" when no bond is stored.
    SnapshotIngester();
    // For tests: another source of the sender name and another pipeline
    // manager than the shared one.
    SnapshotIngester(std::function<QString()> senderName, PipelineManager* pipeline);

    // Never throws and never stops half-way; the outcome is logged
    // ("Snapshot ingested for …" or "Failed to save snapshot: …") and
    // returned: false, with the reason in saveError, when the save failed.
    bool ingest(const EventSnapshotPayload& snapshot, ModelContext* context, QString* saveError = nullptr) const;

    static QString storedSenderName();

private:
    std::function<QString()> senderName_;
    PipelineManager* pipeline_ = nullptr;
};

} // namespace qm
