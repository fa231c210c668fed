/*
 * Makes a P-256 key and a certificate signed with that same key in OpenSSL, then carries both over
 * to Qt as PEM text through memory BIOs. Each step needs the one before it, and the first failure
 * detected ends generate() with no value. The smart pointers free the OpenSSL objects on every
 * return path.
 */
#include "platform/peerlink/TlsIdentity.h"

#include <QCryptographicHash>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>

namespace qm {

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// The QByteArray copies the bytes, so the result outlives the BIO, which still owns its buffer.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(length));
}

} // namespace

std::optional<TlsIdentity> TlsIdentity::generate(QString* error)
{
    // Writes to error only on failure; a caller may pass null.
    auto fail = [error](const char* what) -> std::optional<TlsIdentity> {
        if (error)
            *error = QString::fromLatin1(what);
        return std::nullopt;
    };

    PKeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        return fail("could not make a TLS key");

    X509Ptr cert(X509_new());
    if (!cert)
        return fail("could not make a TLS certificate");
    // The field counts from zero: 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return fail("random generator failed");
    // For example 0x9c becomes 0x1c, so the DER form needs no leading zero byte.
    serial[0] &= 0x7f; // a positive serial number
    BIGNUM* serialNumber = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(serialNumber, X509_get_serialNumber(cert.get()));
    BN_free(serialNumber);
    // Valid from an hour ago, so a peer whose clock runs slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60l * 60 * 24 * 365);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Quillmere peer link"), -1, -1, 0);
    // Copies the subject, so its entry must be added first; signing comes last because the
    // signature covers these fields.
    X509_set_issuer_name(cert.get(), name);
    // Success returns the signature's length, not 1.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return fail("could not sign the TLS certificate");

    BioPtr keyBio(BIO_new(BIO_s_mem()));
    BioPtr certBio(BIO_new(BIO_s_mem()));
    if (!keyBio || !certBio
        || PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_X509(certBio.get(), cert.get()) != 1)
        return fail("could not export the TLS identity");

    TlsIdentity identity;
    identity.privateKey = QSslKey(bioBytes(keyBio.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    identity.certificate = QSslCertificate(bioBytes(certBio.get()), QSsl::Pem);
    // Qt reports unreadable PEM as a null object.
    if (identity.privateKey.isNull() || identity.certificate.isNull())
        return fail("could not load the TLS identity");
    // Gives 32 raw bytes, not hex text.
    identity.certificateDigest =
        QCryptographicHash::hash(identity.certificate.toDer(), QCryptographicHash::Sha256);
    return identity;
}

} // namespace qm
