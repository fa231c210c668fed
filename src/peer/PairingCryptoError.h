// Failures of the pairing key agreement, each with its readable description.
#pragma once

#include <QString>

namespace qm {

enum class PairingCryptoError {
    invalidKeyData,     // the public key text is not base64
    invalidKeySize,     // the decoded key is not 32 bytes
    keyAgreementFailed, // X25519 refused the key (e.g. a low-order point)
    derivationFailed,   // HKDF could not run
};

QString description(PairingCryptoError error);

} // namespace qm
