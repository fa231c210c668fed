#include "platform/SecretStore.h"

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

std::atomic<qint64> timeoutMs{3000};

// After a time-out the call is cancelled; this is how long its worker is
// then given to notice before it is left to finish on its own.
constexpr std::chrono::milliseconds cancelGrace{500};

// What one call to the Secret Service gives back.
struct Reply {
    SecretStore::Status status = SecretStore::Status::failed;
    QByteArray secret;
    QString reason;
};

// One call run on its own thread. The state is shared with that thread, so
// a worker that outlives its caller (a call that ignores cancellation)
// still has valid memory to finish in.
struct Job {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    Reply reply;
    GCancellable* cancellable = g_cancellable_new();

    ~Job()
    {
        if (!reply.secret.isEmpty()) OPENSSL_cleanse(reply.secret.data(), size_t(reply.secret.size()));
        g_object_unref(cancellable);
    }
};

Reply failure(GError* error)
{
    Reply r;
    r.status = SecretStore::Status::failed;
    r.reason = QStringLiteral("The keyring could not be reached: %1").arg(QString::fromUtf8(error->message));
    g_error_free(error);
    return r;
}

// Runs `call` (which gets the cancellable) on a worker thread and waits for
// it at most the time-out.
template <class Call> Reply runBounded(Call call)
{
    auto job = std::make_shared<Job>();
    std::thread worker([job, call = std::move(call)]() mutable {
        Reply reply = call(job->cancellable);
        std::lock_guard lock(job->mutex);
        job->reply = std::move(reply);
        job->done = true;
        job->finished.notify_all();
    });
    const auto limit = std::chrono::milliseconds(timeoutMs.load());
    std::unique_lock lock(job->mutex);
    bool done = job->finished.wait_for(lock, limit, [&] { return job->done; });
    if (!done) {
        g_cancellable_cancel(job->cancellable);
        job->finished.wait_for(lock, cancelGrace, [&] { return job->done; });
    }
    lock.unlock();
    // A worker that has not finished by now is left to finish on its own.
    if (job->done) worker.join();
    else worker.detach();
    if (!done) {
        Reply r;
        r.reason = QStringLiteral("The keyring did not answer within %1 seconds").arg(double(limit.count()) / 1000.0);
        return r;
    }
    std::lock_guard again(job->mutex);
    return std::move(job->reply);
}

void giveReason(const Reply& reply, QString* reason)
{
    if (reason && reply.status == SecretStore::Status::failed) *reason = reply.reason;
}

} // namespace

std::chrono::milliseconds SecretStore::timeout() { return std::chrono::milliseconds(timeoutMs.load()); }

void SecretStore::setTimeout(std::chrono::milliseconds timeout) { timeoutMs.store(timeout.count()); }

SecretStore::LookupResult SecretStore::lookup(const QString& service, const QString& account, QString* reason)
{
    Reply reply = runBounded([serviceUtf8 = service.toUtf8(), accountUtf8 = account.toUtf8()](GCancellable* cancel) {
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(genericPasswordSchema(), cancel, &error, "service",
                                                                serviceUtf8.constData(), "account",
                                                                accountUtf8.constData(), nullptr);
        if (error) {
            if (value) secret_value_unref(value);
            return failure(error);
        }
        Reply r;
        if (!value) {
            r.status = Status::notFound;
            return r;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        r.status = Status::ok;
        r.secret = QByteArray(bytes, static_cast<qsizetype>(length));
        secret_value_unref(value);
        return r;
    });
    giveReason(reply, reason);
    LookupResult result;
    result.status = reply.status;
    result.secret = std::move(reply.secret);
    return result;
}

SecretStore::Status SecretStore::store(const QString& service, const QString& account, const QByteArray& secret,
                                       const QString& label, QString* reason)
{
    // The worker gets its own copy of the secret, wiped when it is done.
    Reply reply = runBounded([serviceUtf8 = service.toUtf8(), accountUtf8 = account.toUtf8(),
                              labelUtf8 = label.toUtf8(), secret = QByteArray(secret.constData(), secret.size())](
                                 GCancellable* cancel) mutable {
        SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
        GError* error = nullptr;
        const gboolean stored = secret_password_store_binary_sync(
            genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, labelUtf8.constData(), value, cancel, &error,
            "service", serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
        secret_value_unref(value);
        if (error) return failure(error);
        Reply r;
        r.status = stored ? Status::ok : Status::failed;
        if (!stored) r.reason = QStringLiteral("The keyring refused to store the item");
        return r;
    });
    giveReason(reply, reason);
    return reply.status;
}

SecretStore::Status SecretStore::remove(const QString& service, const QString& account, QString* reason)
{
    Reply reply = runBounded([serviceUtf8 = service.toUtf8(), accountUtf8 = account.toUtf8()](GCancellable* cancel) {
        GError* error = nullptr;
        const gboolean removed = secret_password_clear_sync(genericPasswordSchema(), cancel, &error, "service",
                                                            serviceUtf8.constData(), "account",
                                                            accountUtf8.constData(), nullptr);
        if (error) return failure(error);
        Reply r;
        r.status = removed ? Status::ok : Status::notFound;
        return r;
    });
    giveReason(reply, reason);
    return reply.status;
}

} // namespace qm
