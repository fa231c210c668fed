/*
 * Creates, signs, checks and converts the messages of the link. An outgoing envelope passes
 * through make(), signedCopy() and encode(); an incoming one through decode() and then
 * isAcceptable(). Decoding checks only the form of the fields, so a decoded envelope has not yet
 * had its hmac compared.
 */
#include "peer/SyncEnvelope.h"

#include "peer/PairingCrypto.h"

namespace qm {

SyncEnvelope SyncEnvelope::make(SyncMessageType type, QByteArray payload, std::optional<QUuid> correlationID)
{
    SyncEnvelope e;
    e.type = type;
    e.messageID = QUuid::createUuid();
    e.correlationID = correlationID;
    e.timestamp = QDateTime::currentDateTimeUtc();
    e.payload = std::move(payload);
    return e;
}

SyncEnvelope SyncEnvelope::signedCopy(const QByteArray& key) const
{
    SyncEnvelope copy = *this;
    // The code covers the payload bytes as they stand now, so the payload must be final before
    // signing; changing it afterwards makes the check fail.
    if (!key.isEmpty())
        copy.hmac = PairingCrypto::hmacSHA256Base64(key, payload);
    return copy;
}

bool SyncEnvelope::hasValidHmac(const QByteArray& key) const
{
    return !key.isEmpty() && PairingCrypto::verifyHmacSHA256(key, payload, hmac);
}

bool SyncEnvelope::isAcceptable(const std::optional<QString>& bondKeyBase64) const
{
    // Decided before the key is looked at, so a handshake passes even with no bond key.
    if (!requiresHmac(type))
        return true;
    if (!bondKeyBase64)
        return false;
    std::optional<QByteArray> key = SyncJson::fromBase64(bondKeyBase64->toUtf8());
    // Empty key text decodes successfully to zero bytes; hasValidHmac() then refuses it, because
    // it requires a non-empty key.
    return key && hasValidHmac(*key);
}

JSONValue SyncEnvelope::toJson() const
{
    SyncJsonWriter w;
    w.setString("type", toRaw(type));
    w.setUuid("messageID", messageID);
    w.setUuid("correlationID", correlationID);
    w.setDate("timestamp", timestamp);
    w.setString("hmac", hmac);
    w.setData("payload", payload);
    return w.take();
}

std::optional<SyncEnvelope> SyncEnvelope::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    SyncEnvelope e;
    const QString rawType = r.string("type");
    // The name is looked up only if it was read. An unknown one goes through the reader's fail(),
    // so the single ok() test below covers it too.
    if (r.ok()) {
        std::optional<SyncMessageType> t = syncMessageTypeFromRaw(rawType);
        if (!t)
            r.fail(QStringLiteral("type"), QStringLiteral("unknown message type \"%1\"").arg(rawType));
        else
            e.type = *t;
    }
    e.messageID = r.uuid("messageID");
    e.correlationID = r.optionalUuid("correlationID");
    e.timestamp = r.date("timestamp");
    e.hmac = r.string("hmac");
    e.payload = r.data("payload");
    if (!r.ok())
        return std::nullopt;
    return e;
}

std::optional<QByteArray> SyncEnvelope::encode(QString* error) const
{
    return SyncJson::write(toJson(), error);
}

std::optional<SyncEnvelope> SyncEnvelope::decode(const QByteArray& bytes, QString* error)
{
    return syncDecode<SyncEnvelope>(bytes, error);
}

std::optional<QByteArray> SyncEnvelope::encodeList(const QList<SyncEnvelope>& envelopes, QString* error)
{
    JSONValue::Array a;
    a.reserve(size_t(envelopes.size()));
    // The envelopes keep their list order, and an empty list writes an empty array.
    for (const SyncEnvelope& e : envelopes)
        a.push_back(e.toJson());
    return SyncJson::write(JSONValue(std::move(a)), error);
}

} // namespace qm
