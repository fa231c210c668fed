// libFuzzer target: arbitrary bytes into the peer link's frame reader, cut
// into chunks and read under limits both taken from the input, and every
// invitation body into its decoder. Besides not crashing: no frame over its
// limit comes out, every frame re-encodes to exactly the bytes it was read
// from, and a decoded invitation encodes back to its body.
#include "platform/peerlink/FrameReader.h"
#include "platform/peerlink/PeerLinkFrame.h"

#include <cstdint>

using namespace qm::peerlink;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the chunk size, the second the limit.
    const qsizetype chunk = 1 + data[0] % 64;
    const qint64 limit = data[1] & 0x80 ? maxControlFrameSize : qint64(data[1]) * 3;
    const QByteArray stream(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    FrameReader reader;
    QByteArray consumed;
    bool stopped = false;
    for (qsizetype at = 0; at < stream.size() && !stopped; at += chunk) {
        reader.append(stream.mid(at, chunk));
        for (;;) {
            Frame frame;
            const FrameReader::Status status = reader.next(frame, limit);
            if (status == FrameReader::Status::needMore)
                break;
            if (status != FrameReader::Status::frame) {
                stopped = true;
                break;
            }
            require(frame.body.size() <= limit);
            const QByteArray again = encodeFrame(frame.kind, frame.body);
            require(stream.mid(consumed.size(), again.size()) == again);
            consumed += again;
            if (frame.kind == FrameKind::invitation) {
                if (const auto invitation = decodeInvitationBody(frame.body)) {
                    const auto body = encodeInvitationBody(invitation->peerName, invitation->context);
                    require(body && *body == frame.body);
                }
            }
        }
    }
    if (!stopped)
        require(consumed.size() + reader.bufferedBytes() == stream.size());
    return 0;
}
