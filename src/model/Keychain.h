// The three keychain access functions: one UTF-8 text secret per account of
// the service "com.quillmere.mac". Secrets never fall back to a plain file.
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
};

// Replaces the backend for the rest of the process (or until replaced again);
// null restores the Secret Service backend.
void setKeychainBackend(std::unique_ptr<KeychainBackend> backend);
std::unique_ptr<KeychainBackend> makeMemoryKeychainBackend();

std::optional<QString> readKeychainString(const QString& account);
bool saveKeychainString(const QString& text, const QString& account);
bool deleteKeychainItem(const QString& account);

// This Mac's device identifier: read, or made and saved when missing.
QString deviceIdentifier();

} // namespace qm
