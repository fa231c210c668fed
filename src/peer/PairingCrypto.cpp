/*
 * Derives the pairing key from an X25519 agreement and makes and checks HMAC codes, using OpenSSL.
 * publicKeyFromBase64() prepares the peer's key, deriveSharedSecret() feeds the raw agreement
 * through hkdfSHA256(), and the nonce functions are thin layers over the HMAC ones, with key and
 * data passed in the opposite order. Failures come back as empty or false results, with an error
 * code from the key functions when the caller gives a place for it.
 */
#include "peer/PairingCrypto.h"

#include "peer/SyncJson.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace qm::PairingCrypto {

namespace {

const unsigned char* bytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

} // namespace

std::optional<X25519PublicKey> publicKeyFromBase64(const QString& text, PairingCryptoError* error)
{
    std::optional<QByteArray> raw = SyncJson::fromBase64(text.toUtf8());
    if (!raw) {
        if (error)
            *error = PairingCryptoError::invalidKeyData;
        return std::nullopt;
    }
    return X25519PublicKey::fromRawRepresentation(*raw, error);
}

std::optional<QByteArray> deriveSharedSecret(const X25519PrivateKey& privateKey,
                                             const X25519PublicKey& peerPublicKey, PairingCryptoError* error)
{
    auto fail = [&](PairingCryptoError e) -> std::optional<QByteArray> {
        if (error)
            *error = e;
        return std::nullopt;
    };
    const QByteArray& peerRaw = peerPublicKey.rawRepresentation();
    // A private key without a handle is reported with the same code as a peer key of the wrong
    // length.
    if (!privateKey.handle() || peerRaw.size() != 32)
        return fail(PairingCryptoError::invalidKeySize);
    EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(peerRaw), size_t(peerRaw.size()));
    if (!peer)
        return fail(PairingCryptoError::keyAgreementFailed);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(privateKey.handle(), nullptr);
    QByteArray shared(32, '\0');
    size_t len = size_t(shared.size());
    // The chain stops at the first failing step, and ctx is tested first so that a null context is
    // not used. len goes in as the buffer size and comes back as the bytes written, which must be
    // all 32.
    const bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
                    EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(shared.data()), &len) == 1 && len == 32;
    // EVP_PKEY_CTX_free accepts null, so this also serves the case where no context could be made.
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    if (!ok) {
        OPENSSL_cleanse(shared.data(), size_t(shared.size()));
        return fail(PairingCryptoError::keyAgreementFailed);
    }
    // Dropping the terminator makes the salt 17 bytes, not 18; the phone must use the same bytes
    // or the two keys will differ.
    std::optional<QByteArray> key =
        hkdfSHA256(shared, QByteArray(pairingLabel, sizeof(pairingLabel) - 1), QByteArray(), 32);
    // Wiped before the result is tested, so success and failure both clear the raw agreement.
    OPENSSL_cleanse(shared.data(), size_t(shared.size()));
    if (!key)
        return fail(PairingCryptoError::derivationFailed);
    return key;
}

std::optional<QByteArray> hkdfSHA256(const QByteArray& inputKey, const QByteArray& salt, const QByteArray& info,
                                     int length)
{
    // HKDF can put out at most 255 blocks of its hash, here 255 * 32 = 8160 bytes.
    if (length <= 0 || length > 255 * 32)
        return std::nullopt;
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The context holds its own reference to the algorithm, so kdf can be released at once.
    EVP_KDF_free(kdf);
    if (!ctx)
        return std::nullopt;
    // OpenSSL takes non-const pointers in OSSL_PARAM but does not write through them.
    QByteArray ikm = inputKey, saltCopy = salt, infoCopy = info;
    char digest[] = "SHA256";
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    // data() detaches ikm from the caller's array, so the wipe below clears this private copy and
    // leaves inputKey unchanged.
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), size_t(ikm.size()));
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), size_t(saltCopy.size()));
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoCopy.data(), size_t(infoCopy.size()));
    // OpenSSL is given no count and reads up to this marker; four parameters and the marker fill
    // the five slots.
    params[n] = OSSL_PARAM_construct_end();
    QByteArray out(length, '\0');
    const bool ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), size_t(length), params) == 1;
    EVP_KDF_CTX_free(ctx);
    OPENSSL_cleanse(ikm.data(), size_t(ikm.size()));
    if (!ok)
        return std::nullopt;
    return out;
}

QByteArray hmacSHA256(const QByteArray& key, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t len = 0;
    // A zero-length key is legal HMAC; hand OpenSSL a valid pointer for it.
    static const unsigned char emptyKey[1] = {0};
    const unsigned char* keyBytes = key.isEmpty() ? emptyKey : bytes(key);
    // A null return means failure, and any length but 32 is treated the same way.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, keyBytes, size_t(key.size()), bytes(data),
                   size_t(data.size()), out, sizeof out, &len) ||
        len != 32)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(out), 32);
}

QString hmacSHA256Base64(const QByteArray& key, const QByteArray& data)
{
    return QString::fromLatin1(SyncJson::toBase64(hmacSHA256(key, data)));
}

bool verifyHmacSHA256(const QByteArray& key, const QByteArray& data, const QString& macBase64)
{
    std::optional<QByteArray> given = SyncJson::fromBase64(macBase64.toUtf8());
    if (!given || given->size() != 32)
        return false;
    const QByteArray expected = hmacSHA256(key, data);
    // A failed hmacSHA256() gives an empty array, which must never count as a match.
    return expected.size() == 32 && constantTimeEquals(expected, *given);
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

std::optional<QByteArray> randomBytes(int count)
{
    if (count < 0)
        return std::nullopt;
    QByteArray out(count, '\0');
    // A count of zero gives an empty array without calling the generator.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        return std::nullopt;
    return out;
}

QString signNonce(const QByteArray& nonce, const QByteArray& pairingKey)
{
    return hmacSHA256Base64(pairingKey, nonce);
}

bool verifyNonceProof(const QString& signedNonce, const QByteArray& nonce, const QByteArray& pairingKey)
{
    // An HMAC can be computed with an empty key or over empty data, so a caller that lacks a nonce
    // or key has to be refused before the comparison.
    if (nonce.isEmpty() || pairingKey.isEmpty())
        return false;
    return verifyHmacSHA256(pairingKey, nonce, signedNonce);
}

} // namespace qm::PairingCrypto
