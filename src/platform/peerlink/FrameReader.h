// Cuts the incoming byte stream of a peer link into frames. The caller gives
// the largest body it accepts at this point of the link, so a peer that has
// not yet been let in cannot make the host buffer more than a small frame.
#pragma once

#include "platform/peerlink/PeerLinkFrame.h"

#include <QByteArray>

namespace qm::peerlink {

struct Frame {
    FrameKind kind = FrameKind::data;
    QByteArray body;
};

class FrameReader {
public:
    enum class Status { needMore, frame, tooLarge, unknownKind };

    void append(const QByteArray& bytes);
    // Takes the next whole frame out of the buffer. tooLarge and unknownKind
    // are known from the header alone; the stream cannot be resynchronised
    // after them, so the link must close.
    Status next(Frame& out, qint64 maxBodySize);
    qint64 bufferedBytes() const { return buffer_.size() - offset_; }
    // Bytes of a frame not yet whole are buffered, and it may be a data
    // frame: its kind is data, or its header is not yet whole.
    bool partMayBeData() const;
    // The body size that the frame refused as tooLarge announced.
    qint64 refusedSize() const { return refusedSize_; }

private:
    QByteArray buffer_;
    qint64 offset_ = 0; // consumed bytes at the front of buffer_
    qint64 refusedSize_ = 0;
};

} // namespace qm::peerlink
