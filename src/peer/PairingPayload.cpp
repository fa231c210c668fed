/*
 * Builds the code shown to the phone and reads such a code back. generate() makes a key pair and a
 * nonce, puts the public key and nonce into a payload, and returns it with the private key so that
 * the caller can check the handshake later. qrText() encodes the output of toJson(), and
 * fromQRText() undoes the two steps in reverse.
 */
#include "peer/PairingPayload.h"

#include "peer/PairingCrypto.h"
#include "peer/SyncJson.h"

#include <QSysInfo>

namespace qm {

QByteArray PairingPayload::toJson() const
{
    QByteArray out;
    out += "{\"deviceUUID\":" + SyncJson::quote(deviceUUID);
    out += ",\"displayName\":" + SyncJson::quote(displayName);
    out += ",\"publicKey\":" + SyncJson::quote(publicKey);
    out += ",\"nonce\":" + SyncJson::quote(nonce);
    out += ",\"version\":" + QByteArray::number(version) + '}';
    return out;
}

QString PairingPayload::qrText() const
{
    return QString::fromLatin1(SyncJson::toBase64(toJson()));
}

std::optional<PairingPayload> PairingPayload::fromQRText(const QString& text, QString* error)
{
    std::optional<QByteArray> json = SyncJson::fromBase64(text.toUtf8());
    if (!json) {
        if (error)
            *error = QStringLiteral("QR text is not base64");
        return std::nullopt;
    }
    // parse() and the reader both get the caller's error pointer, so this function sets a text of
    // its own only for bad base64.
    std::optional<JSONValue> v = SyncJson::parse(*json, error);
    if (!v)
        return std::nullopt;
    SyncJsonReader r(*v, QString(), error);
    PairingPayload p;
    p.deviceUUID = r.string("deviceUUID");
    p.displayName = r.string("displayName");
    p.publicKey = r.string("publicKey");
    p.nonce = r.string("nonce");
    p.version = r.integer("version");
    if (!r.ok())
        return std::nullopt;
    return p;
}

std::optional<PairingAttempt> PairingPayload::generate(const QString& displayName, const QString& deviceUUID)
{
    std::optional<X25519PrivateKey> key = X25519PrivateKey::generate();
    if (!key)
        return std::nullopt;
    // The raw bytes stay in the attempt for verifyNonceProof(), while the payload carries their
    // base64 form.
    std::optional<QByteArray> nonce = PairingCrypto::randomBytes(16);
    if (!nonce)
        return std::nullopt;
    // A key of any other length would make a code that no handshake could answer, so the attempt
    // ends here.
    const QByteArray publicRaw = key->publicKey().rawRepresentation();
    if (publicRaw.size() != 32)
        return std::nullopt;
    PairingPayload payload;
    payload.deviceUUID = deviceUUID;
    payload.displayName = displayName;
    payload.publicKey = QString::fromLatin1(SyncJson::toBase64(publicRaw));
    payload.nonce = QString::fromLatin1(SyncJson::toBase64(*nonce));
    payload.version = 1;
    // Made before the return statement moves payload into the attempt.
    const QString text = payload.qrText();
    return PairingAttempt{std::move(*key), std::move(*nonce), std::move(payload), text};
}

QString PairingPayload::macDisplayName(const QString& settingDisplayName)
{
    if (!settingDisplayName.isEmpty())
        return settingDisplayName;
    const QString host = QSysInfo::machineHostName();
    if (!host.isEmpty())
        return host;
    return QStringLiteral("Mac");
}

} // namespace qm

