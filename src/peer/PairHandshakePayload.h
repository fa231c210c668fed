// Payload of "pair.handshake" (phone to desktop): the phone's identity, its
// X25519 public key and its proof of the QR nonce.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct PairHandshakePayload {
    QString iPhoneDeviceUUID;
    QString iPhoneDisplayName;
    QString publicKeyBase64;
    QString signedNonce;

    friend bool operator==(const PairHandshakePayload&, const PairHandshakePayload&) = default;

    JSONValue toJson() const;
    static std::optional<PairHandshakePayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
