// The record of the events whose snapshots the phone is asked for again, as
// kept in its file (a ReservedFile): each event and whether its snapshot is
// asked even when the event is not stored here (an import's own), and
// whether every event is to be asked: each event stored here, with the
// imports the list holds (the list before was lost, or messages were in hand
// at the end of the run). Lists of earlier versions that say every event
// read so too.
//
// Compact, so that 1,000 events and more fit the room kept for it: a header
// of 12 bytes (the magic "QMAA", a version byte, a flags byte, two zero
// bytes, the count of events as u32), then 17 bytes for each event: its
// UUID (RFC 4122 bytes) and a byte 0 or 1. The JSON form earlier versions
// wrote ({"UUID":bool,...}) still reads. Both are read strictly: anything
// else (a version other than 1 too), or anything left over, is no list.
//
// When no new room can be made for a list larger than its file's room (the
// room made for it holds 1,923 events, the slots of earlier versions 477),
// within() gives the list to write in that room: it asks every event again,
// and keeps the imports first, so that no event is dropped unasked.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace qm {

struct AskAgainList {
    QMap<QUuid, bool> events;
    // Every event stored here is asked again, with the imports listed.
    bool everyEvent = false;

    bool operator==(const AskAgainList&) const = default;

    static constexpr qsizetype headerBytes = 12;
    static constexpr qsizetype eventBytes = 17;

    // The bytes encode() gives.
    qsizetype encodedBytes() const { return headerBytes + eventBytes * events.size(); }
    QByteArray encode() const;
    // This list when its encoding takes at most bytes; otherwise one that
    // asks every event again, with as many of its events as fit (those
    // whose snapshot is asked even when not stored here first).
    AskAgainList within(qsizetype bytes) const;
    // The list the bytes hold; nullopt, with why, when they hold none.
    static std::optional<AskAgainList> decode(const QByteArray& bytes, QString* why = nullptr);
};

} // namespace qm
