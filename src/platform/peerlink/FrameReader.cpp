#include "platform/peerlink/FrameReader.h"

#include <QtEndian>

namespace qm::peerlink {

void FrameReader::append(const QByteArray& bytes)
{
    if (offset_ > 0 && offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    buffer_.append(bytes);
}

bool FrameReader::partMayBeData() const
{
    const qint64 buffered = bufferedBytes();
    if (buffered <= 0) return false;
    return buffered < frameHeaderSize || FrameKind(quint8(buffer_.at(offset_ + 4))) == FrameKind::data;
}

FrameReader::Status FrameReader::next(Frame& out, qint64 maxBodySize)
{
    if (bufferedBytes() < frameHeaderSize)
        return Status::needMore;
    const char* head = buffer_.constData() + offset_;
    const qint64 bodySize = qFromBigEndian<quint32>(head);
    const quint8 kind = quint8(head[4]);
    if (!isKnownFrameKind(kind))
        return Status::unknownKind;
    if (bodySize > maxBodySize) {
        refusedSize_ = bodySize;
        return Status::tooLarge;
    }
    const qint64 total = frameHeaderSize + bodySize;
    if (bufferedBytes() < total) {
        // Grow once to the whole frame instead of step by step.
        if (buffer_.capacity() < offset_ + total)
            buffer_.reserve(offset_ + total);
        return Status::needMore;
    }
    out.kind = FrameKind(kind);
    const qint64 bodyStart = offset_ + frameHeaderSize;
    const qint64 after = bufferedBytes() - total;
    if (bodySize > after) {
        // The body is most of the buffer (a snapshot of tens of MB): it keeps
        // the buffer's memory instead of being copied out of it, and the few
        // bytes behind it move to a new buffer.
        QByteArray rest = buffer_.sliced(bodyStart + bodySize);
        out.body = std::move(buffer_);
        out.body.truncate(bodyStart + bodySize);
        out.body.remove(0, bodyStart);
        buffer_ = std::move(rest);
        offset_ = 0;
        return Status::frame;
    }
    out.body = buffer_.mid(bodyStart, bodySize);
    offset_ += total;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ > (1 << 20) && offset_ * 2 > buffer_.size()) {
        buffer_.remove(0, offset_);
        offset_ = 0;
    }
    return Status::frame;
}

} // namespace qm::peerlink
