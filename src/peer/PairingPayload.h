// What the pairing QR code carries: this Mac's device identifier and display
// name, the public half of a fresh X25519 key pair and a fresh 16-byte nonce.
// The QR text is standard base64 of the payload's compact JSON.
#pragma once

#include "peer/X25519Keys.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qm {

struct PairingAttempt;

struct PairingPayload {
    QString deviceUUID;
    QString displayName;
    QString publicKey; // base64 of the raw 32-byte X25519 public key (44 characters)
    QString nonce;     // base64 of the 16-byte session nonce (24 characters)
    qint64 version = 1;

    // Compact JSON, members in declaration order, version as an integer.
    QByteArray toJson() const;
    // Base64 of toJson(), no line breaks: the text the QR code shows.
    QString qrText() const;
    // The phone's reading of a QR text: strict base64, then the JSON object
    // with all five members.
    static std::optional<PairingPayload> fromQRText(const QString& text, QString* error = nullptr);

    // A new pairing attempt: a fresh key pair and nonce from the secure random
    // generator. No value only when the generator fails.
    static std::optional<PairingAttempt> generate(const QString& displayName, const QString& deviceUUID);

    // The Mac's display name on the link: the setting when it is not empty
    // (blanks count as a name), else the host name, else "Mac".
    static QString macDisplayName(const QString& settingDisplayName);
};

// What one payload leaves with the pairing service: the private key and nonce
// that a handshake must answer, and the payload with its QR text.
struct PairingAttempt {
    X25519PrivateKey privateKey;
    QByteArray nonce;
    PairingPayload payload;
    QString qrText;
};

} // namespace qm
