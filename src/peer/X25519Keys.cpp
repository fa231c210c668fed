/*
 * Holds X25519 keys, with the private key as an OpenSSL object and the public key as raw bytes. A
 * private key is generated or loaded, then given to a shared pointer by wrap(), and publicKey()
 * derives the public half from it on request. Failures come back as no value, except in
 * publicKey(), where they give an empty key.
 */
#include "peer/X25519Keys.h"

#include <openssl/evp.h>

namespace qm {

namespace {

// Copies of a private key share one OpenSSL object, and EVP_PKEY_free runs when the last of them
// goes.
std::shared_ptr<evp_pkey_st> wrap(EVP_PKEY* key)
{
    if (!key)
        return nullptr;
    return std::shared_ptr<evp_pkey_st>(key, EVP_PKEY_free);
}

} // namespace

std::optional<X25519PublicKey> X25519PublicKey::fromRawRepresentation(const QByteArray& raw,
                                                                      PairingCryptoError* error)
{
    // Length is the one thing checked here; error is written only on failure and may be null.
    if (raw.size() != 32) {
        if (error)
            *error = PairingCryptoError::invalidKeySize;
        return std::nullopt;
    }
    return X25519PublicKey(raw);
}

std::optional<X25519PrivateKey> X25519PrivateKey::generate()
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
    if (!ctx)
        return std::nullopt;
    EVP_PKEY* key = nullptr;
    const bool ok = EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &key) == 1;
    // The context is needed only for the generation, so it is freed here on both outcomes, before
    // the result is looked at.
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        EVP_PKEY_free(key);
        return std::nullopt;
    }
    return X25519PrivateKey(wrap(key));
}

std::optional<X25519PrivateKey> X25519PrivateKey::fromRawRepresentation(const QByteArray& raw)
{
    if (raw.size() != 32)
        return std::nullopt;
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(raw.constData()),
                                                 size_t(raw.size()));
    if (!key)
        return std::nullopt;
    return X25519PrivateKey(wrap(key));
}

X25519PublicKey X25519PrivateKey::publicKey() const
{
    QByteArray raw(32, '\0');
    // OpenSSL reads len as the room in the buffer and writes back the length it used.
    size_t len = 32;
    if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &len) != 1 ||
        len != 32)
        raw.clear();
    return X25519PublicKey(raw);
}

} // namespace qm
