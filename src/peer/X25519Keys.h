// Curve25519 key-agreement keys (X25519, RFC 7748) in their raw 32-byte forms.
// The private key stays inside OpenSSL and is never written anywhere.
#pragma once

#include "peer/PairingCryptoError.h"

#include <QByteArray>

#include <memory>
#include <optional>

struct evp_pkey_st;

namespace qm {

class X25519PublicKey {
public:
    // The raw 32-byte form; any other length fails with invalidKeySize.
    static std::optional<X25519PublicKey> fromRawRepresentation(const QByteArray& raw,
                                                                PairingCryptoError* error = nullptr);
    const QByteArray& rawRepresentation() const { return m_raw; }

private:
    friend class X25519PrivateKey;
    explicit X25519PublicKey(QByteArray raw) : m_raw(std::move(raw)) {}
    QByteArray m_raw;
};

class X25519PrivateKey {
public:
    // A new key from the system's secure random generator; no value when the
    // generator fails.
    static std::optional<X25519PrivateKey> generate();
    // For tests and known answers: a key from its raw 32-byte form.
    static std::optional<X25519PrivateKey> fromRawRepresentation(const QByteArray& raw);

    X25519PublicKey publicKey() const;
    evp_pkey_st* handle() const { return m_key.get(); }

private:
    explicit X25519PrivateKey(std::shared_ptr<evp_pkey_st> key) : m_key(std::move(key)) {}
    std::shared_ptr<evp_pkey_st> m_key;
};

} // namespace qm
