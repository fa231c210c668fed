// Application settings over a QSettings file in a temporary folder.
#include "platform/AppSettings.h"
#include "peer/LogRecorder.h"
#include "support/FileBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace qm;
using S = AppSettings;

// Readable failure messages.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString file() const { return dir_.filePath(QStringLiteral("settings.ini")); }
    std::unique_ptr<QSettings> openStore() const
    {
        return std::make_unique<QSettings>(file(), QSettings::IniFormat);
    }
    // What a later start of the application finds in the file.
    QVariant storedValue(const char* key) const
    {
        settings.store().sync();
        return QSettings(file(), QSettings::IniFormat).value(QString::fromLatin1(key));
    }
    void store(const char* key, const QVariant& value) { settings.store().setValue(QString::fromLatin1(key), value); }

    QTemporaryDir dir_;
    AppSettings settings{openStore()};
};

TEST_F(Settings, EmptyStoreReadsDefaultsAndWritesNothing)
{
    EXPECT_EQ(settings.appLanguageRaw(), "system");
    EXPECT_EQ(settings.displayName(), "");
    EXPECT_EQ(settings.organizationName(), "");
    EXPECT_EQ(settings.emailSignature(), "");
    EXPECT_EQ(settings.appearanceRaw(), "system");
    EXPECT_EQ(settings.densityRaw(), "comfortable");
    EXPECT_EQ(settings.defaultReportDetailLevelRaw(), "standard");
    EXPECT_EQ(settings.defaultExportFormatRaw(), "csv");
    EXPECT_EQ(settings.defaultExportFolder(), "");
    EXPECT_TRUE(settings.preferOnDeviceAI());
    EXPECT_FALSE(settings.mcpServerEnabled());
    EXPECT_EQ(settings.appLanguage(), S::AppLanguage::system);
    EXPECT_EQ(settings.appearance(), S::Appearance::system);
    EXPECT_EQ(settings.density(), S::Density::comfortable);
    EXPECT_EQ(settings.defaultReportDetailLevel(), S::ReportDetailLevel::standard);
    EXPECT_EQ(settings.defaultExportFormat(), S::ExportFormat::csv);

    settings.store().sync();
    EXPECT_TRUE(settings.store().allKeys().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(Settings, EveryValueIsStoredUnderItsKeyAndReadBackByALaterStart)
{
    const struct {
        const char* key;
        std::function<void(S&)> set;
        QVariant stored;
        std::function<QVariant(S&)> get;
    } cases[] = {
        {"appLanguage", [](S& s) { s.setAppLanguageRaw("fr"); }, "fr", [](S& s) { return s.appLanguageRaw(); }},
        {"displayName", [](S& s) { s.setDisplayName("Lena Voss"); }, "Lena Voss",
         [](S& s) { return s.displayName(); }},
        {"organizationName", [](S& s) { s.setOrganizationName("Voss & Co, Ltd."); }, "Voss & Co, Ltd.",
         [](S& s) { return s.organizationName(); }},
        {"emailSignature", [](S& s) { s.setEmailSignature("Best,\nLena"); }, "Best,\nLena",
         [](S& s) { return s.emailSignature(); }},
        {"appearance", [](S& s) { s.setAppearance(S::Appearance::dark); }, "dark",
         [](S& s) { return s.appearanceRaw(); }},
        {"density", [](S& s) { s.setDensity(S::Density::compact); }, "compact", [](S& s) { return s.densityRaw(); }},
        {"defaultReportDetailLevel", [](S& s) { s.setDefaultReportDetailLevel(S::ReportDetailLevel::brief); },
         "brief", [](S& s) { return s.defaultReportDetailLevelRaw(); }},
        {"defaultExportFormat", [](S& s) { s.setDefaultExportFormat(S::ExportFormat::xlsx); }, "xlsx",
         [](S& s) { return s.defaultExportFormatRaw(); }},
        {"defaultExportFolder", [](S& s) { s.setDefaultExportFolder("/home/lena/Exports"); }, "/home/lena/Exports",
         [](S& s) { return s.defaultExportFolder(); }},
        {"preferOnDeviceAI", [](S& s) { s.setPreferOnDeviceAI(false); }, false,
         [](S& s) { return s.preferOnDeviceAI(); }},
        {"mcpServerEnabled", [](S& s) { s.setMcpServerEnabled(true); }, true,
         [](S& s) { return s.mcpServerEnabled(); }},
    };
    for (const auto& c : cases) c.set(settings);
    settings.store().sync();

    AppSettings later(openStore());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(storedValue(c.key).toString(), c.stored.toString());
        EXPECT_EQ(c.get(later), c.stored);
    }
    EXPECT_EQ(later.store().allKeys().size(), 11);
}

TEST_F(Settings, TypedViewsReadUnknownTextsAsTheirDefault)
{
    const struct {
        const char* key;
        QString raw;
        std::function<int(S&)> view;
        int expected;
    } cases[] = {
        {"appLanguage", "fr", [](S& s) { return int(s.appLanguage()); }, int(S::AppLanguage::fr)},
        {"appLanguage", "de", [](S& s) { return int(s.appLanguage()); }, int(S::AppLanguage::system)},
        {"appLanguage", "EN", [](S& s) { return int(s.appLanguage()); }, int(S::AppLanguage::system)},
        {"appearance", "light", [](S& s) { return int(s.appearance()); }, int(S::Appearance::light)},
        {"appearance", "Dark", [](S& s) { return int(s.appearance()); }, int(S::Appearance::system)},
        {"density", "compact", [](S& s) { return int(s.density()); }, int(S::Density::compact)},
        {"density", "", [](S& s) { return int(s.density()); }, int(S::Density::comfortable)},
        {"defaultReportDetailLevel", "detailed", [](S& s) { return int(s.defaultReportDetailLevel()); },
         int(S::ReportDetailLevel::detailed)},
        {"defaultReportDetailLevel", "verbose", [](S& s) { return int(s.defaultReportDetailLevel()); },
         int(S::ReportDetailLevel::standard)},
        {"defaultExportFormat", "hubspot", [](S& s) { return int(s.defaultExportFormat()); },
         int(S::ExportFormat::hubspot)},
        {"defaultExportFormat", " csv ", [](S& s) { return int(s.defaultExportFormat()); },
         int(S::ExportFormat::csv)},
        {"defaultExportFormat", "", [](S& s) { return int(s.defaultExportFormat()); }, int(S::ExportFormat::csv)},
        {"defaultExportFormat", "numbers", [](S& s) { return int(s.defaultExportFormat()); },
         int(S::ExportFormat::csv)},
    };
    for (const auto& c : cases) {
        store(c.key, c.raw);
        EXPECT_EQ(c.view(settings), c.expected) << c.key << " = \"" << c.raw.toStdString() << '"';
        EXPECT_EQ(storedValue(c.key).toString(), c.raw) << "reading repairs nothing";
    }
}

TEST_F(Settings, EnumerationsKeepTheirRawTextsOrderAndDisplayTexts)
{
    auto raws = [](const auto& cases) {
        QStringList texts;
        for (auto c : cases) texts << toRaw(c);
        return texts;
    };
    auto names = [](const auto& cases) {
        QStringList texts;
        for (auto c : cases) texts << displayName(c);
        return texts;
    };
    EXPECT_EQ(raws(allCases<S::AppLanguage>()), QStringList({"system", "en", "fr"}));
    EXPECT_EQ(names(allCases<S::AppLanguage>()), QStringList({"System", "English", "Français"}));
    EXPECT_EQ(raws(allCases<S::Appearance>()), QStringList({"system", "light", "dark"}));
    EXPECT_EQ(raws(allCases<S::Density>()), QStringList({"compact", "comfortable"}));
    EXPECT_EQ(raws(allCases<S::ReportDetailLevel>()), QStringList({"brief", "standard", "detailed"}));
    EXPECT_EQ(names(allCases<S::ReportDetailLevel>()), QStringList({"Brief", "Standard", "Detailed"}));
    EXPECT_EQ(raws(allCases<S::ExportFormat>()),
              QStringList({"csv", "hubspot", "salesforce", "pipedrive", "xlsx", "vcard"}));
    EXPECT_EQ(names(allCases<S::ExportFormat>()),
              QStringList({"CSV (Generic)", "CSV (HubSpot)", "CSV (Salesforce)", "CSV (Pipedrive)", "Excel (XLSX)",
                           "vCard"}));

    for (auto format : allCases<S::ExportFormat>()) EXPECT_EQ(fromRaw<S::ExportFormat>(toRaw(format)), format);
    EXPECT_EQ(fromRaw<S::ExportFormat>("HubSpot"), std::nullopt);
    EXPECT_EQ(fromRaw<S::ReportDetailLevel>("standard "), std::nullopt);
    EXPECT_EQ(fromRaw<S::AppLanguage>(""), std::nullopt);
}

TEST_F(Settings, ChangeSignalsFireWhenAValueChanges)
{
    int displayNameChanges = 0;
    int mcpChanges = 0;
    int formatChanges = 0;
    QObject::connect(&settings, &S::displayNameChanged, [&] { ++displayNameChanges; });
    QObject::connect(&settings, &S::mcpServerEnabledChanged, [&] { ++mcpChanges; });
    QObject::connect(&settings, &S::defaultExportFormatRawChanged, [&] { ++formatChanges; });

    settings.setDisplayName("Lena");
    settings.setDisplayName("Lena");
    settings.setMcpServerEnabled(true);
    settings.setMcpServerEnabled(true);
    settings.setMcpServerEnabled(false);
    settings.setDefaultExportFormat(S::ExportFormat::csv); // the value it already reads
    settings.setDefaultExportFormat(S::ExportFormat::vcard);

    EXPECT_EQ(displayNameChanges, 1);
    EXPECT_EQ(mcpChanges, 2);
    EXPECT_EQ(formatChanges, 1);
    EXPECT_EQ(storedValue("defaultExportFormat").toString(), "vcard");
}

TEST_F(Settings, LanguagePreferenceFollowsTheChosenLanguage)
{
    const struct {
        QVariant chosen; // invalid: never chosen
        QStringList written; // empty: the key is removed
    } cases[] = {
        {"fr", {"fr"}},
        {"en", {"en"}},
        {"system", {}},
        {"de", {}},
        {QVariant(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toString().toStdString());
        store("AppleLanguages", QStringList{"xx"});
        if (c.chosen.isValid())
            store("appLanguage", c.chosen);
        else
            settings.store().remove("appLanguage");
        settings.writeLanguagePreference();
        const QVariant written = storedValue("AppleLanguages");
        EXPECT_EQ(written.isValid(), !c.written.isEmpty());
        EXPECT_EQ(written.toStringList(), c.written);
    }
}

TEST_F(Settings, LanguageWrittenForTheNextStartBecomesTheDefaultLocale)
{
    const QLocale before;
    store("AppleLanguages", QStringList{"fr"});
    AppSettings(openStore()).applyLanguagePreference();
    EXPECT_EQ(QLocale().language(), QLocale::French);
    QLocale::setDefault(before);
}

TEST_F(Settings, RelaunchWritesTheLanguageThenStartsThenQuits)
{
    settings.setAppLanguage(S::AppLanguage::fr);
    QStringList steps;
    settings.relaunchWith(
        [&] {
            steps << "start:" + QSettings(file(), QSettings::IniFormat).value("AppleLanguages").toStringList().join(',');
            return true;
        },
        [&] { steps << "quit"; });
    EXPECT_EQ(steps, QStringList({"start:fr", "quit"}));

    // A new instance that cannot be started leaves this one running.
    steps.clear();
    settings.relaunchWith([&] { steps << "start"; return false; }, [&] { steps << "quit"; });
    EXPECT_EQ(steps, QStringList({"start"}));
}

// A settings file larger than settings can be (as a damaged file system or
// another program leaves one, mostly holes) is kept aside under a dated name
// before QSettings, which reads it whole, is made on it; the settings then
// start from their defaults and are written again. The files looked at are
// those QSettings reads.
TEST_F(Settings, AFileLargerThanSettingsCanBeIsKeptAsideBeforeItIsRead)
{
    const QString own = QSettings().fileName();
    EXPECT_EQ(S::userFiles(), QStringList({own, QFileInfo(own).absolutePath() + QStringLiteral(".conf")}));

    constexpr qint64 oneTiB = qint64(1) << 40;
    const QRegularExpression datedName(QStringLiteral(R"(^com\.quillmere\.mac\.damaged-\d{4}-\d\d-\d\d-\d{6}\.conf$)"));
    const struct {
        const char* name;
        qint64 size;
        bool throughLink;
        bool keptAside;
    } cases[] = {
        {"1 TiB", oneTiB, false, true},
        {"one byte past the bound", S::largestFile + 1, false, true},
        {"1 TiB through a link", oneTiB, true, true},
        {"at the bound", S::largestFile, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("com.quillmere.mac.conf"));
        const QString real = c.throughLink ? folder.filePath(QStringLiteral("elsewhere.conf")) : path;
        test::writeBytes(real, "[General]\ndisplayName=Lena\n");
        ASSERT_TRUE(QFile::resize(real, c.size));
        if (c.throughLink) {
            ASSERT_TRUE(QFile::link(real, path));
        }

        test::LogRecorder log;
        const QStringList kept = S::keepAsideOversizedFiles({path, folder.filePath(QStringLiteral("absent.conf"))});
        if (!c.keptAside) {
            EXPECT_TRUE(kept.isEmpty()) << kept.join(' ').toStdString();
            EXPECT_TRUE(log.texts().isEmpty()) << log.texts().join('|').toStdString();
            EXPECT_EQ(QFileInfo(path).size(), c.size);
            continue;
        }
        // (Nothing below reads a file left in place.)
        ASSERT_EQ(kept.size(), 1) << log.texts().join('|').toStdString();
        EXPECT_TRUE(datedName.match(QFileInfo(kept.front()).fileName()).hasMatch()) << kept.front().toStdString();
        EXPECT_EQ(QFileInfo(kept.front()).absolutePath(), QFileInfo(path).absolutePath());
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        // A link is kept aside as the link it is; what it leads to stays.
        EXPECT_EQ(QFileInfo(kept.front()).isSymLink(), c.throughLink);
        EXPECT_EQ(QFileInfo(kept.front()).size(), c.size);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_EQ(log.lines().front().category, QStringLiteral("com.quillmere.mac.data"));
        EXPECT_EQ(log.texts().front(), QStringLiteral("The settings file %1 is %2 bytes long, longer than settings can "
                                                      "be (%3 bytes): it is kept as %4, and the settings start from "
                                                      "their defaults")
                                           .arg(path)
                                           .arg(c.size)
                                           .arg(S::largestFile)
                                           .arg(kept.front()));

        AppSettings fresh(std::make_unique<QSettings>(path, QSettings::IniFormat));
        EXPECT_EQ(fresh.displayName(), "");
        fresh.setDisplayName(QStringLiteral("Lena Voss"));
        fresh.store().sync();
        EXPECT_EQ(fresh.store().status(), QSettings::NoError);
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("displayName")).toString(), "Lena Voss");
    }
}

} // namespace
