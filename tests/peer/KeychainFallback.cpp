// Until the keychain layer's implementation is in this tree, the peer tests
// link this in-memory stand-in of it. It compiles to nothing once
// model/Keychain.cpp exists.
#if !__has_include("model/Keychain.cpp")

#include "model/Keychain.h"

#include <QHash>
#include <QUuid>

namespace qm {

namespace {

// Keeps keychain items in a hash map in memory. The free functions pass each call to the one
// backend held by backend(), which setKeychainBackend can swap for another. Items belong to their
// backend, so swapping a memory backend drops them, and with them the saved device identifier.
class MemoryBackend : public KeychainBackend {
public:
    std::optional<QString> read(const QString& account) override
    {
        auto it = m_items.constFind(account);
        // A missing account gives nullopt, which callers can tell from a stored empty text.
        if (it == m_items.constEnd())
            return std::nullopt;
        return *it;
    }
    bool save(const QString& text, const QString& account) override
    {
        m_items.insert(account, text);
        return true;
    }
    bool remove(const QString& account) override
    {
        // Removing an account that isn't there also counts as success.
        m_items.remove(account);
        return true;
    }

private:
    QHash<QString, QString> m_items;
};

std::unique_ptr<KeychainBackend>& backend()
{
    static std::unique_ptr<KeychainBackend> b = std::make_unique<MemoryBackend>();
    return b;
}

} // namespace

void setKeychainBackend(std::unique_ptr<KeychainBackend> b)
{
    // Null means a fresh, empty memory store, so the pointer that the functions below dereference
    // is not null after this call.
    backend() = b ? std::move(b) : std::make_unique<MemoryBackend>();
}

std::unique_ptr<KeychainBackend> makeMemoryKeychainBackend()
{
    return std::make_unique<MemoryBackend>();
}

std::optional<QString> readKeychainString(const QString& account)
{
    return backend()->read(account);
}

bool saveKeychainString(const QString& text, const QString& account)
{
    return backend()->save(text, account);
}

bool deleteKeychainItem(const QString& account)
{
    return backend()->remove(account);
}

QString deviceIdentifier()
{
    const QString account = QString::fromLatin1(deviceUUIDAccount);
    if (std::optional<QString> id = readKeychainString(account))
        return *id;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    saveKeychainString(id, account);
    return id;
}

} // namespace qm

#endif
