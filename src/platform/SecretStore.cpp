#include "platform/SecretStore.h"

#include <libsecret/secret.h>

namespace qm {

namespace {

// The attributes of an item: the service it belongs to and the account.
const SecretSchema* genericPasswordSchema()
{
    static const SecretSchema schema = {
        "com.quillmere.mac.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error) g_error_free(error);
    }
};

} // namespace

SecretStore::LookupResult SecretStore::lookup(const QString& service, const QString& account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    ErrorHolder err;
    SecretValue* value = secret_password_lookup_binary_sync(genericPasswordSchema(), nullptr, &err.error,
                                                            "service", serviceUtf8.constData(),
                                                            "account", accountUtf8.constData(), nullptr);
    LookupResult result;
    if (err.error) {
        result.status = Status::failed;
    } else if (!value) {
        result.status = Status::notFound;
    } else {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        result.status = Status::ok;
        result.secret = QByteArray(bytes, static_cast<qsizetype>(length));
    }
    if (value) secret_value_unref(value);
    return result;
}

SecretStore::Status SecretStore::store(const QString& service, const QString& account,
                                       const QByteArray& secret, const QString& label)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    const QByteArray labelUtf8 = label.toUtf8();
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    ErrorHolder err;
    const gboolean stored = secret_password_store_binary_sync(
        genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, labelUtf8.constData(), value, nullptr,
        &err.error, "service", serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    secret_value_unref(value);
    return stored && !err.error ? Status::ok : Status::failed;
}

SecretStore::Status SecretStore::remove(const QString& service, const QString& account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    ErrorHolder err;
    const gboolean removed = secret_password_clear_sync(genericPasswordSchema(), nullptr, &err.error,
                                                        "service", serviceUtf8.constData(),
                                                        "account", accountUtf8.constData(), nullptr);
    if (err.error) return Status::failed;
    return removed ? Status::ok : Status::notFound;
}

} // namespace qm
