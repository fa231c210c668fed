// The bonded-peer proof of the peer link. A peer that claims the bonded
// phone's name must show it holds the bond's key: the host sends fresh random
// bytes, the peer answers with an HMAC-SHA256 over both sides' random bytes
// and the digest of the host's TLS certificate as the peer saw it, and adds
// random bytes of its own that the host answers the same way. Binding the
// certificate digest keeps a relay in the middle from passing proofs through.
#pragma once

#include <QByteArray>

namespace qm::LinkProof {

inline constexpr int challengeSize = 32;
inline constexpr int proofSize = 32;

QByteArray randomChallenge();

QByteArray peerProof(const QByteArray& key, const QByteArray& hostChallenge,
                     const QByteArray& peerChallenge, const QByteArray& certificateDigest);
QByteArray hostProof(const QByteArray& key, const QByteArray& hostChallenge,
                     const QByteArray& peerChallenge, const QByteArray& certificateDigest);

// Compares in time that depends only on the lengths.
bool equalConstantTime(const QByteArray& a, const QByteArray& b);

} // namespace qm::LinkProof
