// One message of the peer link: its type, identity, optional correlation id,
// the sender's clock, the payload record's JSON bytes and the HMAC-SHA256 of
// those bytes under the pairing key. Envelopes are plain values; they are
// built unsigned and signed in the copy that is sent.
#pragma once

#include "peer/SyncJson.h"
#include "peer/SyncMessageType.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace qm {

struct SyncEnvelope {
    SyncMessageType type = SyncMessageType::error;
    QUuid messageID;
    std::optional<QUuid> correlationID;
    QDateTime timestamp;
    QString hmac;       // base64 code, or empty while unsigned
    QByteArray payload; // the payload record's JSON bytes

    QUuid id() const { return messageID; }

    // A new envelope as every creator builds one: random messageID, timestamp
    // now, empty hmac.
    static SyncEnvelope make(SyncMessageType type, QByteArray payload,
                             std::optional<QUuid> correlationID = std::nullopt);
    // The same, with the payload record written by the shared encoder; no value
    // (and `error` set) when the record cannot be written.
    template <class Payload>
    static std::optional<SyncEnvelope> make(SyncMessageType type, const Payload& record,
                                            std::optional<QUuid> correlationID = std::nullopt,
                                            QString* error = nullptr)
    {
        std::optional<QByteArray> bytes = syncEncode(record, error);
        if (!bytes)
            return std::nullopt;
        return make(type, std::move(*bytes), correlationID);
    }

    // A copy whose hmac is the base64 HMAC-SHA256 of `payload` under `key`;
    // every other field unchanged. An empty key leaves hmac as it is.
    SyncEnvelope signedCopy(const QByteArray& key) const;
    // Whether hmac is the code of the payload bytes as received under `key`
    // (compared in constant time).
    bool hasValidHmac(const QByteArray& key) const;
    // The receiver's check: "pair.handshake" is never checked; every other type
    // needs a bond key text that is valid base64 and a verifying hmac.
    bool isAcceptable(const std::optional<QString>& bondKeyBase64) const;
    static bool requiresHmac(SyncMessageType type) { return type != SyncMessageType::pairHandshake; }

    // The payload record, decoded with the shared decoder.
    template <class Payload>
    std::optional<Payload> decodePayload(QString* error = nullptr) const
    {
        return syncDecode<Payload>(payload, error);
    }

    // Shared encoder and decoder: one JSON object with sorted keys.
    std::optional<QByteArray> encode(QString* error = nullptr) const;
    static std::optional<SyncEnvelope> decode(const QByteArray& bytes, QString* error = nullptr);
    static std::optional<QByteArray> encodeList(const QList<SyncEnvelope>& envelopes, QString* error = nullptr);

    JSONValue toJson() const;
    static std::optional<SyncEnvelope> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
