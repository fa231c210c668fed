#include "platform/Keychain.h"

#include "platform/SecretStore.h"
#include "platform/UuidText.h"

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
    QByteArray& bytes;
    ~WipeOnExit()
    {
        if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    }
};

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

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
        SecretStore::LookupResult found = SecretStore::lookup(service(), account, note());
        WipeOnExit wipe{found.secret};
        if (found.status != SecretStore::Status::failed) unreachable_.reset();
        if (found.status != SecretStore::Status::ok) return std::nullopt;
        return decodeUtf8(found.secret);
    }

    bool save(const QString& text, const QString& account) override
    {
        std::optional<QByteArray> bytes = encodeUtf8(text);
        if (!bytes) return false;
        WipeOnExit wipe{*bytes};
        // Replace: the old item goes first, whatever becomes of the new one.
        if (SecretStore::remove(service(), account, note()) == SecretStore::Status::failed) return false;
        const QString label = QStringLiteral("%1 (%2)").arg(account, service());
        if (SecretStore::store(service(), account, *bytes, label, note()) != SecretStore::Status::ok) return false;
        unreachable_.reset();
        return true;
    }

    bool remove(const QString& account) override
    {
        if (SecretStore::remove(service(), account, note()) == SecretStore::Status::failed) return false;
        unreachable_.reset();
        return true;
    }

    std::optional<QString> unreachableReason() const override { return unreachable_; }

private:
    static QString service() { return QString::fromLatin1(keychainService); }
    // Where the store writes the reason of a failure.
    QString* note()
    {
        unreachable_.emplace();
        return &*unreachable_;
    }

    std::optional<QString> unreachable_;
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
std::unique_ptr<KeychainBackend> installedBackend;

// Whether the keychain is known to be unreachable, and why. Kept apart from
// the backend's lock so that a caller learns it at once, even while a probe
// holds that lock waiting for the keychain.
std::mutex stateMutex;
std::optional<QString> unavailableReason;
std::optional<QString> identifierOfThisRun; // made while the keychain could not keep it

KeychainBackend& backendLocked()
{
    if (!installedBackend) installedBackend = std::make_unique<SecretServiceBackend>();
    return *installedBackend;
}

bool knownUnreachable()
{
    std::lock_guard lock(stateMutex);
    return unavailableReason.has_value();
}

// Records what the backend's last call showed of its reachability.
void noteReachability(const KeychainBackend& backend)
{
    std::optional<QString> reason = backend.unreachableReason();
    if (reason && reason->isEmpty()) reason = QStringLiteral("The keyring could not be reached");
    std::lock_guard lock(stateMutex);
    unavailableReason = std::move(reason);
}

} // namespace

void setKeychainBackend(std::unique_ptr<KeychainBackend> backend)
{
    std::lock_guard lock(backendMutex);
    installedBackend = std::move(backend);
    std::lock_guard state(stateMutex);
    unavailableReason.reset();
    identifierOfThisRun.reset();
}

std::unique_ptr<KeychainBackend> makeMemoryKeychainBackend()
{
    return std::make_unique<MemoryBackend>();
}

std::optional<QString> readKeychainString(const QString& account)
{
    if (knownUnreachable()) return std::nullopt;
    std::lock_guard lock(backendMutex);
    KeychainBackend& backend = backendLocked();
    std::optional<QString> text = backend.read(account);
    noteReachability(backend);
    return text;
}

bool saveKeychainString(const QString& text, const QString& account)
{
    if (knownUnreachable()) return false;
    std::lock_guard lock(backendMutex);
    KeychainBackend& backend = backendLocked();
    const bool saved = backend.save(text, account);
    noteReachability(backend);
    return saved;
}

bool deleteKeychainItem(const QString& account)
{
    if (knownUnreachable()) return false;
    std::lock_guard lock(backendMutex);
    KeychainBackend& backend = backendLocked();
    const bool removed = backend.remove(account);
    noteReachability(backend);
    return removed;
}

QString deviceIdentifier()
{
    const auto ofThisRun = [] {
        std::lock_guard state(stateMutex);
        if (!identifierOfThisRun) identifierOfThisRun = uuidText(QUuid::createUuid());
        return *identifierOfThisRun;
    };
    if (knownUnreachable()) return ofThisRun();

    std::lock_guard lock(backendMutex);
    KeychainBackend& backend = backendLocked();
    const QString account = QString::fromLatin1(deviceUUIDAccount);
    std::optional<QString> existing = backend.read(account);
    noteReachability(backend);
    if (existing) return *existing;
    if (knownUnreachable()) return ofThisRun();
    // One made while the keychain was away is the one to keep.
    QString made;
    {
        std::lock_guard state(stateMutex);
        made = identifierOfThisRun.value_or(uuidText(QUuid::createUuid()));
    }
    // Used for the operation at hand even when it cannot be kept.
    const bool saved = backend.save(made, account);
    noteReachability(backend);
    std::lock_guard state(stateMutex);
    if (saved) identifierOfThisRun.reset();
    else if (unavailableReason) identifierOfThisRun = made;
    return made;
}

std::optional<QString> keychainUnavailableReason()
{
    std::lock_guard lock(stateMutex);
    return unavailableReason;
}

bool probeKeychain()
{
    std::lock_guard lock(backendMutex);
    KeychainBackend& backend = backendLocked();
    backend.read(QString::fromLatin1(deviceUUIDAccount));
    noteReachability(backend);
    return !knownUnreachable();
}

} // namespace qm
