// The journal of envelopes that could not be sent when they were made: a queue
// (oldest first, at most 500 after every enqueue) mirrored to
// "delta_journal.json", a JSON array of unsigned envelopes written whole and
// atomically. A save that fails (a full disk) leaves the file as it was and
// the queue in memory, which the next save writes; the journal's end tries
// it once more. Main thread only.
#pragma once

#include "peer/SyncEnvelope.h"

#include <QList>
#include <QString>

namespace qm {

class DeltaJournal {
public:
    static constexpr qsizetype capacity = 500;
    static constexpr const char* fileName = "delta_journal.json";

    // The application data folder, where the application keeps the journal.
    static QString defaultFolder();

    // Creates `folder` (with its parents; a failure is ignored, later saves log
    // it), then loads the file in it.
    explicit DeltaJournal(const QString& folder = defaultFolder());
    // Saves when the last save failed.
    virtual ~DeltaJournal();

    const QList<SyncEnvelope>& pendingEnvelopes() const { return pendingEnvelopes_; }
    QString filePath() const { return filePath_; }

    // Appends; beyond 500 drops the oldest and logs how many; saves.
    virtual void enqueue(const SyncEnvelope& envelope);
    // Removes the first min(count, queued) envelopes; saves even when none were.
    virtual void removeFirst(qsizetype count);
    // Writes the whole queue atomically; a failure is logged, the queue kept
    // and the file left as it was.
    virtual void save();
    // Replaces the queue with the file's content when there is a file. An
    // unreadable entry is logged and dropped; the readable ones are kept.
    virtual void load();

private:
    QList<SyncEnvelope> pendingEnvelopes_;
    QString filePath_;
    // The file holds the queue (as far as this journal knows).
    bool saved_ = true;
};

} // namespace qm
