// One small record kept in a file whose room is allocated ahead of need, so
// that writing the record again needs no new space on the disk: a full disk
// does not stop it, and a write torn by the end of the run (a kill, a power
// cut) leaves the record written before it whole.
//
// The file holds two slots of the same size. Each write goes, with a
// sequence number, the slot's size and a checksum of the whole header and
// the record, into the slot that does not hold the newest record, and is
// synced; a read takes the newest whole one. The file's size must be that
// of its two slots: a file cut short (or grown) is damaged, never read as
// the older copy; the slot size is known from the header of either slot
// (the second found where it says it starts, however much the file was cut
// or grown), and a copy that still reads whole is given beside the damage
// as below. A slot that does not read whole is damaged too, unless it
// is blank where nothing was written yet (all its bytes zero, as the room is
// made, and only the second slot beside a first one numbered 1 or of an
// earlier version): the file
// may then lack what that copy held, and the copy that still reads whole is
// given beside the damage, never as the record. A write torn by the end of
// the run leaves such a slot too, so it reads as damaged with the record
// written before it as the whole copy. A sequence number never wraps: at
// its greatest the record is written into both slots, numbered from 1
// again, the older slot first, so that a write torn in between leaves one
// of the two records. While a record fills more than half a slot the room is
// grown ahead, at a write that still fits: a new file with twice the room
// (at least) is written beside and put in place, while the disk has space;
// when that fails the write itself still stands. A record too large for the
// room the file has is written into a new file, or not at all: the file
// stays as it was. A file with a damaged slot (or damaged otherwise) is
// never written into: the record goes into a new file put in place, so that
// a write torn there leaves the file as it was (damaged), and no write
// leaves a file whose record is older than the one before it.
//
// A file is read with a bound: one larger than its maximum is damaged,
// never read (nor read by a write), and a record whose room would pass the
// maximum is not written. A path that is no plain file (a FIFO, a device, a
// folder) is neither read nor written: no answer, not damage.
//
// A file not in this layout (written whole, as earlier versions did) reads
// as its whole content, for the caller to judge, and is replaced by the
// layout at the next write, which then needs new room: when there is none,
// it stays as it was. The slots of earlier versions (whose checksum left
// out the magic) still read, and take the new slots in place.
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
    // The largest file read or written unless told otherwise.
    static constexpr qint64 defaultMaximumFileBytes = qint64(64) * 1024 * 1024;

    // Room for at least minimumSlotBytes per slot (header included), in a
    // file of at most maximumFileBytes (at least two minimum slots).
    explicit ReservedFile(QString path, qint64 minimumSlotBytes = 8192,
                          qint64 maximumFileBytes = defaultMaximumFileBytes);

    const QString& path() const { return path_; }

    struct Content {
        QByteArray record;
        // The file was not in the layout: record is its whole content.
        bool whole = false;
        // Not empty when the file is there but reads wrong (why): it is
        // empty, or larger than the maximum, or in the layout with a slot
        // that does not read whole (and is not blank where nothing was
        // written yet), or cut short or grown past it. record is empty then.
        // The caller keeps such a file aside rather than take it for an
        // empty or an older record.
        QString damage;
        bool damaged() const { return !damage.isEmpty(); }
        // When damaged: the newest copy that still reads whole (a slot of
        // the layout), which may be older than the one the damage took: the
        // caller keeps what it holds as well as telling the damage. Empty,
        // with hasWholeCopy false, when none reads whole or not damaged.
        QByteArray wholeCopy;
        bool hasWholeCopy = false;
        // The bytes of each slot of a file in the layout that is not damaged
        // (0 otherwise).
        qint64 slotBytes = 0;
    };
    // The newest whole record. Nullopt when there is no file (in a folder
    // that is there); nullopt with error set when it could not be read (no
    // answer: the file may hold one, and it is not damaged for that): a
    // failed read, no plain file at the path (a FIFO, a device, a folder),
    // or no folder where the file would be (a link to a drive that is not
    // mounted).
    std::optional<Content> read(QString* error = nullptr) const;

    // Writes record (see above); false with error (the system's words, or
    // why the record or the path cannot take it) when it is not written, the
    // file then holding what it held.
    bool write(const QByteArray& record, QString* error = nullptr);

    // The bytes of each slot of the file now, header included (0 when there
    // is no file in the layout, or it is damaged); a record of up to
    // slotBytes() - headerBytes is written without new room.
    qint64 slotBytes() const;
    // The bytes before a record in its slot.
    static constexpr qint64 headerBytes = 64;

private:
    // Writes record as the only whole one of a new file with room for it,
    // beside the file, and puts it in place.
    bool writeAnew(const QByteArray& record, QString* error);
    // The bytes of each slot of a new file for a record of recordBytes: at
    // least twice what it takes, within the maximum (0 when it does not fit).
    qint64 slotFor(qint64 recordBytes) const;

    QString path_;
    qint64 minimumSlotBytes_;
    qint64 maximumFileBytes_;
};

} // namespace qm
