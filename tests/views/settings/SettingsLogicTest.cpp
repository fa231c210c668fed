// The plain logic behind the settings tabs, without a window: the client
// configuration snippet and the bridge path, the MCP status line, the
// language choice, the pairing tab's table, the AI service address check and
// the version text.
#include "views/settings/AIServiceSettings.h"
#include "views/settings/IntegrationsModel.h"
#include "views/settings/LanguageChoice.h"
#include "views/settings/McpClientConfig.h"
#include "views/settings/PairingSettingsModel.h"
#include "views/settings/PrivacySettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(McpClientConfig, SnippetIsTheEightLinesWithThePathAsAJsonString)
{
    const QString snippet = McpClientConfig::configSnippet(QStringLiteral("/opt/q/share/quillmere/quillmere-mcp-bridge.mjs"));
    EXPECT_EQ(snippet, QStringLiteral("{\n"
                                      "  \"mcpServers\": {\n"
                                      "    \"quillmere\": {\n"
                                      "      \"command\": \"node\",\n"
                                      "      \"args\": [\"/opt/q/share/quillmere/quillmere-mcp-bridge.mjs\"]\n"
                                      "    }\n"
                                      "  }\n"
                                      "}"));

    // Quotation marks, reverse solidi and control characters are escaped; the
    // snippet parses back to the same path.
    const QString odd = QStringLiteral("/home/a \"b\"\\c\td/\u00E9t\u00E9/quillmere-mcp-bridge.mjs");
    const QString oddSnippet = McpClientConfig::configSnippet(odd);
    EXPECT_TRUE(oddSnippet.contains(QStringLiteral("a \\\"b\\\"\\\\c\\td")));
    EXPECT_FALSE(oddSnippet.endsWith(u'\n'));
    EXPECT_EQ(oddSnippet.count(u'\n'), 7);
    QJsonParseError error;
    const QJsonObject parsed = QJsonDocument::fromJson(oddSnippet.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    const QJsonObject server = parsed[QStringLiteral("mcpServers")].toObject()[QStringLiteral("quillmere")].toObject();
    EXPECT_EQ(server[QStringLiteral("command")].toString(), QStringLiteral("node"));
    EXPECT_EQ(server[QStringLiteral("args")].toArray(), QJsonArray{ odd });
}

TEST(McpClientConfig, BridgePathPrefersTheInstalledCopyThenThePrefixThenTheSources)
{
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("usr/bin"));
    const QString prefix = root.filePath(QStringLiteral("opt/quillmere"));
    const QString source = root.filePath(QStringLiteral("src/quillmere"));
    const QStringList candidates = McpClientConfig::bridgeScriptCandidates(bin, prefix, source);
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_EQ(candidates[0], root.filePath(QStringLiteral("usr/share/quillmere/quillmere-mcp-bridge.mjs")));
    EXPECT_EQ(candidates[1], prefix + QStringLiteral("/share/quillmere/quillmere-mcp-bridge.mjs"));
    EXPECT_EQ(candidates[2], source + QStringLiteral("/resources/mcp/quillmere-mcp-bridge.mjs"));

    // None exists: the installed place is named.
    EXPECT_EQ(McpClientConfig::firstExisting(candidates), candidates[0]);
    auto touch = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(touch(candidates[2]));
    EXPECT_EQ(McpClientConfig::firstExisting(candidates), candidates[2]);
    ASSERT_TRUE(touch(candidates[1]));
    EXPECT_EQ(McpClientConfig::firstExisting(candidates), candidates[1]);
    ASSERT_TRUE(touch(candidates[0]));
    EXPECT_EQ(McpClientConfig::firstExisting(candidates), candidates[0]);

    // Run from this build, the source tree's script is found.
    EXPECT_TRUE(QFileInfo(McpClientConfig::bridgeScriptPath()).isFile()) << qPrintable(McpClientConfig::bridgeScriptPath());
}

TEST(McpClientConfig, ToolListsAreTwelveAndFourInOrder)
{
    EXPECT_EQ(McpClientConfig::readOnlyTools().size(), 12);
    EXPECT_EQ(McpClientConfig::readOnlyTools().first().name, QStringLiteral("list_events"));
    EXPECT_EQ(McpClientConfig::readOnlyTools().last().name, QStringLiteral("list_reports"));
    EXPECT_EQ(McpClientConfig::writeTools().size(), 4);
    EXPECT_EQ(McpClientConfig::writeTools().last().name, QStringLiteral("update_opportunity"));
}

TEST(IntegrationsModel, StatusLineSaysActiveOnlyWhileListening)
{
    struct Case {
        bool on, listening;
        QString reason, text;
        bool visible, active;
    } cases[] = {
        { false, true, {}, {}, false, false },
        { true, true, {}, QStringLiteral("Active on localhost:23816"), true, true },
        { true, false, QStringLiteral("The bound address is already in use"),
          QStringLiteral("Not listening on localhost:23816: The bound address is already in use"), true, false },
        { true, false, {}, QStringLiteral("Not listening on localhost:23816"), true, false },
    };
    for (const Case& c : cases) {
        const McpStatusLine line = IntegrationsModel::statusLine(c.on, c.listening, 23816, c.reason);
        EXPECT_EQ(line.visible, c.visible) << qPrintable(c.text);
        EXPECT_EQ(line.active, c.active) << qPrintable(c.text);
        EXPECT_EQ(line.text, c.text);
    }
    EXPECT_EQ(IntegrationsModel::resultText(std::nullopt), QString());
    EXPECT_EQ(IntegrationsModel::resultText(0), QStringLiteral("0 results"));
}

struct SettingsFile {
    QTemporaryDir dir;
    AppSettings settings{ std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat) };
};

TEST(LanguageChoice, AsksOnlyForAnotherLanguageAndStoresOnlyWhenConfirmed)
{
    SettingsFile f;
    f.settings.setAppLanguageRaw(QStringLiteral("fr"));
    LanguageChoice choice(f.settings);
    EXPECT_FALSE(choice.choose(AppSettings::AppLanguage::fr));
    EXPECT_FALSE(choice.pending());

    EXPECT_TRUE(choice.choose(AppSettings::AppLanguage::system));
    EXPECT_EQ(choice.confirmationMessage(), QStringLiteral("Quillmere will restart to switch to System."));
    choice.cancel();
    EXPECT_EQ(f.settings.appLanguageRaw(), QStringLiteral("fr"));

    int relaunched = 0;
    QString storedAtRelaunch;
    ASSERT_TRUE(choice.choose(AppSettings::AppLanguage::en));
    choice.confirm([&] {
        ++relaunched;
        storedAtRelaunch = f.settings.appLanguageRaw();
    });
    EXPECT_EQ(relaunched, 1);
    EXPECT_EQ(storedAtRelaunch, QStringLiteral("en")); // stored before the restart begins

    // An unknown stored text reads as System.
    f.settings.setAppLanguageRaw(QStringLiteral("de"));
    EXPECT_FALSE(choice.choose(AppSettings::AppLanguage::system));
    EXPECT_TRUE(choice.choose(AppSettings::AppLanguage::en));
}

TEST(PairingSettingsModel, ButtonsAndCardFollowTheStateTable)
{
    const std::optional<QString> named = QStringLiteral("Ann's iPhone");
    struct Case {
        LinkState state;
        bool openQR, reconnectWithBond, pairedCardWithName;
    } cases[] = {
        { LinkState::Unpaired, true, true, true },      { LinkState::Advertising, false, false, true },
        { LinkState::Connecting, false, false, true },  { LinkState::Paired, false, false, true },
        { LinkState::Reconnecting, false, false, true }, { LinkState::Error, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(toRaw(c.state)));
        EXPECT_EQ(PairingSettingsModel::openQRCodeEnabled(c.state), c.openQR);
        EXPECT_EQ(PairingSettingsModel::reconnectEnabled(c.state, [] { return true; }), c.reconnectWithBond);
        EXPECT_FALSE(PairingSettingsModel::reconnectEnabled(c.state, [] { return false; }));
        EXPECT_EQ(PairingSettingsModel::showsPairedCard(c.state, named), c.pairedCardWithName);
        EXPECT_EQ(PairingSettingsModel::showsPairedCard(c.state, std::nullopt), c.state == LinkState::Paired);
        EXPECT_EQ(PairingSettingsModel::connectionText(c.state),
                  c.state == LinkState::Paired ? QStringLiteral("Connected") : QStringLiteral("Offline"));
    }
    // The bond is not read while the state rules reconnecting out.
    bool read = false;
    PairingSettingsModel::reconnectEnabled(LinkState::Paired, [&] { return read = true; });
    EXPECT_FALSE(read);

    EXPECT_EQ(PairingSettingsModel::forgetTitle(std::nullopt), QStringLiteral("Forget pairing with iPhone?"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(PairingSettingsModel::pairedAgoText(now.addSecs(-2 * 3600 - 60), now), QStringLiteral("Paired 2 hours ago"));
    EXPECT_EQ(PairingSettingsModel::pairedAgoText(now.addSecs(-60), now), QStringLiteral("Paired 1 minute ago"));
    EXPECT_EQ(PairingSettingsModel::pairedAgoText(std::nullopt, now), QString());
}

TEST(AIServiceSettings, AcceptsOnlyHttpsAddressesWithoutSecrets)
{
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        { "https://ai.example.com", true },
        { "  https://ai.example.com:8443/base/  ", true },
        { "", true }, // clears it
        { "http://ai.example.com", false },
        { "ftp://ai.example.com", false },
        { "ai.example.com", false },
        { "https://", false },
        { "https://user:secret@ai.example.com", false },
        { "https://ai.example.com/?token=abc", false },
        { "javascript:alert(1)", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(!AIServiceSettings::addressError(QString::fromLatin1(c.text)).has_value(), c.accepted) << c.text;

    SettingsFile f;
    AIServiceSettings ai(f.settings.store());
    EXPECT_FALSE(ai.setAddress(QStringLiteral("https://ai.example.com/base/")).has_value());
    EXPECT_EQ(f.settings.store().value(QStringLiteral("aiProxyBaseURL")).toString(),
              QStringLiteral("https://ai.example.com/base"));
    // A refused address writes nothing.
    EXPECT_TRUE(ai.setAddress(QStringLiteral("http://plain.example.com")).has_value());
    EXPECT_EQ(ai.address(), QStringLiteral("https://ai.example.com/base"));
    EXPECT_FALSE(ai.setAddress(QString()).has_value());
    EXPECT_FALSE(f.settings.store().contains(QStringLiteral("aiProxyBaseURL")));
}

TEST(PrivacySettings, VersionTextShowsADashForWhatIsUnknown)
{
    EXPECT_EQ(PrivacySettings::versionText(QStringLiteral("1.0.0"), QStringLiteral("42")), QStringLiteral("1.0.0 (42)"));
    EXPECT_EQ(PrivacySettings::versionText(QStringLiteral("1.0.0"), QString()), QStringLiteral("1.0.0 (\u2013)"));
    EXPECT_EQ(PrivacySettings::versionText(QString(), QString()), QStringLiteral("\u2013 (\u2013)"));
}

} // namespace
