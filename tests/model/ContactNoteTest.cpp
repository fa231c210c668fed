// The author of a new note: given, or taken from the display-name setting
// and this Mac's device identifier.
#include "model/ContactNote.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

// An in-memory keychain that counts what it is asked.
class CountingKeychain : public qm::KeychainBackend {
public:
    struct Counts { int reads = 0, saves = 0; };
    explicit CountingKeychain(Counts* counts) : counts_(counts) {}
    std::optional<QString> read(const QString& account) override
    {
        ++counts_->reads;
        return items_.contains(account) ? std::optional<QString>(items_.value(account)) : std::nullopt;
    }
    bool save(const QString& text, const QString& account) override
    {
        ++counts_->saves;
        items_.insert(account, text);
        return true;
    }
    bool remove(const QString& account) override
    {
        items_.remove(account);
        return true;
    }

private:
    Counts* counts_;
    QHash<QString, QString> items_;
};

class ContactNoteAuthor : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedName_ = qm::AppSettings::shared().displayName();
        qm::setKeychainBackend(std::make_unique<CountingKeychain>(&counts_));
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

    CountingKeychain::Counts counts_;
    QString savedName_;
};

TEST_F(ContactNoteAuthor, NameIsGivenOrTakenFromANonEmptySetting)
{
    struct Case {
        const char* name;
        std::optional<QString> given;
        QString setting;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { "absent, setting set", std::nullopt, "Lena Voss", QStringLiteral("Lena Voss") },
        { "absent, setting empty", std::nullopt, "", std::nullopt },
        { "empty text given", QString(""), "Lena Voss", QString("") },
        { "name given", QString("Ann"), "Lena Voss", QString("Ann") },
    };
    for (const Case& c : cases) {
        qm::AppSettings::shared().setDisplayName(c.setting);
        EXPECT_EQ(note(c.given, QStringLiteral("D"))->createdByName(), c.expected) << c.name;
    }
    // Decided when the note is made: a later change of the setting does not reach it.
    qm::AppSettings::shared().setDisplayName(QStringLiteral("Lena Voss"));
    const auto made = note(std::nullopt, QStringLiteral("D"));
    qm::AppSettings::shared().setDisplayName(QStringLiteral("Someone Else"));
    EXPECT_EQ(made->createdByName(), QStringLiteral("Lena Voss"));
}

TEST_F(ContactNoteAuthor, DeviceIsMadeOnceAndThenReused)
{
    const auto first = note(std::nullopt, std::nullopt);
    const std::optional<QString> id = first->createdByDeviceID();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 36);
    EXPECT_EQ(*id, id->toUpper());
    EXPECT_EQ(qm::readKeychainString(QString::fromLatin1(qm::deviceUUIDAccount)), id);
    EXPECT_EQ(counts_.saves, 1);

    EXPECT_EQ(note(std::nullopt, std::nullopt)->createdByDeviceID(), id);
    EXPECT_EQ(counts_.saves, 1);
}

TEST_F(ContactNoteAuthor, AGivenDeviceLeavesTheKeychainAlone)
{
    EXPECT_EQ(note(std::nullopt, QStringLiteral("PHONE-1"))->createdByDeviceID(), QStringLiteral("PHONE-1"));
    EXPECT_EQ(counts_.reads, 0);
    EXPECT_EQ(counts_.saves, 0);
}

} // namespace
