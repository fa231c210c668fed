// Frees the records of a context that has closed. A context that held many
// records (every record of a large store, once it was all read) would stop
// the main thread for as long as freeing them takes; here they are freed a
// piece at a time from the event loop instead, by one releaser that the
// application object owns (its child), and what is left when it goes is
// freed then. Few records, no application object, a call from another
// thread or an application that is closing down: freed at once.
//
// The records handed over are unreachable: their context is gone, nothing
// holds them, and freeing a record reaches no other object (its observers
// are dropped uncalled, its links are plain pointers).
#pragma once

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <vector>

namespace qm {

class Record;

class RecordReleaser : public QObject {
    Q_OBJECT
public:
    // Up to this many records are freed at once.
    static constexpr size_t atOnceLimit = 4096;

    // Takes ownership of the records and frees them, at once or in pieces.
    static void release(std::vector<Record*> records);
    // Records handed over and not freed yet (for tests and measurements).
    static qint64 pendingCount();

    ~RecordReleaser() override;

private:
    explicit RecordReleaser(QObject* parent);
    static RecordReleaser* forApplication();
    void releasePiece();

    std::vector<Record*> pending_;
    QTimer timer_;
};

} // namespace qm
