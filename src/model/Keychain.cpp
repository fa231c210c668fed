/*
 * Keeps one text per account in a replaceable backend. The public functions take the lock, fetch
 * the installed backend, which is created on first use, and pass the call on. Text crosses to the
 * secret store as strict UTF-8, so what cannot be converted exactly is refused, not altered. The
 * device identifier is built on the same read and save.
 */
#include "model/Keychain.h"

#include "platform/SecretStore.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUuid>
#include <openssl/crypto.h>

#include <mutex>

namespace qm {

namespace {

// Wipes a buffer that held a secret before its memory is given back.
struct WipeOnExit {
    // Held by reference, so the guard must be declared after its buffer: locals are destroyed in
    // reverse order, and the wipe then runs while the buffer still exists.
    QByteArray& bytes;
    ~WipeOnExit()
    {
        // A plain memset on a buffer about to be freed may be optimised away; OPENSSL_cleanse is
        // not.
        if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    }
};

// ConvertInitialBom keeps a leading byte order mark as a character instead of dropping it, so such
// a text reads back unchanged.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // decode converts only when its result is assigned to a string, so hasError means something
    // only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// A QString can hold an unpaired surrogate, which has no UTF-8 form; such text gives none.
std::optional<QByteArray> encodeUtf8(const QString& text)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) return std::nullopt;
    return bytes;
}

class SecretServiceBackend final : public KeychainBackend {
public:
    std::optional<QString> read(const QString& account) override
    {
        SecretStore::LookupResult found = SecretStore::lookup(QString::fromLatin1(keychainService), account);
        // Set up before the status test so that each return below passes through the wipe.
        WipeOnExit wipe{found.secret};
        if (found.status != SecretStore::Status::ok) return std::nullopt;
        return decodeUtf8(found.secret);
    }

    bool save(const QString& text, const QString& account) override
    {
        // Encoding comes before the removal, so text that cannot be encoded leaves the old item in
        // place.
        std::optional<QByteArray> bytes = encodeUtf8(text);
        if (!bytes) return false;
        WipeOnExit wipe{*bytes};
        const QString service = QString::fromLatin1(keychainService);
        // Replace: the old item goes first, whatever becomes of the new one.
        SecretStore::remove(service, account);
        const QString label = QStringLiteral("%1 (%2)").arg(account, service);
        return SecretStore::store(service, account, *bytes, label) == SecretStore::Status::ok;
    }

    bool remove(const QString& account) override
    {
        return SecretStore::remove(QString::fromLatin1(keychainService), account) != SecretStore::Status::failed;
    }
};

class MemoryBackend final : public KeychainBackend {
public:
    std::optional<QString> read(const QString& account) override
    {
        const auto it = items_.constFind(account);
        if (it == items_.constEnd()) return std::nullopt;
        return *it;
    }

    bool save(const QString& text, const QString& account) override
    {
        // Refuses the same text as the Secret Service backend, so both give the same answer for
        // it.
        if (!encodeUtf8(text)) return false;
        items_.insert(account, text);
        return true;
    }

    bool remove(const QString& account) override
    {
        items_.remove(account);
        return true;
    }

private:
    QHash<QString, QString> items_;
};

// The installed backend; every call runs under the lock, so a backend never
// sees two calls at once and the device identifier is made only once.
std::mutex backendMutex;
// Null until first use, and again after setKeychainBackend(nullptr).
std::unique_ptr<KeychainBackend> installedBackend;

// The caller must hold backendMutex, and keep it while using the reference, since
// setKeychainBackend may destroy the object.
KeychainBackend& backendLocked()
{
    if (!installedBackend) installedBackend = std::make_unique<SecretServiceBackend>();
    return *installedBackend;
}

} // namespace

void setKeychainBackend(std::unique_ptr<KeychainBackend> backend)
{
    std::lock_guard lock(backendMutex);
    // Destroys the previous backend, and with a memory backend all its items.
    installedBackend = std::move(backend);
}

std::unique_ptr<KeychainBackend> makeMemoryKeychainBackend()
{
    return std::make_unique<MemoryBackend>();
}

std::optional<QString> readKeychainString(const QString& account)
{
    std::lock_guard lock(backendMutex);
    return backendLocked().read(account);
}

bool saveKeychainString(const QString& text, const QString& account)
{
    std::lock_guard lock(backendMutex);
    return backendLocked().save(text, account);
}

bool deleteKeychainItem(const QString& account)
{
    std::lock_guard lock(backendMutex);
    return backendLocked().remove(account);
}

QString deviceIdentifier()
{
    // The mutex is not recursive: calling readKeychainString or saveKeychainString from here would
    // deadlock, so the backend is used directly.
    std::lock_guard lock(backendMutex);
    KeychainBackend& backend = backendLocked();
    const QString account = QString::fromLatin1(deviceUUIDAccount);
    if (std::optional<QString> existing = backend.read(account)) return *existing;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Used for the operation at hand even when it cannot be kept.
    backend.save(made, account);
    return made;
}

} // namespace qm
