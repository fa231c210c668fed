// Generic-password items in the user's Secret Service (through libsecret):
// one secret of bytes per service and account, kept in the default
// collection, so per user, locked with the session and never synced
// anywhere. Nothing here logs, and nothing falls back to a plain file.
#pragma once

#include <QByteArray>
#include <QString>

namespace qm {

class SecretStore {
public:
    enum class Status {
        ok,       // the item was found / stored / deleted
        notFound, // there is no such item
        failed,   // the Secret Service is unreachable, locked or refused
    };

    struct LookupResult {
        Status status = Status::failed;
        QByteArray secret; // only with Status::ok
    };

    static LookupResult lookup(const QString& service, const QString& account);
    // Stores the secret under service and account in the default collection,
    // replacing an item with the same attributes. Gives ok or failed.
    static Status store(const QString& service, const QString& account, const QByteArray& secret,
                        const QString& label);
    // Deletes every item of service and account: ok when at least one was
    // deleted, notFound when there was none, failed otherwise.
    static Status remove(const QString& service, const QString& account);
};

} // namespace qm
