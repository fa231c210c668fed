// This Mac's device identifier: made and saved on first use, then reused.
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

class DeviceIdentifier : public ::testing::Test {
protected:
    void SetUp() override { qm::setKeychainBackend(std::make_unique<CountingKeychain>(&counts_)); }
    void TearDown() override { qm::setKeychainBackend(qm::makeMemoryKeychainBackend()); }

    CountingKeychain::Counts counts_;
};

TEST_F(DeviceIdentifier, IsMadeOnceAndThenReused)
{
    const QString id = qm::deviceIdentifier();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(qm::readKeychainString(QString::fromLatin1(qm::deviceUUIDAccount)), id);
    EXPECT_EQ(counts_.saves, 1);

    EXPECT_EQ(qm::deviceIdentifier(), id);
    EXPECT_EQ(counts_.saves, 1);
}

} // namespace
