// The frames of the peer link. Every frame on the TLS stream is a 4-byte
// big-endian body length, one kind byte and the body. A connecting peer sends
// an invitation; the host answers with accept or decline; a peer claiming a
// bonded name answers a key challenge; then data frames carry one message each.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace qm::peerlink {

enum class FrameKind : quint8 {
    invitation = 0x01, // peer -> host: u16 name length, UTF-8 name, context bytes
    accept = 0x02,     // host -> peer: the host's display name (UTF-8)
    decline = 0x03,    // host -> peer: empty; the host then closes the link
    challenge = 0x04,  // host -> peer: 32 random bytes
    proof = 0x05,      // peer -> host: 32-byte proof, then the peer's 32-byte challenge
    connected = 0x06,  // host -> peer: empty, or the host's 32-byte proof
    data = 0x07,       // both ways: one message
    keepAlive = 0x08,  // both ways: empty
};

inline constexpr qint64 frameHeaderSize = 5;
// A data frame carries up to 64 MiB, enough for a capture image that travels
// base64 inside base64. Every other frame is small.
inline constexpr qint64 maxMessageSize = 64ll * 1024 * 1024;
inline constexpr qint64 maxControlFrameSize = 64 * 1024;
inline constexpr int maxPeerNameBytes = 255;
// The most bytes a link takes off its socket in one turn of the event loop
// (and decrypts and cuts into frames): a burst of messages is read a slice a
// turn, the rest waiting in the system's socket buffer, so that the thread
// that owns the link goes on with its other work between the slices (a few
// milliseconds of decryption and copies a slice).
inline constexpr qint64 readSliceSize = 1024 * 1024;

bool isKnownFrameKind(quint8 kind);

QByteArray encodeFrameHeader(FrameKind kind, qint64 bodySize);
QByteArray encodeFrame(FrameKind kind, const QByteArray& body = {});

struct InvitationBody {
    QString peerName;
    QByteArray context;
};

// Fails (no value) for a name that is empty, longer than maxPeerNameBytes
// or not valid UTF-8.
std::optional<QByteArray> encodeInvitationBody(const QString& peerName, const QByteArray& context);
std::optional<InvitationBody> decodeInvitationBody(const QByteArray& body);

// A UTF-8 text that decodes without error, or no value.
std::optional<QString> decodeStrictUtf8(const QByteArray& bytes);

} // namespace qm::peerlink
