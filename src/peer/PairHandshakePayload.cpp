/*
 * Converts the phone's handshake to and from JSON. The four texts are only carried here; decoding
 * the public key and checking the nonce proof happen in PairingService, which does both through
 * PairingCrypto.
 */
#include "peer/PairHandshakePayload.h"

namespace qm {

JSONValue PairHandshakePayload::toJson() const
{
    SyncJsonWriter w;
    w.setString("iPhoneDeviceUUID", iPhoneDeviceUUID);
    w.setString("iPhoneDisplayName", iPhoneDisplayName);
    w.setString("publicKeyBase64", publicKeyBase64);
    w.setString("signedNonce", signedNonce);
    return w.take();
}

std::optional<PairHandshakePayload> PairHandshakePayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    PairHandshakePayload v;
    v.iPhoneDeviceUUID = r.string("iPhoneDeviceUUID");
    v.iPhoneDisplayName = r.string("iPhoneDisplayName");
    v.publicKeyBase64 = r.string("publicKeyBase64");
    v.signedNonce = r.string("signedNonce");
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
