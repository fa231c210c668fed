// Application settings over a QSettings file in a temporary folder.
#include "platform/AppSettings.h"
#include "peer/LogRecorder.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qm;
using S = AppSettings;

// Readable failure messages.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// The test framework builds a new fixture object for each test, so each one begins with its own
// empty folder and no settings file, and nothing a test stores can reach another.
class Settings : public ::testing::Test {
protected:
    // The folder is created while the members are built, where a failure cannot be asserted; here
    // a failed creation stops the test before its body runs.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Only names the path. The file comes into being when a store over it has something to write,
    // which the empty store test relies on.
    QString file() const { return dir_.filePath(QStringLiteral("settings.ini")); }
    // Naming the path and the format keeps the tests away from the settings of the user who runs
    // them. Each call gives a separate object over the same file.
    std::unique_ptr<QSettings> openStore() const
    {
        return std::make_unique<QSettings>(file(), QSettings::IniFormat);
    }
    // What a later start of the application finds in the file.
    QVariant storedValue(const char* key) const
    {
        // QSettings holds changes in memory for a while; syncing puts them into the file before
        // the second object is asked.
        settings.store().sync();
        // A key that is absent gives an invalid QVariant, which the language preference test uses
        // to tell a removed key from an empty one. Callers compare texts, because an INI file
        // keeps a boolean as the text "true" or "false".
        return QSettings(file(), QSettings::IniFormat).value(QString::fromLatin1(key));
    }
    // Goes straight to the store, past the setters of AppSettings, so a test can plant texts that
    // the typed setters have no value for.
    void store(const char* key, const QVariant& value) { settings.store().setValue(QString::fromLatin1(key), value); }

    // Must stay declared before settings: openStore() needs the folder when settings is
    // initialised. Members are destroyed in reverse order, so the store also writes its last
    // changes while the folder still exists.
    QTemporaryDir dir_;
    AppSettings settings{openStore()};
};

// Reads each setting once from a store without keys, first as raw text and then through the typed
// views, and afterwards checks that this reading left no trace.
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

    // If a getter had stored its default, the value could still be waiting in memory; the sync
    // forces it out, so the check for a missing file means something.
    settings.store().sync();
    EXPECT_TRUE(settings.store().allKeys().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
}

// Each row names a key, sets it through the public setter, and gives the value expected both in
// the file and from the getter of a second AppSettings.
TEST_F(Settings, EveryValueIsStoredUnderItsKeyAndReadBackByALaterStart)
{
    const struct {
        const char* key;
        std::function<void(S&)> set;
        // Serves two comparisons, so it has the type the getter returns: false for
        // preferOnDeviceAI, not the text "false". Some texts hold a comma, an ampersand or a line
        // break, which have to survive the quoting of the INI format.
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
    // All setters run before anything is read back, so two settings sharing one key would show up
    // as a wrong value in the earlier row.
    for (const auto& c : cases) c.set(settings);
    settings.store().sync();

    AppSettings later(openStore());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Compared as text because the file may give back "false" where the row holds a boolean;
        // the next check compares the typed value.
        EXPECT_EQ(storedValue(c.key).toString(), c.stored.toString());
        EXPECT_EQ(c.get(later), c.stored);
    }
    // One key for each of the eleven rows: a setter that left an extra key behind would raise the
    // count. A new setting needs a new row and a new number here.
    EXPECT_EQ(later.store().allKeys().size(), 11);
}

// Known raw texts must match exactly. "EN" is not "en" and "Dark" is not "dark", so both are read
// as system, while the stored text stays as it was.
TEST_F(Settings, TypedViewsReadUnknownTextsAsTheirDefault)
{
    const struct {
        const char* key;
        QString raw;
        // Views return different enumerations; converting them to int lets one table hold them
        // all.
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
        // Rows for the same key overwrite each other in one AppSettings object, so a view has to
        // follow the store: after "fr" has been read as fr, "de" must be read as system.
        store(c.key, c.raw);
        EXPECT_EQ(c.view(settings), c.expected) << c.key << " = \"" << c.raw.toStdString() << '"';
        EXPECT_EQ(storedValue(c.key).toString(), c.raw) << "reading repairs nothing";
    }
}

// Raw texts are what the settings file holds, so changing one would make files already written
// read as the default. The list comparisons also fix the order that allCases gives.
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
    // The position in the list does not decide the default: brief comes before standard and
    // compact before comfortable, yet the second of each is what an empty store reads.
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

    // Each raw text must lead back to the value it came from, which also shows that no two formats
    // share a text.
    for (auto format : allCases<S::ExportFormat>()) EXPECT_EQ(fromRaw<S::ExportFormat>(toRaw(format)), format);
    // Parsing neither folds case nor trims: "HubSpot", "standard " and the empty text all give no
    // value, and choosing a default is left to the typed views.
    EXPECT_EQ(fromRaw<S::ExportFormat>("HubSpot"), std::nullopt);
    EXPECT_EQ(fromRaw<S::ReportDetailLevel>("standard "), std::nullopt);
    EXPECT_EQ(fromRaw<S::AppLanguage>(""), std::nullopt);
}

TEST_F(Settings, ChangeSignalsFireWhenAValueChanges)
{
    int displayNameChanges = 0;
    int mcpChanges = 0;
    int formatChanges = 0;
    // The lambdas refer to local counters and stay connected until settings is destroyed, which is
    // after the test body ends. No setting may change once the counters are gone.
    QObject::connect(&settings, &S::displayNameChanged, [&] { ++displayNameChanges; });
    QObject::connect(&settings, &S::mcpServerEnabledChanged, [&] { ++mcpChanges; });
    QObject::connect(&settings, &S::defaultExportFormatRawChanged, [&] { ++formatChanges; });

    // Setting the same name twice counts once. The server flag goes from false to true, stays
    // true, then returns to false, which makes two changes.
    settings.setDisplayName("Lena");
    settings.setDisplayName("Lena");
    settings.setMcpServerEnabled(true);
    settings.setMcpServerEnabled(true);
    settings.setMcpServerEnabled(false);
    settings.setDefaultExportFormat(S::ExportFormat::csv); // the value it already reads
    // The only real change of format: csv was already the default reading, so the count ends at 1
    // and the file holds "vcard".
    settings.setDefaultExportFormat(S::ExportFormat::vcard);

    EXPECT_EQ(displayNameChanges, 1);
    EXPECT_EQ(mcpChanges, 2);
    EXPECT_EQ(formatChanges, 1);
    EXPECT_EQ(storedValue("defaultExportFormat").toString(), "vcard");
}

// Covers a known language, the system choice, an unknown text and no choice at all. Only "fr" and
// "en" leave a list behind; the others must remove the key.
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
        // A leftover value is planted in every round, so a missing key afterwards proves that it
        // was removed and not merely never written.
        store("AppleLanguages", QStringList{"xx"});
        // The rows share one store, so the row without a choice has to delete the "de" left by the
        // row before it.
        if (c.chosen.isValid())
            store("appLanguage", c.chosen);
        else
            settings.store().remove("appLanguage");
        settings.writeLanguagePreference();
        const QVariant written = storedValue("AppleLanguages");
        // Validity tells a removed key from one holding an empty list; as lists, both would
        // compare equal to the expected empty one.
        EXPECT_EQ(written.isValid(), !c.written.isEmpty());
        EXPECT_EQ(written.toStringList(), c.written);
    }
}

TEST_F(Settings, LanguageWrittenForTheNextStartBecomesTheDefaultLocale)
{
    // The default locale belongs to the whole process, so it is kept here and put back at the end;
    // otherwise later tests would run in French.
    const QLocale before;
    store("AppleLanguages", QStringList{"fr"});
    // A second AppSettings stands for the next start. It sees the list without a sync because
    // QSettings objects over the same file in one process share their contents.
    AppSettings(openStore()).applyLanguagePreference();
    // EXPECT and not ASSERT: a failure must not leave the test before the old locale is restored.
    EXPECT_EQ(QLocale().language(), QLocale::French);
    QLocale::setDefault(before);
}

// The first callable starts the new instance and reports success, the second quits this one. Both
// only record their turn, so the order can be compared as a list.
TEST_F(Settings, RelaunchWritesTheLanguageThenStartsThenQuits)
{
    settings.setAppLanguage(S::AppLanguage::fr);
    QStringList steps;
    settings.relaunchWith(
        [&] {
            // Looks up the language at the moment of starting, so "start:fr" can appear only if
            // the preference was written beforehand.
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

// Each settings file is looked at before anything reads it. One that cannot
// be read as settings (larger than settings can be, as a damaged file system
// leaves one, mostly holes; a named pipe, which a read would wait on for
// ever; a folder; junk) is kept aside under a dated name, never opened to
// read, and told in a sentence that names it and where it went; the
// settings then start from their defaults and are written again. The files
// looked at are those QSettings reads; the organisation's file behind the
// application's is looked at the same way. (A file that cannot be kept
// aside: tests/filesystems/SettingsOnAReadOnlyDiskTest.cpp.)
TEST_F(Settings, AFileThatCannotBeReadAsSettingsIsKeptAsideAndTold)
{
    const QString own = QSettings().fileName();
    // The second path is the folder of the first with ".conf" added: for /x/Org/App.conf it is
    // /x/Org.conf, beside the folder and not inside it.
    EXPECT_EQ(S::userFiles(), QStringList({own, QFileInfo(own).absolutePath() + QStringLiteral(".conf")}));

    // The cast comes before the shift because 1 << 40 does not fit an int. The result is the
    // 1099511627776 named in the expected messages.
    constexpr qint64 oneTiB = qint64(1) << 40;
    const QByteArray lena = "[General]\ndisplayName=Lena\n";
    enum class Kind { file, link, pipe, folder };
    const struct {
        const char* name;
        Kind kind;
        QByteArray bytes;
        // Applied by resizing after the bytes are written, so the large files are mostly holes and
        // need little disk space.
        qint64 size; // -1: as the bytes are
        bool organisations; // the organisation's file, behind the application's own
        // The middle part of the expected sentence; the notice and the log line are both built
        // around it, so its wording must match exactly.
        const char* why;    // empty: read as it is
    } cases[] = {
        {"1 TiB", Kind::file, lena, oneTiB, false, "is 1099511627776 bytes long, longer than settings can be (16777216 bytes)"},
        {"one byte past the bound", Kind::file, lena, S::largestFile + 1, false, "is 16777217 bytes long, longer than settings can be (16777216 bytes)"},
        {"1 TiB through a link", Kind::link, lena, oneTiB, false, "is 1099511627776 bytes long, longer than settings can be (16777216 bytes)"},
        // Filled to the bound with a comment: holes would read as a line that is no setting.
        {"at the bound", Kind::file, lena + ';' + QByteArray(S::largestFile - lena.size() - 1, ' '), S::largestFile, false, ""},
        {"a named pipe", Kind::pipe, {}, -1, false, "is a named pipe"},
        {"a folder", Kind::folder, {}, -1, false, "is a folder"},
        {"junk", Kind::file, "\x01\x02\xff\xfe garbage\n=\n[[[\n", -1, false, "does not read as settings"},
        // Lines that are no settings, found only once their section is read.
        {"zeros, as a power cut can leave", Kind::file, QByteArray(4096, '\0'), -1, false, "does not read as settings"},
        {"settings cut into by zeros", Kind::file, lena + QByteArray(512, '\0') + "\ndensity=compact\n", -1, false, "does not read as settings"},
        {"a line that is no setting", Kind::file, "[Stages]\nQualified\n", -1, false, "does not read as settings"},
        {"the organisation's file a named pipe", Kind::pipe, {}, -1, true, "is a named pipe"},
    };
    // The mark and the date go before the extension, with four, two, two and six digits. The
    // anchors allow nothing more before or after.
    const QRegularExpression datedName(QStringLiteral(R"(^(com\.quillmere\.mac|Quillmere)\.damaged-\d{4}-\d\d-\d\d-\d{6}\.conf$)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, since the number of files kept aside is counted below.
        QTemporaryDir folder;
        const QString ownFile = folder.filePath(QStringLiteral("com.quillmere.mac.conf"));
        const QString orgFile = folder.filePath(QStringLiteral("Quillmere.conf"));
        const QString path = c.organisations ? orgFile : ownFile;
        // The own file exists beside a damaged organisation's file only, and is sound there, so
        // the end of the loop can check that it was left in place and read.
        if (c.organisations) test::writeBytes(ownFile, "[General]\ndisplayName=Own\n");
        // For a link, the bytes go to the target and the path under test is only the link; in the
        // other rows both are the same.
        const QString real = c.kind == Kind::link ? folder.filePath(QStringLiteral("elsewhere.conf")) : path;
        switch (c.kind) {
        case Kind::pipe: ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); break;
        case Kind::folder: ASSERT_TRUE(QDir().mkpath(path)); break;
        // The link is made first and leads nowhere until the shared file case, reached by falling
        // through, writes its target.
        case Kind::link: ASSERT_TRUE(QFile::link(real, path)); [[fallthrough]];
        case Kind::file:
            test::writeBytes(real, c.bytes);
            // Growing a file adds zeros after its bytes. In the row at the bound the comment
            // already fills all 16777216 bytes, so resizing changes nothing.
            if (c.size >= 0) {
                ASSERT_TRUE(QFile::resize(real, c.size));
            }
            break;
        }

        // Has to exist before the settings are opened, as that call is what logs.
        test::LogRecorder log;
        QStringList notices;
        std::unique_ptr<QSettings> store = S::openUserSettings({ownFile, orgFile}, &notices);
        // Without QDir::System the listing would leave out named pipes, and the row for a pipe
        // kept aside would seem to have kept nothing.
        const QStringList kept =
            QDir(folder.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::AllEntries | QDir::System);
        // The row at exactly the bound must go through untouched: nothing kept aside, no notice,
        // no log line, and the name read normally. The store is moved away here, so the rest of
        // the loop must be skipped.
        if (QByteArray(c.why).isEmpty()) {
            EXPECT_TRUE(kept.isEmpty()) << kept.join(' ').toStdString();
            EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
            EXPECT_TRUE(log.texts().isEmpty()) << log.texts().join('|').toStdString();
            EXPECT_EQ(QFileInfo(path).size(), c.size);
            EXPECT_EQ(AppSettings(std::move(store)).displayName(), "Lena");
            continue;
        }
        // Stops the test if nothing was kept, since the checks below take the first entry of the
        // list.
        ASSERT_EQ(kept.size(), 1) << log.texts().join('|').toStdString();
        const QString keptPath = folder.filePath(kept.front());
        EXPECT_TRUE(datedName.match(kept.front()).hasMatch()) << kept.front().toStdString();
        // exists() follows links and would miss one whose target is gone, so the link itself is
        // asked about too.
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        // A link is kept aside as the link it is; what it leads to stays.
        EXPECT_EQ(QFileInfo(keptPath).isSymLink(), c.kind == Kind::link);
        // Pipes and folders are left out: opening a pipe for reading would wait for a writer, and
        // a folder has no bytes to compare.
        if (c.kind == Kind::file || c.kind == Kind::link) {
            QFile keptFile(keptPath);
            ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
            // Reads only as many bytes as the row wrote, 27 for the plain settings text, so the
            // file of 1 TiB is never read through.
            EXPECT_EQ(keptFile.read(c.bytes.size()), c.bytes); // unchanged
        }
        // Exactly one notice, even though two files are looked at. It speaks of the settings the
        // file held; the log line below is worded slightly differently, so the two texts must be
        // kept apart.
        EXPECT_EQ(notices, QStringList{QStringLiteral("The settings file %1 %2: it is kept as %3, and the settings it "
                                                      "held start from their defaults.")
                                           .arg(path, QLatin1String(c.why), keptPath)});
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_EQ(log.lines().front().category, QStringLiteral("com.quillmere.mac.data"));
        EXPECT_EQ(log.texts().front(), QStringLiteral("The settings file %1 %2: it is kept as %3, and the settings "
                                                      "start from their defaults")
                                           .arg(path, QLatin1String(c.why), keptPath));

        // The application's own file is read when it is sound; written
        // again, it reads back.
        AppSettings fresh(std::move(store));
        // With a damaged organisation's file the own one still supplies "Own"; in the other rows
        // the own file has been moved away and the empty default is read.
        EXPECT_EQ(fresh.displayName(), c.organisations ? "Own" : "");
        fresh.setDisplayName(QStringLiteral("Lena Voss"));
        // The status tells of a failed write only after the write was tried, so the sync comes
        // first.
        fresh.store().sync();
        EXPECT_EQ(fresh.store().status(), QSettings::NoError);
        EXPECT_EQ(QSettings(ownFile, QSettings::IniFormat).value(QStringLiteral("displayName")).toString(), "Lena Voss");
    }
}

// The start reads each settings file once: the look at it before it is
// used reads it as settings, and the settings made then take that reading
// over (QSettings keeps a file it parsed, unchanged since, for the next
// object over it). Told by the file system's own account of the reads of
// the file (each read of it, apart from the others by its opening and
// closing), for a small file and for one of many keys.
TEST_F(Settings, EachSettingsFileIsReadOnceAtTheStart)
{
    // One key gives a file of 27 bytes, 20000 keys one of about 400 KB, which takes more than a
    // single read call. The count must be 1 for both.
    for (const int keys : {1, 20000}) {
        SCOPED_TRACE(keys);
        QTemporaryDir folder;
        const QString ownFile = folder.filePath(QStringLiteral("com.quillmere.mac.conf"));
        QByteArray bytes = "[General]\ndisplayName=Lena\n";
        // Starts at 1 because displayName is already the first key, so 20000 keys means 19999 of
        // these lines.
        for (int i = 1; i < keys; ++i) bytes += "stage" + QByteArray::number(i) + "=Qualified\n";
        test::writeBytes(ownFile, bytes);
        // Non-blocking, so that the loop below ends when no events are left instead of waiting for
        // more.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // The watch is set after the file has been written, so the test's own writing is not part
        // of the account.
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(ownFile).constData(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE), 0);

        QStringList notices;
        // The organisation's file does not exist here, and its absence must not cause a notice.
        std::unique_ptr<QSettings> store =
            S::openUserSettings({ownFile, folder.filePath(QStringLiteral("Quillmere.conf"))}, &notices);
        EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
        // Reads a value before the events are counted, so a second reading of the file brought on
        // by using the settings would be counted too.
        EXPECT_EQ(AppSettings(std::move(store)).displayName(), "Lena");

        // Each opening followed by a read of its bytes.
        int reads = 0;
        // True once the current opening has had a read. It lives outside both loops because the
        // events of one opening may be split over two buffers.
        bool readSinceOpen = false;
        // Events are used in place through a cast pointer, so the buffer needs the alignment of
        // the event structure.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) readSinceOpen = false;
                // Only the first access after an opening counts, as exchange returns the old flag
                // while setting it. Open, access, access gives 1; a further open and access would
                // give 2; an opening without an access adds nothing.
                if ((event->mask & IN_ACCESS) && !std::exchange(readSinceOpen, true)) ++reads;
                // An event may be followed by a name of len bytes, so the step to the next one has
                // to include it.
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        ::close(watch);
        EXPECT_EQ(reads, 1);
    }
}

} // namespace
