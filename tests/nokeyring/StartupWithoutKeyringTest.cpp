// The application starting where the keychain cannot be reached: CTest runs
// this executable in a private D-Bus session without any Secret Service
// (tests/support/without-keyring.sh). With no Secret Service at all, and with
// one that takes every call and never answers, the application object is
// made, its window shows, the MCP server answers, and the pairing state says
// why pairing is unavailable. A keyring that appears later makes pairing
// available again.
#include "McpTestSupport.h"

#include "app/MainWindow.h"
#include "app/McpServerSupervisor.h"
#include "app/QuillmereMacApp.h"
#include "mcp/MCPServer.h"
#include "support/LoopbackMcpServer.h"
#include "model/Schema.h"
#include "peer/PairingService.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/SecretStore.h"
#include "platform/peerlink/PeerAdvertiser.h"
#include "sync/SyncService.h"
#include "views/handles/PairingServiceControl.h"
#include "views/handles/SyncServiceControl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

constexpr std::chrono::milliseconds keychainTimeout{1500};


// Owns org.freedesktop.secrets on its own bus connection and swallows every
// call made to it: a Secret Service that never answers.
class SilentSecretService {
public:
    SilentSecretService()
    {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address) {
            connection_ = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                     | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        if (!connection_) {
            ADD_FAILURE() << "bus: " << (error ? error->message : "no address");
            if (error) g_error_free(error);
            return;
        }
        g_dbus_connection_add_filter(connection_, &swallowCalls, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (!reply) {
            ADD_FAILURE() << "RequestName: " << error->message;
            g_error_free(error);
            return;
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        EXPECT_EQ(result, 1u) << "the name is owned already";
    }
    ~SilentSecretService()
    {
        if (!connection_) return;
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

private:
    static GDBusMessage* swallowCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
    {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    GDBusConnection* connection_ = nullptr;
};

class StartupWithoutKeyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString home = qEnvironmentVariable("QM_TEST_NO_KEYRING_HOME");
        ASSERT_FALSE(home.isEmpty()) << "run this test through tests/support/without-keyring.sh (ctest does)";
        ASSERT_EQ(QDir::homePath(), home);
        setKeychainBackend(nullptr); // the Secret Service, and nothing known about it yet
        SecretStore::setTimeout(keychainTimeout);
        AppSettings::shared().setMcpServerEnabled(true);
    }
    void TearDown() override
    {
        app.reset();
        AppSettings::shared().setMcpServerEnabled(false);
        setKeychainBackend(nullptr);
    }

    // The application as the process makes it, with the store in a
    // temporary folder and the MCP server on a free port.
    void startApplication()
    {
        QuillmereMacApp::Parts parts;
        parts.settings = &AppSettings::shared();
        PeerAdvertiser::Options link;
        link.listenAddress = QHostAddress::LocalHost;
        link.announce = false;
        parts.pairing = std::make_unique<PairingServiceControl>(std::make_unique<PairingService>(link));
        QString error;
        parts.container = makeContainer(dir.filePath(QStringLiteral("QuillmereMac.store")), &error);
        ASSERT_TRUE(parts.container) << error.toStdString();
        parts.makeSync = [this](PairingControl& pairing, ModelContainer& container) -> std::unique_ptr<SyncControl> {
            auto& service = static_cast<PairingServiceControl&>(pairing).service();
            return std::make_unique<SyncServiceControl>(
                std::make_unique<SyncService>(service, container, nullptr, dir.filePath(QStringLiteral("journal"))));
        };
        parts.mcpFactory = [this]() -> std::unique_ptr<McpServerHandle> {
            return std::make_unique<test::LoopbackMcpServer>(&app->container(), &mcpPort);
        };
        app = std::make_unique<QuillmereMacApp>(std::move(parts));
        MainWindow* window = app->showMainWindow();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
    }

    PairingService& pairing() { return static_cast<PairingServiceControl&>(app->pairingService()).service(); }

    // MCP answers a client: initialize, then a tool call with the session.
    void expectMcpAnswers()
    {
        ASSERT_TRUE(spinUntil([&] { return mcpPort != 0; }));
        const RawResponse init = exchange(
            mcpPort, { postRequest(mcpPort, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Bridge"}}})") });
        ASSERT_EQ(init.status(), 200);
        const RawResponse call = exchange(
            mcpPort, { postRequest(mcpPort, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_events"}})",
                                   { "Mcp-Session-Id: " + init.header("Mcp-Session-Id") }) });
        EXPECT_EQ(call.status(), 200);
        EXPECT_TRUE(call.body.contains(R"("text":"[]")")) << call.body.toStdString();
    }

    void expectPairingUnavailable(const char* why)
    {
        EXPECT_EQ(app->pairingService().state(), LinkState::Error);
        const QString message = app->pairingService().errorMessage();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Pairing is unavailable until the keyring can be reached.")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromLatin1(why))) << message.toStdString();
        // Asking to pair is refused at once, without advertising.
        app->pairingService().startAdvertising();
        EXPECT_EQ(app->pairingService().state(), LinkState::Error);
        EXPECT_EQ(pairing().advertiser(), nullptr);
    }

    QTemporaryDir dir;
    std::unique_ptr<QuillmereMacApp> app;
    quint16 mcpPort = 0;
};

TEST_F(StartupWithoutKeyring, NoSecretServiceAtAll)
{
    startApplication();
    expectMcpAnswers();
    expectPairingUnavailable("The keyring could not be reached");
    EXPECT_TRUE(keychainUnavailableReason().has_value());
    EXPECT_FALSE(app->pairingService().hasStoredBond());
}

TEST_F(StartupWithoutKeyring, SecretServiceThatNeverAnswers)
{
    SilentSecretService silent;
    QElapsedTimer started;
    started.start();
    startApplication();
    // One time-out, not one per keychain call.
    EXPECT_LT(started.elapsed(), 4 * keychainTimeout.count()) << "start-up took " << started.elapsed() << " ms";
    expectMcpAnswers();
    expectPairingUnavailable("did not answer within 1.5 seconds");

    // Later keychain calls fail at once while the keychain is away.
    QElapsedTimer quick;
    quick.start();
    EXPECT_EQ(readKeychainString(QString::fromLatin1(bondAccount)), std::nullopt);
    EXPECT_FALSE(deviceIdentifier().isEmpty());
    EXPECT_LT(quick.elapsed(), keychainTimeout.count());
}

TEST_F(StartupWithoutKeyring, KeyringThatAppearsLaterMakesPairingAvailable)
{
    startApplication();
    expectPairingUnavailable("The keyring could not be reached");
    const QString identifierOfThisRun = pairing().peerID().displayName;

    // A keyring daemon in this private session, unlocked with a throwaway
    // password, as tests/support/with-keyring.sh starts one.
    QProcess daemon;
    daemon.setProgram(QStringLiteral("gnome-keyring-daemon"));
    daemon.setArguments({ QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                          QStringLiteral("--components=secrets") });
    daemon.start();
    if (!daemon.waitForStarted(5000)) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    daemon.write(QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
    daemon.closeWriteChannel();

    bool available = false;
    QElapsedTimer waited;
    waited.start();
    while (!available && waited.elapsed() < 20'000) {
        pairing().retryKeychain();
        available = spinUntil([&] { return app->pairingService().state() == LinkState::Unpaired; }, 1'000);
    }
    EXPECT_TRUE(available) << app->pairingService().errorMessage().toStdString();
    EXPECT_TRUE(app->pairingService().errorMessage().isEmpty());
    EXPECT_FALSE(keychainUnavailableReason().has_value());
    // The identifier used while the keychain was away is the one kept.
    EXPECT_EQ(readKeychainString(QString::fromLatin1(deviceUUIDAccount)), identifierOfThisRun);

    app.reset();
    daemon.terminate();
    daemon.waitForFinished(5000);
}

} // namespace
