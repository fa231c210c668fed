// A new note keeps the author it is given, and asks neither the settings nor
// the keychain for one.
#include "model/ContactNote.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"

#include <gtest/gtest.h>

using qm::ContactNote;

namespace {

// Builds notes through the long ContactNote constructor and checks that the author name and
// device, its last two arguments, read back exactly as passed, absent ones included. The fixture
// makes any fallback visible: a display name stands in the shared settings, and the keychain is a
// fresh one in memory that should still hold no device identifier at the end. Both are shared by
// the whole process, so TearDown restores the name and swaps in another fresh keychain.
class ContactNoteAuthor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before the next line overwrites it, or TearDown would have nothing to restore.
        savedName_ = qm::AppSettings::shared().displayName();
        qm::AppSettings::shared().setDisplayName(QStringLiteral("Lena Voss"));
        qm::setKeychainBackend(qm::makeMemoryKeychainBackend());
    }
    void TearDown() override
    {
        qm::AppSettings::shared().setDisplayName(savedName_);
        qm::setKeychainBackend(qm::makeMemoryKeychainBackend());
    }

    static std::unique_ptr<ContactNote> note(const std::optional<QString>& name, const std::optional<QString>& device)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return std::make_unique<ContactNote>(QUuid::createUuid(), QUuid::createUuid(), nullptr, now, now,
                                             ContactNote::NoteType::text, QStringLiteral("text"), std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                                             std::nullopt, std::nullopt, false, std::nullopt, std::nullopt,
                                             std::nullopt, name, device);
    }

    QString savedName_;
};

TEST_F(ContactNoteAuthor, IsKeptAsGiven)
{
    struct Case {
        const char* name;
        std::optional<QString> givenName;
        std::optional<QString> givenDevice;
    };
    // An empty name is not the same as none: QString("") makes an optional that holds a value, so
    // it differs from std::nullopt in the comparison below.
    const Case cases[] = {
        { "nothing given", std::nullopt, std::nullopt },
        { "empty name given", QString(""), QStringLiteral("D") },
        { "name given", QString("Ann"), std::nullopt },
        { "device given", std::nullopt, QStringLiteral("PHONE-1") },
    };
    for (const Case& c : cases) {
        const auto made = note(c.givenName, c.givenDevice);
        EXPECT_EQ(made->createdByName(), c.givenName) << c.name;
        EXPECT_EQ(made->createdByDeviceID(), c.givenDevice) << c.name;
    }
    // No device identifier was made for any of them.
    EXPECT_EQ(qm::readKeychainString(QString::fromLatin1(qm::deviceUUIDAccount)), std::nullopt);
}

} // namespace
