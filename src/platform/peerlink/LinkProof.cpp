/*
 * Makes the random challenges, computes the proofs of both sides and compares them. The two proofs
 * come from one helper and differ only in the label that starts the message, so one side's proof
 * cannot be sent back as the other's. A failure in OpenSSL is thrown, so no caller goes on with
 * unset bytes.
 */
#include "platform/peerlink/LinkProof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace qm::LinkProof {

namespace {

QByteArray proof(const char* label, const QByteArray& key, const QByteArray& hostChallenge,
                 const QByteArray& peerChallenge, const QByteArray& certificateDigest)
{
    QByteArray message(label);
    // Both ends must join the parts in this same order, or their proofs differ.
    message.append(hostChallenge).append(peerChallenge).append(certificateDigest);
    // Room for the longest digest OpenSSL has; the length HMAC reports, 32 for SHA-256, cuts it
    // down below.
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()),
              reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()),
              reinterpret_cast<unsigned char*>(out.data()), &length))
        throw std::runtime_error("HMAC-SHA256 failed");
    out.resize(length);
    return out;
}

} // namespace

QByteArray randomChallenge()
{
    QByteArray bytes(challengeSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), challengeSize) != 1)
        throw std::runtime_error("random generator failed");
    return bytes;
}

QByteArray peerProof(const QByteArray& key, const QByteArray& hostChallenge,
                     const QByteArray& peerChallenge, const QByteArray& certificateDigest)
{
    return proof("quillmere-link peer proof v1", key, hostChallenge, peerChallenge, certificateDigest);
}

QByteArray hostProof(const QByteArray& key, const QByteArray& hostChallenge,
                     const QByteArray& peerChallenge, const QByteArray& certificateDigest)
{
    return proof("quillmere-link host proof v1", key, hostChallenge, peerChallenge, certificateDigest);
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b)
{
    // CRYPTO_memcmp reads the same number of bytes from both, so unequal sizes end here.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace qm::LinkProof
