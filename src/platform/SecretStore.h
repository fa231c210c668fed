// Generic-password items in the user's Secret Service (through libsecret):
// one secret of bytes per service and account, kept in the default
// collection, so per user, locked with the session and never synced
// anywhere. Every call is bounded in time: a Secret Service that does not
// answer (a locked keyring whose prompt nobody answers, a hung daemon) makes
// the call give up after the time-out instead of blocking its caller. Safe to
// call from any thread. Nothing here logs, and nothing falls back to a plain
// file.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace qm {

class SecretStore {
public:
    enum class Status {
        ok,       // the item was found / stored / deleted
        notFound, // there is no such item
        failed,   // the Secret Service is unreachable, locked, refused or did not answer in time
    };

    struct LookupResult {
        Status status = Status::failed;
        QByteArray secret; // only with Status::ok
    };

    // With Status::failed, `reason` (when given) receives a readable
    // description of the failure; it never holds a secret.
    static LookupResult lookup(const QString& service, const QString& account, QString* reason = nullptr);
    // Stores the secret under service and account in the default collection,
    // replacing an item with the same attributes. Gives ok or failed.
    static Status store(const QString& service, const QString& account, const QByteArray& secret,
                        const QString& label, QString* reason = nullptr);
    // Deletes every item of service and account: ok when at least one was
    // deleted, notFound when there was none, failed otherwise.
    static Status remove(const QString& service, const QString& account, QString* reason = nullptr);

    // How long one call may wait for the Secret Service (a few seconds by
    // default).
    static std::chrono::milliseconds timeout();
    static void setTimeout(std::chrono::milliseconds timeout);
};

} // namespace qm
