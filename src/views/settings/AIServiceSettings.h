// The "AI Service" group of the Integrations tab: the https address of the AI
// proxy service (the setting "aiProxyBaseURL") and the user's access
// credential, which goes straight to the keychain item the sync service reads
// and is never read back for display, only reported as saved or not.
#pragma once

#include <QString>
#include <optional>

class QSettings;

namespace qm {

class AIServiceSettings {
public:
    explicit AIServiceSettings(QSettings& store);

    QString address() const;
    // Checks and stores the address; an empty text removes it. Returns the
    // error shown beside the field when the text is refused (nothing is
    // written then).
    std::optional<QString> setAddress(const QString& text);
    // Why a text is not an acceptable address, or nothing when it is.
    static std::optional<QString> addressError(const QString& text);

    bool hasCredential() const;
    // "Saved" or "Not set".
    QString credentialStatus() const;
    // Stores the credential in the keychain (surrounding blanks dropped); an
    // empty credential is refused. Returns the error, or nothing on success.
    std::optional<QString> saveCredential(const QString& credential);
    bool removeCredential();

private:
    QSettings& store_;
};

} // namespace qm
