// The TLS key and self-signed certificate of one advertiser start. Made fresh
// in memory at every start and never stored: TLS only encrypts the link, who
// the peer is comes from the pairing key.
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

namespace qm {

struct TlsIdentity {
    QSslKey privateKey;
    QSslCertificate certificate;
    QByteArray certificateDigest; // SHA-256 of the certificate's DER form

    // An EC P-256 key with a self-signed certificate, or no value with the
    // reason in `error`.
    static std::optional<TlsIdentity> generate(QString* error = nullptr);
};

} // namespace qm
