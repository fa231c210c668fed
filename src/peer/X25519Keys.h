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
    const QByteArray& rawRepresentation() const { return raw_; }

private:
    friend class X25519PrivateKey;
    explicit X25519PublicKey(QByteArray raw) : raw_(std::move(raw)) {}
    QByteArray raw_;
};

class X25519PrivateKey {
public:
    // A new key from the system's secure random generator; no value when the
    // generator fails.
    static std::optional<X25519PrivateKey> generate();
    // For tests and known answers: a key from its raw 32-byte form.
    static std::optional<X25519PrivateKey> fromRawRepresentation(const QByteArray& raw);

    X25519PublicKey publicKey() const;
    evp_pkey_st* handle() const { return key_.get(); }

private:
    explicit X25519PrivateKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
    std::shared_ptr<evp_pkey_st> key_;
};

} // namespace qm
