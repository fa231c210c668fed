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
    out.body = buffer_.mid(offset_ + frameHeaderSize, bodySize);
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
