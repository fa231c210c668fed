/*
 * Maps each pairing failure to a fixed text, which PairingService appends to "Handshake failed: ".
 */
#include "peer/PairingCryptoError.h"

namespace qm {

QString description(PairingCryptoError error)
{
    switch (error) {
    case PairingCryptoError::invalidKeyData:
        return QStringLiteral("Invalid key data — could not decode base64 public key");
    case PairingCryptoError::invalidKeySize:
        return QStringLiteral("Invalid key size — a public key must be 32 bytes");
    case PairingCryptoError::keyAgreementFailed:
        return QStringLiteral("Key agreement failed");
    case PairingCryptoError::derivationFailed:
        return QStringLiteral("Key derivation failed");
    }
    // Reached only by a value outside the enumeration; having no default case lets compilers warn
    // about an unhandled enumerator.
    return QString();
}

} // namespace qm
