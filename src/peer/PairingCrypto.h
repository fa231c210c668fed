// The cryptography of pairing and of signed envelopes: X25519 key agreement,
// HKDF-SHA256 derivation of the 32-byte pairing key, HMAC-SHA256 codes compared
// in constant time, and the system's secure random bytes. No state; safe on
// any thread. Nothing here logs.
#pragma once

#include "peer/PairingCryptoError.h"
#include "peer/X25519Keys.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qm::PairingCrypto {

// HKDF salt shared with the phone: 17 ASCII characters, no terminator.
inline constexpr char pairingLabel[] = "quillmere-pair-v1";
static_assert(sizeof(pairingLabel) - 1 == 17);

// The phone's key from its handshake text: invalidKeyData when the text is not
// strict standard base64, invalidKeySize when it does not decode to 32 bytes.
std::optional<X25519PublicKey> publicKeyFromBase64(const QString& text, PairingCryptoError* error = nullptr);

// X25519 of the two keys, then HKDF-SHA256 with salt = pairingLabel, empty info,
// 32 bytes out: the pairing key.
std::optional<QByteArray> deriveSharedSecret(const X25519PrivateKey& privateKey,
                                             const X25519PublicKey& peerPublicKey,
                                             PairingCryptoError* error = nullptr);

// RFC 5869 with SHA-256.
std::optional<QByteArray> hkdfSHA256(const QByteArray& inputKey, const QByteArray& salt, const QByteArray& info,
                                     int length);

// RFC 2104 with SHA-256: 32 bytes (empty only if OpenSSL fails).
QByteArray hmacSHA256(const QByteArray& key, const QByteArray& data);
// Standard base64 of the code: 44 characters ending in "=".
QString hmacSHA256Base64(const QByteArray& key, const QByteArray& data);
// True when `macBase64` is strict base64 of the HMAC-SHA256 of `data` under
// `key`; the comparison takes the same time wherever the codes differ.
bool verifyHmacSHA256(const QByteArray& key, const QByteArray& data, const QString& macBase64);

// CRYPTO_memcmp; different lengths are unequal (lengths are not secret).
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

// `count` bytes from RAND_bytes; no value when the generator fails.
std::optional<QByteArray> randomBytes(int count);

// The nonce proof of the handshake ("signedNonce"): base64 HMAC-SHA256 of the
// 16 nonce bytes of the QR payload under the derived pairing key. It shows
// that the phone holds both the nonce and the key agreed from the QR payload.
QString signNonce(const QByteArray& nonce, const QByteArray& pairingKey);
bool verifyNonceProof(const QString& signedNonce, const QByteArray& nonce, const QByteArray& pairingKey);

} // namespace qm::PairingCrypto
