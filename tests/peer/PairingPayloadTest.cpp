// The QR payload: what the phone reads from it, and that every payload is a
// new pairing attempt.
#include "peer/PairingCrypto.h"
#include "peer/PairingPayload.h"
#include "peer/SyncJson.h"

#include <QSysInfo>

#include <gtest/gtest.h>

using namespace qm;

// Checks PairingPayload by round trip: generate() yields an attempt with the payload, its QR text,
// the raw nonce and the private key, and fromQRText() turns the text back into the payload's
// fields. The proof test then plays both ends, deriving the secret from the scanned key and
// signing the scanned nonce, to show that an answer fits just the attempt it was made for. The
// remaining tests pin the display name fallback and the texts that must be refused with an error
// message.
TEST(PairingPayloadTest, QrTextIsBase64OfCompactJsonWithTheFiveMembers)
{
    const auto attempt = PairingPayload::generate(QStringLiteral("Ada's Mac/Studio"),
                                                  QStringLiteral("0E2AC7C6-3DF0-4C3F-9A43-3F1D4CC5F3B1"));
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->qrText, attempt->payload.qrText());
    EXPECT_FALSE(attempt->qrText.contains(QLatin1Char('\n')));

    const auto json = SyncJson::fromBase64(attempt->qrText.toLatin1());
    ASSERT_TRUE(json);
    // Compared as text rather than parsed, so member order, missing spaces and slash escaping are
    // fixed too: Mac/Studio has to appear as Mac\/Studio.
    EXPECT_TRUE(json->startsWith(R"({"deviceUUID":"0E2AC7C6-3DF0-4C3F-9A43-3F1D4CC5F3B1","displayName":"Ada's Mac\/Studio","publicKey":")"))
        << json->toStdString();
    EXPECT_TRUE(json->endsWith(",\"version\":1}")) << "version is the integer 1";

    QString error;
    const auto read = PairingPayload::fromQRText(attempt->qrText, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->displayName, QStringLiteral("Ada's Mac/Studio"));
    EXPECT_EQ(read->version, 1);
    EXPECT_EQ(SyncJson::fromBase64(read->publicKey.toLatin1())->size(), 32);
    // 32 bytes take 44 base64 characters, padding included: ten groups of three bytes give 40, the
    // last two bytes give one more group of four.
    EXPECT_EQ(read->publicKey.size(), 44);
    EXPECT_EQ(SyncJson::fromBase64(read->nonce.toLatin1()), attempt->nonce);
    EXPECT_EQ(attempt->nonce.size(), 16);
    EXPECT_EQ(read->publicKey.toLatin1(), attempt->privateKey.publicKey().rawRepresentation().toBase64());
}

TEST(PairingPayloadTest, OnlyAnAnswerToTheLatestPayloadProvesItself)
{
    const auto first = PairingPayload::generate(QStringLiteral("Mac"), QStringLiteral("ID"));
    const auto second = PairingPayload::generate(QStringLiteral("Mac"), QStringLiteral("ID"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->payload.publicKey, second->payload.publicKey);
    // Both attempts use the same name and ID, so the key and nonce have to be fresh in each call.
    EXPECT_NE(first->nonce, second->nonce);

    // the phone scanned the first code
    const auto phone = X25519PrivateKey::generate();
    const auto scanned = PairingPayload::fromQRText(first->qrText);
    ASSERT_TRUE(phone && scanned);
    const auto phoneKey = PairingCrypto::deriveSharedSecret(
        *phone, *PairingCrypto::publicKeyFromBase64(scanned->publicKey));
    const QString proof =
        PairingCrypto::signNonce(*SyncJson::fromBase64(scanned->nonce.toLatin1()), *phoneKey);

    // the Mac checks against whichever payload it holds
    for (const auto* held : {&*first, &*second}) {
        const auto macKey = PairingCrypto::deriveSharedSecret(held->privateKey, phone->publicKey());
        ASSERT_TRUE(macKey);
        const bool proves = PairingCrypto::verifyNonceProof(proof, held->nonce, *macKey);
        EXPECT_EQ(proves, held == &*first);
        EXPECT_EQ(*macKey == *phoneKey, held == &*first);
    }
}

TEST(PairingPayloadTest, DisplayNameFallsBackToHostThenMac)
{
    EXPECT_EQ(PairingPayload::macDisplayName(QStringLiteral("Studio")), QStringLiteral("Studio"));
    EXPECT_EQ(PairingPayload::macDisplayName(QStringLiteral("  ")), QStringLiteral("  ")) << "blanks are a name";
    const QString host = QSysInfo::machineHostName();
    // The machine running the test may or may not have a host name, so the expected value is
    // worked out the same way.
    EXPECT_EQ(PairingPayload::macDisplayName(QString()), host.isEmpty() ? QStringLiteral("Mac") : host);
}

TEST(PairingPayloadTest, UnreadableQrTextsFail)
{
    const QByteArray missingNonce = R"({"deviceUUID":"A","displayName":"B","publicKey":"C","version":1})";
    const QByteArray fractionalVersion =
        R"({"deviceUUID":"A","displayName":"B","publicKey":"C","nonce":"D","version":1.5})";
    // Each text fails at a different stage: the base64, a JSON array instead of an object, an
    // absent member, and a version that is a number but not an integer.
    for (const QString& text : {QStringLiteral("not base64!"), QString::fromLatin1(QByteArray("[1]").toBase64()),
                                QString::fromLatin1(missingNonce.toBase64()),
                                QString::fromLatin1(fractionalVersion.toBase64())}) {
        SCOPED_TRACE(text.toStdString());
        QString error;
        EXPECT_FALSE(PairingPayload::fromQRText(text, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}
