/*
 * Checks and stores the two halves of the service's setup in separate places: the address in the
 * QSettings store, the credential in the keychain. setAddress() writes only what addressError()
 * has accepted. An object holds nothing but a reference to the store, so it can be made for a
 * single call, but the store must outlive it.
 */
#include "views/settings/AIServiceSettings.h"

#include "platform/Keychain.h"
#include "sync/MacProxyService.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>
#include <QSettings>
#include <QUrl>

namespace qm {

namespace {

constexpr TextContext trAIServiceSettings{ "AIServiceSettings" };

QString addressKey() { return QString::fromLatin1(MacProxyService::baseUrlKey); }
QString credentialAccount() { return QString::fromLatin1(MacProxyService::credentialAccount); }

} // namespace

AIServiceSettings::AIServiceSettings(QSettings& store) : store_(store) {}

QString AIServiceSettings::address() const { return store_.value(addressKey()).toString(); }

std::optional<QString> AIServiceSettings::addressError(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Empty is no error, because setAddress() takes it as the request to remove the setting.
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return trAIServiceSettings("Enter a web address such as https://ai.example.com.");
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return trAIServiceSettings("Only https addresses are accepted.");
    if (url.host().isEmpty()) return trAIServiceSettings("The address has no host name.");
    // A secret in the address would land in the settings file.
    if (!url.userInfo().isEmpty()) return trAIServiceSettings("The address must not contain a user name or password.");
    if (url.hasQuery() || url.hasFragment()) return trAIServiceSettings("The address must not contain a query or fragment.");
    return std::nullopt;
}

std::optional<QString> AIServiceSettings::setAddress(const QString& text)
{
    if (auto error = addressError(text)) return error;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        store_.remove(addressKey());
    else
        store_.setValue(addressKey(), QUrl(trimmed, QUrl::StrictMode).toString(QUrl::StripTrailingSlash));
    store_.sync();
    return std::nullopt;
}

bool AIServiceSettings::hasCredential() const
{
    const std::optional<QString> stored = readKeychainString(credentialAccount());
    // A keychain item with an empty text counts as not set.
    return stored && !stored->isEmpty();
}

QString AIServiceSettings::credentialStatus() const { return hasCredential() ? trAIServiceSettings("Saved") : trAIServiceSettings("Not set"); }

std::optional<QString> AIServiceSettings::saveCredential(const QString& credential)
{
    const QString trimmed = credential.trimmed();
    if (trimmed.isEmpty()) return trAIServiceSettings("Enter the access credential of the AI service.");
    if (!saveKeychainString(trimmed, credentialAccount())) return trAIServiceSettings("The credential could not be saved in the keyring.");
    return std::nullopt;
}

bool AIServiceSettings::removeCredential() { return deleteKeychainItem(credentialAccount()); }

} // namespace qm
