// The "AI Service" group against the real keyring of the test's private
// D-Bus session: the credential lands in the keychain item the sync service
// reads, never in the settings file and never back in the field; an http
// address is refused.
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "sync/MacProxyService.h"
#include "views/handles/CheckForUpdatesViewModel.h"
#include "views/handles/StandalonePairingControl.h"
#include "views/settings/AIServiceSettings.h"
#include "views/settings/IntegrationsSettings.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// Works one IntegrationsSettings tab as a user would: it fills fields and clicks buttons, then
// looks behind the widgets, at the settings store and the keychain item, to see what was kept. The
// steps build on one another, from an empty keychain item through a refused and an accepted
// address to a credential saved and then removed, so their order matters.
TEST(AIServiceKeyring, CredentialGoesToTheKeyringOnlyAndHttpIsRefused)
{
    // Both checks are fatal and stand before the delete below, so a run under another home
    // directory stops before it touches a keychain item.
    ASSERT_FALSE(qEnvironmentVariable("QM_TEST_KEYRING_HOME").isEmpty())
        << "run through tests/support/with-keyring.sh (ctest does)";
    ASSERT_EQ(QDir::homePath(), qEnvironmentVariable("QM_TEST_KEYRING_HOME"));
    setKeychainBackend(nullptr); // the Secret Service
    const QString account = QString::fromLatin1(MacProxyService::credentialAccount);
    // An item left by an earlier run would make the first status check see a credential instead of
    // "Not set".
    deleteKeychainItem(account);

    QTemporaryDir dir;
    const QString settingsPath = QDir(dir.path()).filePath(QStringLiteral("settings.ini"));
    AppSettings settings(std::make_unique<QSettings>(settingsPath, QSettings::IniFormat));
    QString error;
    auto container = makeContainer(QDir(dir.path()).filePath(QStringLiteral("QuillmereMac.store")), &error);
    ASSERT_TRUE(container) << qPrintable(error);
    StandalonePairingControl pairing;
    CheckForUpdatesViewModel updates;
    // The services hold plain pointers to the locals above, which are declared before the tab and
    // so are destroyed after it.
    SettingsServices services;
    services.settings = &settings;
    services.pairing = &pairing;
    services.updates = &updates;
    services.context = container->mainContext();
    IntegrationsSettings tab(services);
    EXPECT_EQ(tab.aiCredentialStatus()->text(), QStringLiteral("Not set"));

    tab.aiAddressField()->setText(QStringLiteral("http://ai.example.com"));
    tab.aiAddressSaveButton()->click();
    EXPECT_FALSE(settings.store().contains(QStringLiteral("aiProxyBaseURL")));
    EXPECT_EQ(tab.aiAddressMessage()->text(), QStringLiteral("Only https addresses are accepted."));
    tab.aiAddressField()->setText(QStringLiteral("https://ai.example.com"));
    tab.aiAddressSaveButton()->click();
    EXPECT_EQ(settings.store().value(QStringLiteral("aiProxyBaseURL")).toString(), QStringLiteral("https://ai.example.com"));

    // Random for each run, so a match in the keychain or the file comes from this run.
    const QString secret = QStringLiteral("sk-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    tab.aiCredentialField()->setText(secret);
    tab.aiCredentialSaveButton()->click();
    EXPECT_EQ(tab.aiCredentialField()->text(), QString());
    EXPECT_EQ(tab.aiCredentialStatus()->text(), QStringLiteral("Saved"));
    EXPECT_EQ(readKeychainString(account), std::optional<QString>(secret));

    // QSettings may keep changes in memory for a while; without the sync, the search below could
    // read a file older than the save and prove nothing.
    settings.store().sync();
    QFile file(settingsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(secret.toUtf8()));

    tab.aiCredentialRemoveButton()->click();
    EXPECT_EQ(tab.aiCredentialStatus()->text(), QStringLiteral("Not set"));
    EXPECT_FALSE(readKeychainString(account).has_value());
}

} // namespace
