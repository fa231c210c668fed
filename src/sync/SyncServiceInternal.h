// Small helpers shared by the parts of the sync service (its files split by
// seam); not for use outside src/sync.
#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>

namespace qm::detail {

// What the import sheet says of a snapshot of the named event that could not
// be saved, from the store's error text and SQLite result code: a sentence
// for the causes a user can understand, the code otherwise. Never the
// engine's own text (the log keeps that).
QString saveFailureText(const QString& eventName, const QString& engineText, int code);

// What a request answered by the phone (by its message id, as the answer's
// correlation id) asked: taken from those of this connection or the one
// before; nullopt when it is none of ours.
template <class Asked>
std::optional<Asked> takeAnswered(const std::optional<QUuid>& requestID, QHash<QUuid, Asked>& now,
                                  QHash<QUuid, Asked>& before)
{
    for (QHash<QUuid, Asked>* requests : { &now, &before })
        if (requestID && requests->contains(*requestID)) return requests->take(*requestID);
    return std::nullopt;
}

// Booleans in log lines read "true" or "false".
inline const char* boolText(bool b) { return b ? "true" : "false"; }

} // namespace qm::detail
