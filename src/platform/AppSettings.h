// The user's preferences, one shared object over the application's settings
// store (QSettings): every property reads its key at each access, and writes
// it at each change; an absent key reads as the default, and reading never
// writes anything. Change signals fire when a stored value changes.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace qm {

class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString appLanguageRaw READ appLanguageRaw WRITE setAppLanguageRaw NOTIFY appLanguageRawChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString organizationName READ organizationName WRITE setOrganizationName NOTIFY organizationNameChanged)
    Q_PROPERTY(QString emailSignature READ emailSignature WRITE setEmailSignature NOTIFY emailSignatureChanged)
    Q_PROPERTY(QString appearanceRaw READ appearanceRaw WRITE setAppearanceRaw NOTIFY appearanceRawChanged)
    Q_PROPERTY(QString densityRaw READ densityRaw WRITE setDensityRaw NOTIFY densityRawChanged)
    Q_PROPERTY(QString defaultReportDetailLevelRaw READ defaultReportDetailLevelRaw
                   WRITE setDefaultReportDetailLevelRaw NOTIFY defaultReportDetailLevelRawChanged)
    Q_PROPERTY(QString defaultExportFormatRaw READ defaultExportFormatRaw WRITE setDefaultExportFormatRaw
                   NOTIFY defaultExportFormatRawChanged)
    Q_PROPERTY(QString defaultExportFolder READ defaultExportFolder WRITE setDefaultExportFolder
                   NOTIFY defaultExportFolderChanged)
    Q_PROPERTY(bool preferOnDeviceAI READ preferOnDeviceAI WRITE setPreferOnDeviceAI NOTIFY preferOnDeviceAIChanged)
    Q_PROPERTY(bool mcpServerEnabled READ mcpServerEnabled WRITE setMcpServerEnabled NOTIFY mcpServerEnabledChanged)

public:
    enum class AppLanguage { system, en, fr };
    enum class Appearance { system, light, dark };
    enum class Density { compact, comfortable };
    enum class ReportDetailLevel { brief, standard, detailed };
    enum class ExportFormat { csv, hubspot, salesforce, pipedrive, xlsx, vcard };

    // The keys, exactly as they are stored.
    static constexpr const char* appLanguageKey = "appLanguage";
    static constexpr const char* displayNameKey = "displayName";
    static constexpr const char* organizationNameKey = "organizationName";
    static constexpr const char* emailSignatureKey = "emailSignature";
    static constexpr const char* appearanceKey = "appearance";
    static constexpr const char* densityKey = "density";
    static constexpr const char* defaultReportDetailLevelKey = "defaultReportDetailLevel";
    static constexpr const char* defaultExportFormatKey = "defaultExportFormat";
    static constexpr const char* defaultExportFolderKey = "defaultExportFolder";
    static constexpr const char* preferOnDeviceAIKey = "preferOnDeviceAI";
    static constexpr const char* mcpServerEnabledKey = "mcpServerEnabled";
    // The interface languages to use from the next start on: a list with one
    // code, or absent for the system's own order.
    static constexpr const char* languagesKey = "AppleLanguages";

    // The one settings object of the process, over the application's
    // QSettings (made on first use, on the calling thread: the main one).
    // Its files are looked at first (openUserSettings()): the application
    // makes it before anything else reads them.
    static AppSettings& shared();

    // The largest settings file there can be. What the application keeps
    // there is a few choices and short texts, what the user types (a
    // signature), the pipeline's stages and a note of the store's damage:
    // far less than a megabyte, even written as escapes.
    static constexpr qint64 largestFile = 16ll * 1024 * 1024;
    // The files QSettings reads the application's settings from in the
    // user's own folder (the application's own, then its organisation's),
    // where the application's names and Qt's test mode put them.
    static QStringList userFiles();
    // The settings over files (the application's own first, then its
    // organisation's, as QSettings reads them), each looked at before
    // anything reads it: one that is no plain file (a folder, a named pipe,
    // a device), larger than largestFile, unreadable or not readable as
    // settings is kept aside under a dated name, and the settings go on
    // without it. One that cannot be kept aside is not read at all: without
    // the application's own file the settings are their defaults for the run
    // and nothing is written; without the organisation's, the application's
    // own is read alone. Nothing is ever opened in a way that blocks. Each
    // file that could not be used has a sentence in notices, for the window.
    static std::unique_ptr<QSettings> openUserSettings(const QStringList& files, QStringList* notices);
    // What the shared object's start found of its files (openUserSettings()):
    // empty when all was well.
    const QStringList& startNotices() const { return startNotices_; }

    // A settings object over the given store (tests give one in a temporary
    // folder).
    explicit AppSettings(std::unique_ptr<QSettings> store, QObject* parent = nullptr);
    ~AppSettings() override;

    // The underlying store, for the few other keys kept beside the settings.
    QSettings& store() const { return *store_; }

    QString appLanguageRaw() const;
    void setAppLanguageRaw(const QString& value);
    QString displayName() const;
    void setDisplayName(const QString& value);
    QString organizationName() const;
    void setOrganizationName(const QString& value);
    QString emailSignature() const;
    void setEmailSignature(const QString& value);
    QString appearanceRaw() const;
    void setAppearanceRaw(const QString& value);
    QString densityRaw() const;
    void setDensityRaw(const QString& value);
    QString defaultReportDetailLevelRaw() const;
    void setDefaultReportDetailLevelRaw(const QString& value);
    QString defaultExportFormatRaw() const;
    void setDefaultExportFormatRaw(const QString& value);
    QString defaultExportFolder() const; // empty: no folder chosen
    void setDefaultExportFolder(const QString& value);
    bool preferOnDeviceAI() const;
    void setPreferOnDeviceAI(bool value);
    bool mcpServerEnabled() const;
    void setMcpServerEnabled(bool value);

    // Typed views of the raw texts; a text that names no case (compared
    // exactly) reads as the default case. Setting writes the case's raw text.
    AppLanguage appLanguage() const;
    void setAppLanguage(AppLanguage value);
    Appearance appearance() const;
    void setAppearance(Appearance value);
    Density density() const;
    void setDensity(Density value);
    ReportDetailLevel defaultReportDetailLevel() const;
    void setDefaultReportDetailLevel(ReportDetailLevel value);
    ExportFormat defaultExportFormat() const;
    void setDefaultExportFormat(ExportFormat value);

    // Writes the chosen interface language under "AppleLanguages" for the
    // next start (a list holding "en" or "fr"), or removes that key for the
    // system language.
    void writeLanguagePreference();
    // The language written for this start, applied as the default locale;
    // call once at start-up, before any window is made.
    void applyLanguagePreference() const;

    // The same for the shared object.
    static void applyLanguage();
    // Applies the language, starts a fresh instance of this executable and
    // asks the running one to quit.
    static void relaunch();
    // The argument a relaunched instance is started with: it waits for the
    // one that started it to end instead of asking it to come forward.
    static constexpr const char* relaunchArgument = "--relaunched";
    // relaunch() with the two steps given: start the new instance (false when
    // it could not be started) and quit. When the start fails, the running
    // instance stays.
    void relaunchWith(const std::function<bool()>& startNewInstance, const std::function<void()>& quit);

Q_SIGNALS:
    void appLanguageRawChanged();
    void displayNameChanged();
    void organizationNameChanged();
    void emailSignatureChanged();
    void appearanceRawChanged();
    void densityRawChanged();
    void defaultReportDetailLevelRawChanged();
    void defaultExportFormatRawChanged();
    void defaultExportFolderChanged();
    void preferOnDeviceAIChanged();
    void mcpServerEnabledChanged();

private:
    QString text(const char* key, const QString& fallback) const;
    bool setText(const char* key, const QString& fallback, const QString& value);
    bool flag(const char* key, bool fallback) const;
    bool setFlag(const char* key, bool fallback, bool value);

    std::unique_ptr<QSettings> store_;
    QStringList startNotices_;
};

// Raw texts (exact, as stored), parsing (exact match, else nothing), all cases
// in order, and display texts of the enumerations.
QString toRaw(AppSettings::AppLanguage value);
QString toRaw(AppSettings::Appearance value);
QString toRaw(AppSettings::Density value);
QString toRaw(AppSettings::ReportDetailLevel value);
QString toRaw(AppSettings::ExportFormat value);

template <class E> std::optional<E> fromRaw(const QString& raw);
template <> std::optional<AppSettings::AppLanguage> fromRaw(const QString& raw);
template <> std::optional<AppSettings::Appearance> fromRaw(const QString& raw);
template <> std::optional<AppSettings::Density> fromRaw(const QString& raw);
template <> std::optional<AppSettings::ReportDetailLevel> fromRaw(const QString& raw);
template <> std::optional<AppSettings::ExportFormat> fromRaw(const QString& raw);

template <class E> QList<E> allCases();
template <> QList<AppSettings::AppLanguage> allCases();
template <> QList<AppSettings::Appearance> allCases();
template <> QList<AppSettings::Density> allCases();
template <> QList<AppSettings::ReportDetailLevel> allCases();
template <> QList<AppSettings::ExportFormat> allCases();

// "System" is translated for the current locale; the language names are fixed.
QString displayName(AppSettings::AppLanguage value);
QString displayName(AppSettings::ReportDetailLevel value);
QString displayName(AppSettings::ExportFormat value);

} // namespace qm
