// Frees what a closed context held: its records and its indexes of them. A
// context that held many records (every record of a large store, once it was
// all read) would stop the main thread for as long as freeing them takes;
// here they are freed a piece at a time from the event loop instead, by one
// releaser that the application object owns (its child), and what is left
// when it goes is freed then. Few records, no application object, a call
// from another thread or an application that is closing down: freed at once.
//
// What is handed over is unreachable: its context is gone and nothing holds
// its records. Freeing a record reaches no other object (its observers are
// dropped uncalled, its links are plain pointers), and an index is freed
// without reading the records it names.
#pragma once

#include "platform/store/ModelContext.h"

#include <QSet>
#include <QTimer>
#include <cstddef>
#include <memory>
#include <vector>

namespace qm {

class RecordReleaser : public QObject {
    Q_OBJECT
public:
    // Up to this many records are freed at once.
    static constexpr size_t atOnceLimit = 4096;

    // Takes a closed context's per-type states and frees them, with the
    // records they own, at once or in pieces.
    static void release(std::vector<std::unique_ptr<ModelContext::EntityState>> states);
    // Records handed over and not freed yet (for tests and measurements).
    static qint64 pendingCount();

    ~RecordReleaser() override;

private:
    explicit RecordReleaser(QObject* parent);
    static RecordReleaser* forApplication();
    void releasePiece();

    std::vector<std::unique_ptr<ModelContext::EntityState>> states_; // the last one is being freed
    bool begun_ = false;                  // the last state's records are being freed from next_ on
    QSet<Record*>::const_iterator next_;
    qint64 pending_ = 0;
    QTimer timer_;
};

} // namespace qm
