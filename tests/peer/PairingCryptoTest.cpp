// Key agreement, key derivation, codes and the nonce proof, against published
// known answers where there are any.
#include "peer/PairingCrypto.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Checks X25519, HKDF and the HMAC nonce proof, using hex() to turn the vectors' text into bytes.
// The HKDF function is pinned by a published vector, and the key agreement test relies on it to
// compute the key it expects. Fresh random keys and small tables cover the rest: both sides
// agreeing, altered inputs and malformed key text.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

} // namespace

TEST(PairingCryptoTest, X25519MatchesTheRfc7748Vectors)
{
    // RFC 7748, section 6.1
    const auto alice = X25519PrivateKey::fromRawRepresentation(
        hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    const auto bob = X25519PrivateKey::fromRawRepresentation(
        hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    ASSERT_TRUE(alice && bob);
    EXPECT_EQ(alice->publicKey().rawRepresentation(),
              hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    EXPECT_EQ(bob->publicKey().rawRepresentation(),
              hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));

    // The raw agreement result for these two key pairs. deriveSharedSecret doesn't return it as it
    // is but runs it through HKDF, with the label as salt, empty info and 32 bytes of output, so
    // the expected key is computed the same way.
    const QByteArray x25519 = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    const auto expected =
        PairingCrypto::hkdfSHA256(x25519, QByteArray(PairingCrypto::pairingLabel), QByteArray(), 32);
    ASSERT_TRUE(expected);
    EXPECT_EQ(PairingCrypto::deriveSharedSecret(*alice, bob->publicKey()), expected);
    EXPECT_EQ(PairingCrypto::deriveSharedSecret(*bob, alice->publicKey()), expected);
}

TEST(PairingCryptoTest, HkdfMatchesTheRfc5869Vector)
{
    // RFC 5869, test case 1
    const auto okm = PairingCrypto::hkdfSHA256(QByteArray(22, '\x0b'), hex("000102030405060708090a0b0c"),
                                               hex("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(okm, hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
}

TEST(PairingCryptoTest, BothSidesOfFreshKeysDeriveTheSameKeyAndOnlyWithTheLabelAsSalt)
{
    const auto mac = X25519PrivateKey::generate();
    const auto phone = X25519PrivateKey::generate();
    ASSERT_TRUE(mac && phone);
    EXPECT_NE(mac->publicKey().rawRepresentation(), phone->publicKey().rawRepresentation());

    const auto macKey = PairingCrypto::deriveSharedSecret(*mac, phone->publicKey());
    const auto phoneKey = PairingCrypto::deriveSharedSecret(*phone, mac->publicKey());
    ASSERT_TRUE(macKey && phoneKey);
    EXPECT_EQ(macKey->size(), 32);
    EXPECT_EQ(*macKey, *phoneKey);

    // what a phone with a slightly different recipe would get: never the same key
    const auto third = X25519PrivateKey::generate();
    EXPECT_NE(PairingCrypto::deriveSharedSecret(*third, mac->publicKey()), macKey);

    // the derivation recipe matters: any other salt or info gives other bytes
    const QByteArray label(PairingCrypto::pairingLabel);
    // A fixed input key, so that only salt and info differ between the calls below.
    const QByteArray ikm(32, '\x42');
    const auto reference = PairingCrypto::hkdfSHA256(ikm, label, QByteArray(), 32);
    struct Variant {
        const char* name;
        QByteArray salt;
        QByteArray info;
    };
    // The last variant moves the same bytes from salt to info. HKDF uses the salt to extract and
    // the info to expand, so the two aren't interchangeable.
    const Variant variants[] = {
        {"other label", QByteArray("quillmere-pair-v2"), QByteArray()},
        {"shared info added", label, QByteArray("x")},
        {"label as info instead of salt", QByteArray(), label},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        EXPECT_NE(PairingCrypto::hkdfSHA256(ikm, v.salt, v.info, 32), reference);
    }
}

TEST(PairingCryptoTest, PublicKeyTextFailures)
{
    const QByteArray key32(32, '\x09');
    struct Case {
        const char* name;
        QString text;
        // nullopt means that the text must decode.
        std::optional<PairingCryptoError> error;
    };
    // 31, 32 and 33 bytes all encode to 44 characters, so the size can be judged only after
    // decoding. A line break or missing padding is refused, not skipped over. Empty text decodes
    // to zero bytes, hence a size error and not a data error.
    const Case cases[] = {
        {"32 bytes", QString::fromLatin1(key32.toBase64()), std::nullopt},
        {"outside the alphabet", QStringLiteral("not*base64*at*all*here*****************AAA="),
         PairingCryptoError::invalidKeyData},
        {"line break", QString::fromLatin1(key32.toBase64()).insert(20, QLatin1Char('\n')),
         PairingCryptoError::invalidKeyData},
        {"unpadded", QString::fromLatin1(key32.toBase64(QByteArray::OmitTrailingEquals)),
         PairingCryptoError::invalidKeyData},
        {"31 bytes", QString::fromLatin1(QByteArray(31, '\x09').toBase64()), PairingCryptoError::invalidKeySize},
        {"33 bytes", QString::fromLatin1(QByteArray(33, '\x09').toBase64()), PairingCryptoError::invalidKeySize},
        {"empty", QString(), PairingCryptoError::invalidKeySize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value no case expects, so a call that fails without setting the error is
        // caught.
        PairingCryptoError error = PairingCryptoError::derivationFailed;
        const auto key = PairingCrypto::publicKeyFromBase64(c.text, &error);
        EXPECT_EQ(key.has_value(), !c.error.has_value());
        if (c.error) {
            EXPECT_EQ(error, *c.error);
        }
    }
    EXPECT_EQ(description(PairingCryptoError::invalidKeyData),
              QStringLiteral("Invalid key data — could not decode base64 public key"));
}

TEST(PairingCryptoTest, LowOrderPeerKeyFailsTheAgreement)
{
    const auto mac = X25519PrivateKey::generate();
    ASSERT_TRUE(mac);
    const auto zero = X25519PublicKey::fromRawRepresentation(QByteArray(32, '\0'));
    // The size is right, so the key is accepted here; the refusal comes only from the agreement.
    ASSERT_TRUE(zero);
    PairingCryptoError error = PairingCryptoError::derivationFailed;
    EXPECT_FALSE(PairingCrypto::deriveSharedSecret(*mac, *zero, &error));
    EXPECT_EQ(error, PairingCryptoError::keyAgreementFailed);
}

TEST(PairingCryptoTest, NonceProofNeedsTheNonceAndTheKey)
{
    const QByteArray nonce = *PairingCrypto::randomBytes(16);
    const QByteArray key = *PairingCrypto::randomBytes(32);
    const QString proof = PairingCrypto::signNonce(nonce, key);
    // The 32 bytes of an HMAC-SHA256 code make 44 base64 characters.
    EXPECT_EQ(proof.size(), 44);
    // The two functions take nonce and key in opposite order, and as both are QByteArray the
    // compiler wouldn't notice a swap.
    EXPECT_EQ(proof, PairingCrypto::hmacSHA256Base64(key, nonce));

    QString flipped = proof;
    // Picks a letter that surely differs. The fourth character carries the low six bits of the
    // third byte, so the decoded code really changes; just before the padding some bits are
    // unused.
    flipped[3] = flipped[3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    struct Case {
        const char* name;
        QString proof;
        QByteArray nonce;
        QByteArray key;
        bool valid;
    };
    // Each row after the first spoils exactly one of proof, nonce and key, so a false result has a
    // single cause.
    const Case cases[] = {
        {"matching", proof, nonce, key, true},
        {"earlier nonce", proof, *PairingCrypto::randomBytes(16), key, false},
        {"other key", proof, nonce, *PairingCrypto::randomBytes(32), false},
        {"one character changed", flipped, nonce, key, false},
        {"raw nonce instead of a code", QString::fromLatin1(nonce.toBase64()), nonce, key, false},
        {"not base64", QStringLiteral("%%%%"), nonce, key, false},
        {"empty proof", QString(), nonce, key, false},
        {"no nonce held", proof, QByteArray(), key, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PairingCrypto::verifyNonceProof(c.proof, c.nonce, c.key), c.valid);
    }
}

TEST(PairingCryptoTest, RandomBytesAreFreshAndConstantTimeCompareHandlesLengths)
{
    const auto a = PairingCrypto::randomBytes(16), b = PairingCrypto::randomBytes(16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 16);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(PairingCrypto::constantTimeEquals(*a, *a));
    // A shared prefix isn't enough: 16 bytes against their own first 15 give false. Two empty
    // arrays, though, count as equal.
    EXPECT_FALSE(PairingCrypto::constantTimeEquals(*a, a->left(15)));
    EXPECT_FALSE(PairingCrypto::constantTimeEquals(*a, *b));
    EXPECT_TRUE(PairingCrypto::constantTimeEquals(QByteArray(), QByteArray()));
}
