// This Mac's device identifier: made and saved on first use, then reused.
#include "platform/Keychain.h"

#include <gtest/gtest.h>

namespace {

// The in-memory keychain, counting what it is asked.
class CountingKeychain : public qm::KeychainBackend {
public:
    struct Counts { int reads = 0, saves = 0; };
    explicit CountingKeychain(Counts* counts) : counts_(counts) {}
    std::optional<QString> read(const QString& account) override
    {
        ++counts_->reads;
        return items_->read(account);
    }
    bool save(const QString& text, const QString& account) override
    {
        ++counts_->saves;
        return items_->save(text, account);
    }
    bool remove(const QString& account) override { return items_->remove(account); }

private:
    // Not owned. The counts live in the fixture because the backend itself is handed over to
    // setKeychainBackend and the test could not reach counters inside it.
    Counts* counts_;
    std::unique_ptr<qm::KeychainBackend> items_ = qm::makeMemoryKeychainBackend();
};

class DeviceIdentifier : public ::testing::Test {
protected:
    void SetUp() override { qm::setKeychainBackend(std::make_unique<CountingKeychain>(&counts_)); }
    // Replaces the counting backend before counts_ goes away with the fixture, so no later
    // keychain call writes through a dangling pointer.
    void TearDown() override { qm::setKeychainBackend(qm::makeMemoryKeychainBackend()); }

    CountingKeychain::Counts counts_;
};

TEST_F(DeviceIdentifier, IsMadeOnceAndThenReused)
{
    const QString id = qm::deviceIdentifier();
    // A UUID as text without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(qm::readKeychainString(QString::fromLatin1(qm::deviceUUIDAccount)), id);
    EXPECT_EQ(counts_.saves, 1);

    EXPECT_EQ(qm::deviceIdentifier(), id);
    // Still 1: the second call found the stored identifier and saved nothing.
    EXPECT_EQ(counts_.saves, 1);
}

} // namespace
