/*
 * Keeps the user's settings in a QSettings store and gives them out as texts, flags and
 * enumeration values. At the first use of shared(), openUserSettings() checks each settings file,
 * sets aside one that cannot be read, and picks the store that fits what is left. Getters read the
 * store each time, with a fallback for a missing key; setters write to it and signal only when the
 * visible value changes. Enumerations are stored as raw texts from constant tables. The language
 * is written as a separate preference, which a start of the application applies.
 */
#include "platform/AppSettings.h"

#include "platform/LogCategories.h"
#include "platform/KeptAside.h"
#include "platform/OversizedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <array>
#include <memory>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qm {

namespace {

// Pairs each case with the text it is stored as; the size is part of the type, so a table declares
// how many cases it holds.
template <class E, size_t N> using RawTable = std::array<std::pair<E, const char*>, N>;

// In these tables the row order is the order of allCases(). The texts are what settings files
// hold: if one is changed, a value stored under the old text no longer parses and reads as the
// default.
constexpr RawTable<AppSettings::AppLanguage, 3> languageRaws{{
    {AppSettings::AppLanguage::system, "system"},
    {AppSettings::AppLanguage::en, "en"},
    {AppSettings::AppLanguage::fr, "fr"},
}};
constexpr RawTable<AppSettings::Appearance, 3> appearanceRaws{{
    {AppSettings::Appearance::system, "system"},
    {AppSettings::Appearance::light, "light"},
    {AppSettings::Appearance::dark, "dark"},
}};
constexpr RawTable<AppSettings::Density, 2> densityRaws{{
    {AppSettings::Density::compact, "compact"},
    {AppSettings::Density::comfortable, "comfortable"},
}};
constexpr RawTable<AppSettings::ReportDetailLevel, 3> detailLevelRaws{{
    {AppSettings::ReportDetailLevel::brief, "brief"},
    {AppSettings::ReportDetailLevel::standard, "standard"},
    {AppSettings::ReportDetailLevel::detailed, "detailed"},
}};
constexpr RawTable<AppSettings::ExportFormat, 6> exportFormatRaws{{
    {AppSettings::ExportFormat::csv, "csv"},
    {AppSettings::ExportFormat::hubspot, "hubspot"},
    {AppSettings::ExportFormat::salesforce, "salesforce"},
    {AppSettings::ExportFormat::pipedrive, "pipedrive"},
    {AppSettings::ExportFormat::xlsx, "xlsx"},
    {AppSettings::ExportFormat::vcard, "vcard"},
}};

// Gives an empty text for a value without a row.
template <class E, size_t N> QString rawOf(const RawTable<E, N>& table, E value)
{
    for (const auto& [e, raw] : table)
        if (e == value) return QString::fromLatin1(raw);
    return {};
}

// Matches the exact text, letter case included: "fr" is found, "FR" is not and gives no value.
template <class E, size_t N> std::optional<E> parse(const RawTable<E, N>& table, const QString& raw)
{
    for (const auto& [e, text] : table)
        if (raw == QLatin1String(text)) return e;
    return std::nullopt;
}

template <class E, size_t N> QList<E> casesOf(const RawTable<E, N>& table)
{
    QList<E> cases;
    for (const auto& entry : table) cases.append(entry.first);
    return cases;
}

QString key(const char* name) { return QString::fromLatin1(name); }

} // namespace

// ---- enumerations

QString toRaw(AppSettings::AppLanguage value) { return rawOf(languageRaws, value); }
QString toRaw(AppSettings::Appearance value) { return rawOf(appearanceRaws, value); }
QString toRaw(AppSettings::Density value) { return rawOf(densityRaws, value); }
QString toRaw(AppSettings::ReportDetailLevel value) { return rawOf(detailLevelRaws, value); }
QString toRaw(AppSettings::ExportFormat value) { return rawOf(exportFormatRaws, value); }

// A caller names the type, as in fromRaw<Density>(raw), since the argument is a QString in each of
// these and cannot select one.
template <> std::optional<AppSettings::AppLanguage> fromRaw(const QString& raw) { return parse(languageRaws, raw); }
template <> std::optional<AppSettings::Appearance> fromRaw(const QString& raw) { return parse(appearanceRaws, raw); }
template <> std::optional<AppSettings::Density> fromRaw(const QString& raw) { return parse(densityRaws, raw); }
template <> std::optional<AppSettings::ReportDetailLevel> fromRaw(const QString& raw)
{
    return parse(detailLevelRaws, raw);
}
template <> std::optional<AppSettings::ExportFormat> fromRaw(const QString& raw)
{
    return parse(exportFormatRaws, raw);
}

template <> QList<AppSettings::AppLanguage> allCases() { return casesOf(languageRaws); }
template <> QList<AppSettings::Appearance> allCases() { return casesOf(appearanceRaws); }
template <> QList<AppSettings::Density> allCases() { return casesOf(densityRaws); }
template <> QList<AppSettings::ReportDetailLevel> allCases() { return casesOf(detailLevelRaws); }
template <> QList<AppSettings::ExportFormat> allCases() { return casesOf(exportFormatRaws); }

// Language names are shown in their own language and stay the same under any translation; only
// "System" is translated.
QString displayName(AppSettings::AppLanguage value)
{
    switch (value) {
    case AppSettings::AppLanguage::system: return QCoreApplication::translate("AppSettings", "System");
    case AppSettings::AppLanguage::en: return QStringLiteral("English");
    case AppSettings::AppLanguage::fr: return QStringLiteral("Français");
    }
    return {};
}

QString displayName(AppSettings::ReportDetailLevel value)
{
    switch (value) {
    case AppSettings::ReportDetailLevel::brief: return QCoreApplication::translate("AppSettings", "Brief");
    case AppSettings::ReportDetailLevel::standard: return QCoreApplication::translate("AppSettings", "Standard");
    case AppSettings::ReportDetailLevel::detailed: return QCoreApplication::translate("AppSettings", "Detailed");
    }
    return {};
}

// The text for display only, translated at each call; toRaw() gives the one to store.
QString displayName(AppSettings::ExportFormat value)
{
    switch (value) {
    case AppSettings::ExportFormat::csv: return QCoreApplication::translate("AppSettings", "CSV (Generic)");
    case AppSettings::ExportFormat::hubspot: return QCoreApplication::translate("AppSettings", "CSV (HubSpot)");
    case AppSettings::ExportFormat::salesforce:
        return QCoreApplication::translate("AppSettings", "CSV (Salesforce)");
    case AppSettings::ExportFormat::pipedrive: return QCoreApplication::translate("AppSettings", "CSV (Pipedrive)");
    case AppSettings::ExportFormat::xlsx: return QCoreApplication::translate("AppSettings", "Excel (XLSX)");
    case AppSettings::ExportFormat::vcard: return QCoreApplication::translate("AppSettings", "vCard");
    }
    return {};
}

// ---- the settings object

AppSettings& AppSettings::shared()
{
    // Lives for the whole process on purpose; QSettings() follows the
    // organisation and application names (and Qt's test mode).
    static AppSettings* instance = [] {
        // Runs once, at the first call. The organisation and application names have to be set by
        // then, because the choice of file is not made again. The notices are gathered before the
        // settings object exists and handed to it afterwards.
        QStringList notices;
        std::unique_ptr<QSettings> store = openUserSettings(userFiles(), &notices);
        auto* settings = new AppSettings(std::move(store));
        settings->startNotices_ = notices;
        return settings;
    }();
    return *instance;
}

QStringList AppSettings::userFiles()
{
    // As QSettings places them for the native format on this platform.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/');
    // With organisation "Org" and application "App" the list is Org/App.conf, then Org.conf, both
    // in the configuration folder. Without an application name only Org.conf is listed, and it
    // then counts as the first file.
    QString organization = QCoreApplication::organizationName();
    if (organization.isEmpty()) organization = QStringLiteral("Unknown Organization");
    const QString application = QCoreApplication::applicationName();
    QStringList files;
    if (!application.isEmpty()) files << folder + organization + QLatin1Char('/') + application + QStringLiteral(".conf");
    files << folder + organization + QStringLiteral(".conf");
    return files;
}

namespace {

// What keeps the settings file at path from being read, in words that follow
// "it " ("is a named pipe"); empty when it is absent or may be read. A plain
// file within the bound is opened without blocking and read as settings;
// when it reads, reading holds that reading.
QString whyUnusable(const QString& path, qint64 largest, std::unique_ptr<QSettings>* reading)
{
    // The system calls below take the path in the file system's encoding, not as a QString.
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // Through a link, as QSettings reads it.
    if (::stat(name.constData(), &st) != 0) {
        // An absent file is no problem: the answer is empty and reading stays null, which tells
        // the caller there is nothing to hold.
        if (errno == ENOENT) return {};
        return QStringLiteral("cannot be looked at: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Looked at before the file is opened, since opening a named pipe can wait for its other end.
    if (const QString thing = notAPlainFile(st.st_mode); !thing.isEmpty()) return QStringLiteral("is ") + thing;
    // The limit itself is still allowed. Checking the size first avoids loading a huge file into
    // memory just to find that it holds no settings.
    if (st.st_size > largest)
        return QStringLiteral("is %1 bytes long, longer than settings can be (%2 bytes)").arg(st.st_size).arg(largest);
    // The path may have been replaced since stat(). O_NONBLOCK keeps the open from waiting if it
    // is now a pipe, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat opened {};
    // Repeats the checks on the file that was really opened, as the earlier answer was about the
    // path and may be out of date.
    const bool plain = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size <= largest;
    ::close(fd);
    if (!plain) return QStringLiteral("changed while it was looked at");
    // QSettings finds a line that is no setting only as it reads the
    // section holding it, when a key of it is first asked for: every key is
    // asked for here, so that such a line anywhere (a file of zeros, as a
    // power cut can leave) is found before the file is taken for settings.
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    [[maybe_unused]] const QStringList keys = settings->allKeys();
    // allKeys() returns no error of its own; a line that could not be parsed shows only in
    // status(), so this test has to follow it.
    if (settings->status() != QSettings::NoError) return QStringLiteral("does not read as settings");
    *reading = std::move(settings);
    return {};
}

} // namespace

// Gives a store in every case, falling back step by step: the standard settings, the first file
// alone, or memory only. Each unusable file is logged and, when notices is given, described there
// for the user. An empty list of files ends with an empty file name, and so in memory.
std::unique_ptr<QSettings> AppSettings::openUserSettings(const QStringList& files, QStringList* notices)
{
    bool ownRead = true;      // the application's own file (the first) may be read
    bool othersRead = true;   // and so may the others
    // The files that read, each held as read until the settings are made,
    // which take that reading over: a file is read once, however many keys
    // it holds (QSettings keeps a file no object holds for the next one only
    // while it is small).
    std::vector<std::unique_ptr<QSettings>> readings;
    // The index matters: file 0 is the application's own, and failing to set it aside has a
    // heavier effect than for the files after it.
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        std::unique_ptr<QSettings> reading;
        const QString why = whyUnusable(file, largestFile, &reading);
        if (why.isEmpty()) {
            // Null for an absent file, which needs no holding.
            if (reading) readings.push_back(std::move(reading));
            continue;
        }
        const KeptAside aside = keepAsideDated(file, file);
        if (!aside.failed() && aside.kept.isEmpty()) continue; // gone meanwhile
        const QString shown = QDir::toNativeSeparators(file);
        QString notice;
        // Once the file is kept under another name both flags stay true, so its old path can be
        // used again and starts without settings.
        if (!aside.failed()) {
            qCWarning(lcData, "The settings file %s %s: it is kept as %s, and the settings start from their defaults",
                      qUtf8Printable(file), qUtf8Printable(why), qUtf8Printable(aside.kept));
            notice = QCoreApplication::translate("AppSettings", "The settings file %1 %2: it is kept as %3, and the "
                                                                "settings it held start from their defaults.")
                         .arg(shown, why, QDir::toNativeSeparators(aside.kept));
        } else {
            qCCritical(lcData, "The settings file %s %s, and could not be kept as %s (%s): it is not read",
                       qUtf8Printable(file), qUtf8Printable(why), qUtf8Printable(aside.tried),
                       qUtf8Printable(qt_error_string(aside.error)));
            (i == 0 ? ownRead : othersRead) = false;
            // The two texts differ in what the user loses: changes are not kept when the first
            // file is refused, while for a later one only its own content is missed.
            notice = i == 0 ? QCoreApplication::translate("AppSettings",
                                                          "The settings file %1 %2, and could not be kept aside (%3): "
                                                          "it is not read, the settings are their defaults for this "
                                                          "run, and changes to them are not kept.")
                            : QCoreApplication::translate("AppSettings", "The settings file %1 %2, and could not be "
                                                                         "kept aside (%3): it is not read.");
            // The three values are put in by one call, so a "%1" inside a path or a reason is not
            // taken for a place to fill. Both texts therefore need the same order: file, reason,
            // error.
            notice = notice.arg(shown, why, qt_error_string(aside.error));
        }
        if (notices) *notices << notice;
    }
    // An empty name: settings held in memory for the run, read from nowhere.
    if (!ownRead) return std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    // The application's own file alone, without the others behind it.
    if (!othersRead || files != userFiles()) return std::make_unique<QSettings>(files.value(0), QSettings::IniFormat);
    // Only for the standard list with no file refused. QSettings finds the same files from the
    // application's names and looks in the organisation's file for keys missing from the first.
    return std::make_unique<QSettings>();
}

// Takes over the store, which must not be null: the getters and setters use it unchecked.
AppSettings::AppSettings(std::unique_ptr<QSettings> store, QObject* parent)
    : QObject(parent), store_(std::move(store))
{
}

// Defined here because destroying a unique_ptr needs the complete QSettings type.
AppSettings::~AppSettings() = default;

// The fallback stands in only for a missing key. An empty text that was stored is returned as it
// is.
QString AppSettings::text(const char* name, const QString& fallback) const
{
    const QVariant value = store_->value(key(name));
    return value.isValid() ? value.toString() : fallback;
}

// Returns whether the value a reader sees has changed, not whether the file has. If appearance was
// never set and "system" is written, the key is stored, but the result is false because the
// fallback was "system" already.
bool AppSettings::setText(const char* name, const QString& fallback, const QString& value)
{
    const QString before = text(name, fallback);
    store_->setValue(key(name), value);
    return before != value;
}

// An INI file gives the value back as text; toBool() takes an empty text, "0" and "false" as false
// and other texts as true.
bool AppSettings::flag(const char* name, bool fallback) const
{
    const QVariant value = store_->value(key(name));
    return value.isValid() ? value.toBool() : fallback;
}

// The value before is read ahead of the write, with the same fallback as the getter; otherwise the
// comparison would miss a change or report a false one.
bool AppSettings::setFlag(const char* name, bool fallback, bool value)
{
    const bool before = flag(name, fallback);
    store_->setValue(key(name), value);
    return before != value;
}

// Makes a getter and a setter from one key and one fallback, so the two cannot disagree on the
// default. The signal's name is the getter's with "Changed" added, and the fallback has to be a
// string literal for QStringLiteral.
#define QM_TEXT_SETTING(getter, setter, keyName, fallback)                                \
    QString AppSettings::getter() const { return text(keyName, QStringLiteral(fallback)); } \
    void AppSettings::setter(const QString& value)                                         \
    {                                                                                      \
        if (setText(keyName, QStringLiteral(fallback), value)) Q_EMIT getter##Changed();   \
    }

// The fallbacks of the enumeration settings have to match the value_or() cases in the typed
// getters below, or a missing key and an unknown text would give different defaults.
QM_TEXT_SETTING(appLanguageRaw, setAppLanguageRaw, appLanguageKey, "system")
QM_TEXT_SETTING(displayName, setDisplayName, displayNameKey, "")
QM_TEXT_SETTING(organizationName, setOrganizationName, organizationNameKey, "")
QM_TEXT_SETTING(emailSignature, setEmailSignature, emailSignatureKey, "")
QM_TEXT_SETTING(appearanceRaw, setAppearanceRaw, appearanceKey, "system")
QM_TEXT_SETTING(densityRaw, setDensityRaw, densityKey, "comfortable")
QM_TEXT_SETTING(defaultReportDetailLevelRaw, setDefaultReportDetailLevelRaw, defaultReportDetailLevelKey, "standard")
QM_TEXT_SETTING(defaultExportFormatRaw, setDefaultExportFormatRaw, defaultExportFormatKey, "csv")
QM_TEXT_SETTING(defaultExportFolder, setDefaultExportFolder, defaultExportFolderKey, "")

#undef QM_TEXT_SETTING

bool AppSettings::preferOnDeviceAI() const { return flag(preferOnDeviceAIKey, true); }
void AppSettings::setPreferOnDeviceAI(bool value)
{
    // The fallback true has to be the one the getter uses. Writing true to a setting that was
    // never stored thus sends no signal.
    if (setFlag(preferOnDeviceAIKey, true, value)) Q_EMIT preferOnDeviceAIChanged();
}

bool AppSettings::mcpServerEnabled() const { return flag(mcpServerEnabledKey, false); }
void AppSettings::setMcpServerEnabled(bool value)
{
    if (setFlag(mcpServerEnabledKey, false, value)) Q_EMIT mcpServerEnabledChanged();
}

// A stored text that is no known case, such as "de", reads as system here, while appLanguageRaw()
// still returns it unchanged.
AppSettings::AppLanguage AppSettings::appLanguage() const
{
    return fromRaw<AppLanguage>(appLanguageRaw()).value_or(AppLanguage::system);
}
// Goes through the raw setter, as the other typed setters do, so both ways of setting a value send
// the same signal.
void AppSettings::setAppLanguage(AppLanguage value) { setAppLanguageRaw(toRaw(value)); }

AppSettings::Appearance AppSettings::appearance() const
{
    return fromRaw<Appearance>(appearanceRaw()).value_or(Appearance::system);
}
void AppSettings::setAppearance(Appearance value) { setAppearanceRaw(toRaw(value)); }

AppSettings::Density AppSettings::density() const
{
    return fromRaw<Density>(densityRaw()).value_or(Density::comfortable);
}
void AppSettings::setDensity(Density value) { setDensityRaw(toRaw(value)); }

AppSettings::ReportDetailLevel AppSettings::defaultReportDetailLevel() const
{
    return fromRaw<ReportDetailLevel>(defaultReportDetailLevelRaw()).value_or(ReportDetailLevel::standard);
}
void AppSettings::setDefaultReportDetailLevel(ReportDetailLevel value)
{
    setDefaultReportDetailLevelRaw(toRaw(value));
}

AppSettings::ExportFormat AppSettings::defaultExportFormat() const
{
    return fromRaw<ExportFormat>(defaultExportFormatRaw()).value_or(ExportFormat::csv);
}
void AppSettings::setDefaultExportFormat(ExportFormat value) { setDefaultExportFormatRaw(toRaw(value)); }

// ---- language and relaunch

void AppSettings::writeLanguagePreference()
{
    const AppLanguage language = appLanguage();
    // Following the system means having no preference at all, so the key is removed; a stored
    // "system" would later be taken for a locale name.
    if (language == AppLanguage::system)
        store_->remove(key(languagesKey));
    else
        store_->setValue(key(languagesKey), QStringList{toRaw(language)});
    // Written out at once, because a new process may read the file before QSettings would save it
    // by itself.
    store_->sync();
}

void AppSettings::applyLanguagePreference() const
{
    const QStringList languages = store_->value(key(languagesKey)).toStringList();
    // Without a stored language the default locale is left alone. The second test covers a key
    // stored with an empty text, which reads as a list of one empty entry.
    if (!languages.isEmpty() && !languages.first().isEmpty())
        QLocale::setDefault(QLocale(languages.first()));
}

// Stores the choice only; the running process keeps its locale until applyLanguagePreference() is
// called.
void AppSettings::applyLanguage() { shared().writeLanguagePreference(); }

void AppSettings::relaunch()
{
    shared().relaunchWith(
        [] {
            // Detached, so the new instance goes on after this process ends; the result says
            // whether it could be started.
            return QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                           { QString::fromLatin1(relaunchArgument) });
        },
        [] { QCoreApplication::quit(); });
}

// The order matters: the language is saved first for the new instance to find, and quit runs only
// if that instance started. When the start fails, the application keeps running with the
// preference already stored. Both functions must be set, as they are called unchecked.
void AppSettings::relaunchWith(const std::function<bool()>& startNewInstance, const std::function<void()>& quit)
{
    writeLanguagePreference();
    if (startNewInstance()) quit();
}

} // namespace qm
