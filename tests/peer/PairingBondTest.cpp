// The bond in the keychain: its stored form, what reads as "no bond", and that
// the key never reaches the log.
#include "peer/PairingBond.h"
#include "LogRecorder.h"
#include "platform/Keychain.h"

#include <gtest/gtest.h>

using namespace qm;
using qm::test::LogRecorder;

namespace {

// Saves, loads and removes pairing bonds and checks the results, the stored text and the log
// lines. The fixture gives each test an empty memory backend, and RefusingKeychain takes its place
// where the keychain has to fail. The log is compared as a whole list, so a LogRecorder is created
// only after any setup whose messages shouldn't count.
class RefusingKeychain : public KeychainBackend {
public:
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool save(const QString&, const QString&) override { return false; }
    bool remove(const QString&) override { return false; }
};

class PairingBondTest : public ::testing::Test {
protected:
    void SetUp() override { setKeychainBackend(makeMemoryKeychainBackend()); }
    // Puts a working backend back after a test that installed the refusing one, so that later
    // tests don't inherit it.
    void TearDown() override { setKeychainBackend(makeMemoryKeychainBackend()); }

    static PairingBond bond(const QString& name)
    {
        PairingBond b;
        b.peerDeviceUUID = QStringLiteral("PHONE-") + name;
        b.peerDisplayName = name;
        // Three 0xfb bytes encode as "+/v7". Ten such groups, then "+/s=" for the last two bytes,
        // make 44 characters.
        b.sharedSecretBase64 = QString::fromLatin1(QByteArray(32, '\xfb').toBase64()); // has "+" and "/"
        // The odd 123 ms show whether a saved date keeps its milliseconds.
        b.pairedAt = QDateTime::fromMSecsSinceEpoch(1740821400123, Qt::UTC);
        return b;
    }
};

} // namespace

TEST_F(PairingBondTest, SaveThenLoadGivesBackAllFourValuesAndLogsNoSecret)
{
    LogRecorder log;
    const PairingBond saved = bond(QStringLiteral("Ada's iPhone"));
    EXPECT_TRUE(saved.save());
    const std::optional<PairingBond> loaded = PairingBond::load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->peerDeviceUUID, saved.peerDeviceUUID);
    EXPECT_EQ(loaded->peerDisplayName, saved.peerDisplayName);
    EXPECT_EQ(loaded->sharedSecretBase64, saved.sharedSecretBase64);
    EXPECT_EQ(loaded->pairedAt, saved.pairedAt);
    EXPECT_EQ(loaded->sharedSecret(), QByteArray(32, '\xfb'));

    // Comparing the whole list also proves that load() logged nothing.
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("PairingBond saved — peer: Ada's iPhone")});
    EXPECT_EQ(log.lines().front().category, QStringLiteral("com.quillmere.mac.pairing"));
    EXPECT_FALSE(log.mentions(saved.sharedSecretBase64));
}

TEST_F(PairingBondTest, StoredTextIsCompactJsonWithTheFourMembersInOrder)
{
    PairingBond b = bond(QStringLiteral("Ada"));
    // The date is stored as seconds since that day, which is 978307200000 ms in Unix time, so the
    // extra 1500 ms must come out as 1.5.
    b.pairedAt = QDateTime::fromMSecsSinceEpoch(978307200000 + 1500, Qt::UTC); // 1.5 s after 2001-01-01
    ASSERT_TRUE(b.save());
    const std::optional<QString> stored = readKeychainString(QString::fromLatin1(bondAccount));
    ASSERT_TRUE(stored);
    // Each "/" of the key is stored as "\/", and pairedAt comes last, so the order is not
    // alphabetical.
    EXPECT_EQ(*stored, QStringLiteral(R"({"peerDeviceUUID":"PHONE-Ada","peerDisplayName":"Ada",)"
                                      R"("sharedSecretBase64":"+\/v7+\/v7+\/v7+\/v7+\/v7+\/v7+\/v7+\/v7+\/v7+\/v7+\/s=",)"
                                      R"("pairedAt":1.5})"));
}

TEST_F(PairingBondTest, UnreadableStoredItemsReadAsNoBondWithoutALogLine)
{
    struct Case {
        const char* name;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt},
        {"not JSON", QStringLiteral("peer=Ada")},
        {"no key", QStringLiteral(R"({"peerDeviceUUID":"P","peerDisplayName":"A","pairedAt":1})")},
        {"date as text", QStringLiteral(R"({"peerDeviceUUID":"P","peerDisplayName":"A","sharedSecretBase64":"AA==",)"
                                        R"("pairedAt":"2025-01-01T00:00:00Z"})")},
        {"name as number", QStringLiteral(R"({"peerDeviceUUID":"P","peerDisplayName":7,"sharedSecretBase64":"AA==",)"
                                          R"("pairedAt":1})")},
        {"array", QStringLiteral("[]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case stored, so a case with nullopt starts with no item
        // wherever it stands in the table.
        deleteKeychainItem(QString::fromLatin1(bondAccount));
        if (c.stored)
            saveKeychainString(*c.stored, QString::fromLatin1(bondAccount));
        LogRecorder log;
        EXPECT_FALSE(PairingBond::load());
        EXPECT_TRUE(log.lines().isEmpty());
    }
    // members beyond the four are ignored
    saveKeychainString(QStringLiteral(R"({"peerDeviceUUID":"P","peerDisplayName":"A","sharedSecretBase64":"AA==",)"
                                      R"("pairedAt":-5,"extra":[1]})"),
                       QString::fromLatin1(bondAccount));
    // A negative date is valid too: -5 is five seconds before 2001.
    EXPECT_TRUE(PairingBond::load());
}

TEST_F(PairingBondTest, SecondSaveReplacesAndRemoveForgets)
{
    ASSERT_TRUE(bond(QStringLiteral("First")).save());
    ASSERT_TRUE(bond(QStringLiteral("Second")).save());
    EXPECT_EQ(PairingBond::load()->peerDisplayName, QStringLiteral("Second"));

    LogRecorder log;
    EXPECT_TRUE(PairingBond::remove());
    EXPECT_FALSE(PairingBond::load());
    EXPECT_TRUE(PairingBond::remove()) << "removing a missing bond succeeds";
    // A successful remove logs whether or not a bond was there, hence two equal lines; the load
    // between them adds none.
    EXPECT_EQ(log.texts(), QStringList(2, QStringLiteral("PairingBond deleted — pairing forgotten")));
}

TEST_F(PairingBondTest, KeychainRefusalIsReportedAndLogged)
{
    setKeychainBackend(std::make_unique<RefusingKeychain>());
    LogRecorder log;
    EXPECT_FALSE(bond(QStringLiteral("Ada")).save());
    EXPECT_FALSE(PairingBond::remove());
    // Only the refused save logs; the refused remove shows just in its return value.
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("Failed to save PairingBond to Keychain")});
    EXPECT_EQ(log.lines().front().type, QtCriticalMsg);

    // Without a valid date save() fails while encoding. The different message tells this from a
    // keychain refusal, which the backend still in place would also give.
    PairingBond undated = bond(QStringLiteral("Ada"));
    undated.pairedAt = QDateTime();
    log.clear();
    EXPECT_FALSE(undated.save());
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("Failed to encode PairingBond for Keychain save")});
}

TEST_F(PairingBondTest, KeyTextThatIsNotBase64GivesNoKey)
{
    PairingBond b = bond(QStringLiteral("Ada"));
    // The space is outside the base64 alphabet. Qt's default decoding skips such characters, so a
    // strict decode is needed to get no key instead of wrong bytes.
    b.sharedSecretBase64 = QStringLiteral("not base64");
    EXPECT_FALSE(b.sharedSecret());
}
