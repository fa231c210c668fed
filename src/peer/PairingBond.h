// The lasting record of the one paired phone: its device identifier (its name
// on the peer link), its display name, the 32-byte pairing key and when pairing
// happened. At most one exists, kept in the keychain item
// "com.quillmere.mac.bond"; never logged.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace qm {

struct PairingBond {
    QString peerDeviceUUID;
    QString peerDisplayName;
    QString sharedSecretBase64;
    QDateTime pairedAt;

    // Stores this bond, replacing any stored one. False (and logged) when it
    // cannot be encoded or the keychain refuses.
    bool save() const;
    // The stored bond, or no value when none is stored or it cannot be read.
    // Writes no log line.
    static std::optional<PairingBond> load();
    // Removes the stored bond; a missing item counts as removed.
    static bool remove();

    // The pairing key: sharedSecretBase64 decoded as strict standard base64.
    std::optional<QByteArray> sharedSecret() const;

    // The stored text: compact JSON with the four members in declaration
    // order, pairedAt as seconds (with fraction) since 2001-01-01T00:00:00Z.
    QByteArray toStoredJson() const;
    static std::optional<PairingBond> fromStoredJson(const QByteArray& json);
};

} // namespace qm
