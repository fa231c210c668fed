/*
 * Builds and checks the byte layouts both ends must agree on: the frame header, the invitation
 * body and strict UTF-8 text. Lengths are big-endian whatever the machine's own order. Malformed
 * input to the decoders gives no value rather than a partial one.
 */
#include "platform/peerlink/PeerLinkFrame.h"

#include <QStringDecoder>
#include <QtEndian>

namespace qm::peerlink {

bool isKnownFrameKind(quint8 kind)
{
    // Relies on the kinds being contiguous; one added after keepAlive is refused until this range
    // is widened.
    return kind >= quint8(FrameKind::invitation) && kind <= quint8(FrameKind::keepAlive);
}

QByteArray encodeFrameHeader(FrameKind kind, qint64 bodySize)
{
    Q_ASSERT(bodySize >= 0 && bodySize <= 0xffffffffll);
    QByteArray header(frameHeaderSize, Qt::Uninitialized);
    // A data frame with a 258-byte body gets the header 00 00 01 02 07.
    qToBigEndian<quint32>(quint32(bodySize), header.data());
    header[4] = char(kind);
    return header;
}

QByteArray encodeFrame(FrameKind kind, const QByteArray& body)
{
    QByteArray frame;
    frame.reserve(frameHeaderSize + body.size());
    frame.append(encodeFrameHeader(kind, body.size()));
    frame.append(body);
    return frame;
}

std::optional<QString> decodeStrictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut short at the end an error instead of something kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QByteArray> encodeInvitationBody(const QString& peerName, const QByteArray& context)
{
    const QByteArray name = peerName.toUtf8();
    if (name.isEmpty() || name.size() > maxPeerNameBytes || !decodeStrictUtf8(name))
        return std::nullopt;
    if (2 + name.size() + context.size() > maxControlFrameSize)
        return std::nullopt;
    QByteArray body(2, Qt::Uninitialized);
    qToBigEndian<quint16>(quint16(name.size()), body.data());
    body.append(name);
    body.append(context);
    return body;
}

std::optional<InvitationBody> decodeInvitationBody(const QByteArray& body)
{
    if (body.size() < 2)
        return std::nullopt;
    // For 00 03 "Bob" 01 the length is 3, the name is bytes 2 to 4 and the context starts at byte
    // 5; it may be empty.
    const quint16 nameLength = qFromBigEndian<quint16>(body.constData());
    if (nameLength == 0 || nameLength > maxPeerNameBytes || body.size() < 2 + nameLength)
        return std::nullopt;
    const auto name = decodeStrictUtf8(body.mid(2, nameLength));
    if (!name)
        return std::nullopt;
    return InvitationBody{*name, body.mid(2 + nameLength)};
}

} // namespace qm::peerlink
