// The three keychain access functions: one UTF-8 text secret per account of
// the service "com.quillmere.mac". Secrets never fall back to a plain file.
// A keychain that cannot be reached (no Secret Service, a locked keyring
// whose prompt nobody answers) never blocks for long: the first failed call
// gives up after the store's time-out, and from then on the functions fail
// at once, without asking, until probeKeychain() finds the keychain again.
#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace qm {

inline constexpr const char* keychainService = "com.quillmere.mac";
inline constexpr const char* deviceUUIDAccount = "com.quillmere.mac.device_uuid";
inline constexpr const char* bondAccount = "com.quillmere.mac.bond";

// Where the secrets live. The application uses the Secret Service; tests may
// install an in-memory backend.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    virtual std::optional<QString> read(const QString& account) = 0;
    virtual bool save(const QString& text, const QString& account) = 0;
    virtual bool remove(const QString& account) = 0; // true when no item remains
    // Why the last call failed because the keychain itself could not be
    // used (rather than, say, a missing item); nothing when it answered.
    virtual std::optional<QString> unreachableReason() const { return std::nullopt; }
};

// Replaces the backend for the rest of the process (or until replaced again);
// null restores the Secret Service backend.
void setKeychainBackend(std::unique_ptr<KeychainBackend> backend);
std::unique_ptr<KeychainBackend> makeMemoryKeychainBackend();

std::optional<QString> readKeychainString(const QString& account);
bool saveKeychainString(const QString& text, const QString& account);
bool deleteKeychainItem(const QString& account);

// This Mac's device identifier: read, or made and saved when missing. While
// the keychain cannot be reached, one identifier made for this run is used
// (and saved once the keychain answers again, if none is stored by then).
QString deviceIdentifier();

// Why the keychain cannot be used now; nothing while it answers.
std::optional<QString> keychainUnavailableReason();
// Asks the keychain once more, bounded by the time-out, even while it is
// known to be unreachable; true when it answered. Any thread.
bool probeKeychain();

} // namespace qm
