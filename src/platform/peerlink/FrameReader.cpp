#include "platform/peerlink/FrameReader.h"

#include <QtEndian>

namespace qm::peerlink {

void FrameReader::append(const QByteArray& bytes)
{
    if (m_offset > 0 && m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

FrameReader::Status FrameReader::next(Frame& out, qint64 maxBodySize)
{
    if (bufferedBytes() < frameHeaderSize)
        return Status::needMore;
    const char* head = m_buffer.constData() + m_offset;
    const qint64 bodySize = qFromBigEndian<quint32>(head);
    const quint8 kind = quint8(head[4]);
    if (!isKnownFrameKind(kind))
        return Status::unknownKind;
    if (bodySize > maxBodySize)
        return Status::tooLarge;
    const qint64 total = frameHeaderSize + bodySize;
    if (bufferedBytes() < total) {
        // Grow once to the whole frame instead of step by step.
        if (m_buffer.capacity() < m_offset + total)
            m_buffer.reserve(m_offset + total);
        return Status::needMore;
    }
    out.kind = FrameKind(kind);
    out.body = m_buffer.mid(m_offset + frameHeaderSize, bodySize);
    m_offset += total;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > (1 << 20) && m_offset * 2 > m_buffer.size()) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    return Status::frame;
}

} // namespace qm::peerlink
