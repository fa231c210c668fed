// The keychain functions against a real gnome-keyring (CTest runs this
// executable through tests/support/with-keyring.sh) and against the
// in-memory backend that other tests install.
#include "platform/Keychain.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <functional>

using namespace qm;

namespace {

// Runs one set of contract tests over two keychain backends, then checks what needs the Secret
// Service itself, a backend whose saves fail, and a bus that is not there. The keychain functions
// go to whichever backend setKeychainBackend installed last, which is state shared by the whole
// process, so the tests install theirs first and those with a backend of their own put the default
// back. SecretStore and libsecret are called directly where a test must see or plant something
// behind the keychain functions.
const QString service = QString::fromLatin1(keychainService);

QString freshAccount()
{
    // A new UUID for each call keeps tests from meeting items of other tests or of earlier runs.
    return QStringLiteral("com.quillmere.mac.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Refuses to run against anything but the throwaway keyring of the script.
void requireThrowawayKeyring()
{
    const QString keyringHome = qEnvironmentVariable("QM_TEST_KEYRING_HOME");
    ASSERT_FALSE(keyringHome.isEmpty())
        << "run this test through tests/support/with-keyring.sh (ctest does); "
           "it never touches the user's own keyring";
    ASSERT_EQ(QDir::homePath(), keyringHome);
    // Looking up an account that cannot exist tells the two cases apart: notFound means that a
    // service answered, while an unreachable one gives failed.
    const SecretStore::LookupResult probe = SecretStore::lookup(service, freshAccount());
    ASSERT_EQ(probe.status, SecretStore::Status::notFound) << "no Secret Service is reachable";
}

// Items of the service and account in the default collection, found without
// our own schema name, as any other Secret Service client would see them.
int itemsInDefaultCollection(const QString& account)
{
    // The flag makes the search ignore the schema name stored with an item, so "any" is compared
    // with nothing; the null entry ends the attribute list.
    static const SecretSchema anySchema = {
        "any",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    GError* error = nullptr;
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!secretService) {
        g_error_free(error);
        // A failure gives -1, which no caller can mistake for an empty collection's 0.
        return -1;
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(secretService, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                         nullptr, &error);
    int count = -1;
    if (collection) {
        GHashTable* attributes = secret_attributes_build(&anySchema, "service", service.toUtf8().constData(),
                                                         "account", account.toUtf8().constData(), nullptr);
        // Without SECRET_SEARCH_ALL the search returns at most one match, and a duplicate item
        // would go uncounted.
        GList* items = secret_collection_search_sync(collection, &anySchema, attributes, SECRET_SEARCH_ALL,
                                                     nullptr, &error);
        // An empty result is a null list of length 0, so the error is what separates a failed
        // search from one that found nothing.
        if (!error) count = static_cast<int>(g_list_length(items));
        g_list_free_full(items, g_object_unref);
        g_hash_table_unref(attributes);
        g_object_unref(collection);
    }
    if (error) g_error_free(error);
    g_object_unref(secretService);
    return count;
}

struct BackendCase {
    const char* name;
    // A factory instead of a finished backend, so each test starts with a memory backend of its
    // own.
    std::function<std::unique_ptr<KeychainBackend>()> make; // null: the Secret Service
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const BackendCase& backend, std::ostream* out) { *out << backend.name; }

class KeychainContract : public ::testing::TestWithParam<BackendCase> {
protected:
    void SetUp() override
    {
        setKeychainBackend(GetParam().make ? GetParam().make() : nullptr);
        // The memory case needs no keyring, so it skips the guard. A fatal failure here keeps the
        // test body from running.
        if (!GetParam().make) requireThrowawayKeyring();
    }
    void TearDown() override
    {
        // The deletes must come before the reset: they go to the installed backend, and after it
        // the memory case's deletes would reach the Secret Service.
        for (const QString& account : used_) deleteKeychainItem(account);
        setKeychainBackend(nullptr);
    }
    QString account()
    {
        // Noted before it is handed out, so TearDown removes the item even when a fatal assertion
        // ends the test early.
        used_.append(freshAccount());
        return used_.last();
    }

private:
    QStringList used_;
};

TEST_P(KeychainContract, SaveReplacesAndDeleteRemoves)
{
    const QString a = account();
    EXPECT_EQ(readKeychainString(a), std::nullopt);
    EXPECT_TRUE(deleteKeychainItem(a)) << "deleting a missing item succeeds";

    EXPECT_TRUE(saveKeychainString(QStringLiteral("first"), a));
    EXPECT_TRUE(saveKeychainString(QStringLiteral("second"), a));
    EXPECT_EQ(readKeychainString(a), QStringLiteral("second"));

    EXPECT_TRUE(deleteKeychainItem(a));
    EXPECT_EQ(readKeychainString(a), std::nullopt);
    EXPECT_TRUE(deleteKeychainItem(a));
}

TEST_P(KeychainContract, AccountsAreKeptApart)
{
    const QString bond = account();
    const QString other = account();
    ASSERT_TRUE(saveKeychainString(QStringLiteral("bond"), bond));
    ASSERT_TRUE(saveKeychainString(QStringLiteral("other"), other));
    ASSERT_TRUE(deleteKeychainItem(other));
    EXPECT_EQ(readKeychainString(bond), QStringLiteral("bond"));
    EXPECT_EQ(readKeychainString(other), std::nullopt);
}

TEST_P(KeychainContract, TextsComeBackExactly)
{
    // Each text defeats a different shortcut: empty taken for missing, Latin-1 storage, a decoder
    // that drops a leading U+FEFF, a C string that ends at the first NUL, and a small fixed buffer
    // (4096 filler characters plus 25 around them make 4121).
    const QString texts[] = {
        QString(),
        QStringLiteral("Zoë, Montréal — 東京 🚀"),
        QString(QChar(0xFEFF)) + QStringLiteral("starts with a byte-order mark"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"),
        QStringLiteral("{\"sharedSecretBase64\":\"%1\"}").arg(QString(4096, QLatin1Char('A'))),
    };
    for (const QString& text : texts) {
        const QString a = account();
        ASSERT_TRUE(saveKeychainString(text, a)) << text.left(40).toStdString();
        // A null QString equals an empty one but nullopt equals neither, so the first text passes
        // only if its item is found.
        EXPECT_EQ(readKeychainString(a), text) << text.left(40).toStdString();
    }
}

TEST_P(KeychainContract, TextThatIsNotUnicodeIsNotSaved)
{
    const QString a = account();
    // Half of a surrogate pair has no UTF-8 form; a lossy conversion would save a replacement
    // character and report success.
    const QString loneSurrogate = QStringLiteral("broken ") + QChar(0xD800);
    EXPECT_FALSE(saveKeychainString(loneSurrogate, a));
    EXPECT_EQ(readKeychainString(a), std::nullopt);
}

TEST_P(KeychainContract, DeviceIdentifierIsMadeOnceAndKept)
{
    // This account has a fixed name and does not come from account(), so TearDown does not know
    // it; the test clears it here and again at its end.
    ASSERT_TRUE(deleteKeychainItem(QString::fromLatin1(deviceUUIDAccount)));
    const QString made = deviceIdentifier();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(made)
                    .hasMatch())
        << made.toStdString();
    EXPECT_EQ(readKeychainString(QString::fromLatin1(deviceUUIDAccount)), made);
    // A second call that made a new identifier would differ, so equality shows that the stored one
    // was read.
    EXPECT_EQ(deviceIdentifier(), made);

    // An identifier already kept is used as it is.
    ASSERT_TRUE(saveKeychainString(QStringLiteral("KEPT-IDENTIFIER"), QString::fromLatin1(deviceUUIDAccount)));
    // The kept text is not shaped like a UUID, which shows that the stored value is returned
    // without a check of its form.
    EXPECT_EQ(deviceIdentifier(), QStringLiteral("KEPT-IDENTIFIER"));
    deleteKeychainItem(QString::fromLatin1(deviceUUIDAccount));
}

// The last argument names the instances, as in
// Backends/KeychainContract.AccountsAreKeptApart/Memory; GoogleTest allows just letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(Backends, KeychainContract,
                         ::testing::Values(BackendCase{"SecretService", nullptr},
                                           BackendCase{"Memory", [] { return makeMemoryKeychainBackend(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

class SecretServiceKeychain : public ::testing::Test {
protected:
    void SetUp() override
    {
        setKeychainBackend(nullptr);
        requireThrowawayKeyring();
    }
    void TearDown() override
    {
        // Removal goes through SecretStore because it takes a service name, and one test also
        // plants an item under another service.
        SecretStore::remove(service, account_);
        SecretStore::remove(QStringLiteral("com.example.other"), account_);
    }
    const QString account_ = freshAccount();
};

TEST_F(SecretServiceKeychain, OneItemInTheDefaultCollectionUnderServiceAndAccount)
{
    ASSERT_TRUE(saveKeychainString(QStringLiteral("one"), account_));
    ASSERT_TRUE(saveKeychainString(QStringLiteral("two"), account_));
    // Reading back "two" would not reveal a leftover "one" beside it; the count does.
    EXPECT_EQ(itemsInDefaultCollection(account_), 1);
    ASSERT_TRUE(deleteKeychainItem(account_));
    EXPECT_EQ(itemsInDefaultCollection(account_), 0);
}

TEST_F(SecretServiceKeychain, ItemsOfAnotherServiceAreNotSeen)
{
    ASSERT_EQ(SecretStore::store(QStringLiteral("com.example.other"), account_, "foreign", QStringLiteral("x")),
              SecretStore::Status::ok);
    EXPECT_EQ(readKeychainString(account_), std::nullopt);
    // The delete succeeds because nothing of our own service is there, and the lookup after it
    // shows that the other service's item survived.
    EXPECT_TRUE(deleteKeychainItem(account_));
    EXPECT_EQ(SecretStore::lookup(QStringLiteral("com.example.other"), account_).secret, QByteArray("foreign"));
}

TEST_F(SecretServiceKeychain, BytesThatAreNotUtf8ReadAsNothing)
{
    // Planted through SecretStore, since a save through the keychain functions takes a QString.
    // The four are bytes that never occur in UTF-8, a sequence cut short, an encoded surrogate and
    // an overlong form.
    for (const QByteArray& bytes : {QByteArray("\xff\xfe"), QByteArray("caf\xe9"), QByteArray("\xed\xa0\x80"),
                                    QByteArray("\xc0\xaf")}) {
        ASSERT_EQ(SecretStore::store(service, account_, bytes, QStringLiteral("x")), SecretStore::Status::ok);
        EXPECT_EQ(readKeychainString(account_), std::nullopt) << bytes.toHex().toStdString();
    }
}

// Stands for a keychain that holds nothing and accepts nothing, without a failing keyring having
// to be arranged.
class FailingSaves final : public KeychainBackend {
public:
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool save(const QString&, const QString&) override { return false; }
    bool remove(const QString&) override { return true; }
};

TEST(DeviceIdentifier, IsStillUsedWhenItCannotBeSaved)
{
    setKeychainBackend(std::make_unique<FailingSaves>());
    const QString first = deviceIdentifier();
    const QString second = deviceIdentifier();
    setKeychainBackend(nullptr);
    // 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(second.size(), 36);
    EXPECT_NE(first, second) << "nothing was kept, so the next reader makes a new one";
}

// With no Secret Service on the bus every call fails as such: nothing reads,
// nothing saves, and a delete does not claim that no item remains. Runs in a
// child process of this executable, pointed at a bus that does not exist.
TEST(KeychainWithoutSecretService, FailuresAreNotTakenForMissingItems)
{
    // The variable tells the two roles of this test apart. The child must return from this branch,
    // or it would start a child of its own.
    if (qEnvironmentVariableIsSet("QM_KEYCHAIN_UNREACHABLE_CHILD")) {
        setKeychainBackend(nullptr);
        const QString a = freshAccount();
        EXPECT_EQ(readKeychainString(a), std::nullopt);
        EXPECT_FALSE(saveKeychainString(QStringLiteral("secret"), a));
        EXPECT_FALSE(deleteKeychainItem(a));
        // A read gives nullopt both for a missing item and for a failure; the status underneath
        // shows which it was.
        EXPECT_EQ(SecretStore::lookup(service, a).status, SecretStore::Status::failed);
        return;
    }
    // A process keeps its session bus connection once made, so the bad address is given to a new
    // process from its start.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QM_KEYCHAIN_UNREACHABLE_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/quillmere-bus"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter limits the child to this one test, as the others need a working bus.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KeychainWithoutSecretService.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    // The exit code means something only after a normal exit, so a crash is checked for
    // separately.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matches no test can also exit with 0, so the summary line has to show that one
    // test ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
