// One small record kept in a file whose room is allocated ahead of need, so
// that writing the record again needs no new space on the disk: a full disk
// does not stop it, and a write torn by the end of the run (a kill, a power
// cut) leaves the record written before it whole.
//
// The file holds two slots of the same size. Each write goes, with a
// sequence number and a checksum, into the slot that does not hold the
// newest record, and is synced; a read takes the newest whole one. While a
// record fills more than half a slot the room is grown ahead, at a write that
// still fits: a new file with twice the room (at least) is written beside
// and put in place, while the disk has space; when that fails the write
// itself still stands. A record too large for the room the file has is
// written into a new file, or not at all: the file stays as it was.
//
// A file not in this layout (written whole, as earlier versions did) reads
// as its whole content, and is replaced by the layout at the next write,
// which then needs new room: when there is none, it stays as it was.
//
// Main thread (or any one thread at a time); the file is opened for each
// call and never held open.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qm {

class ReservedFile {
public:
    // Room for at least minimumSlotBytes per slot (header included).
    explicit ReservedFile(QString path, qint64 minimumSlotBytes = 8192);

    const QString& path() const { return path_; }

    struct Content {
        QByteArray record;
        // The file was not in the layout: record is its whole content.
        bool whole = false;
    };
    // The newest whole record. Nullopt when there is no file; nullopt with
    // error set when it could not be read (no answer: the file may hold
    // one). A file in the layout none of whose slots is whole reads as an
    // empty record.
    std::optional<Content> read(QString* error = nullptr) const;

    // Writes record (see above); false with error (the system's words) when
    // it is not written, the file then holding what it held.
    bool write(const QByteArray& record, QString* error = nullptr);

    // The bytes of each slot of the file now, header included (0 when there
    // is no file in the layout).
    qint64 slotBytes() const;
    // The bytes before a record in its slot.
    static constexpr qint64 headerBytes = 56;

private:
    // Writes record as the only whole one of a new file with room for it,
    // beside the file, and puts it in place.
    bool writeAnew(const QByteArray& record, quint64 sequence, QString* error);

    QString path_;
    qint64 minimumSlotBytes_;
};

} // namespace qm
