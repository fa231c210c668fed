// Small helpers shared by the parts of the sync service (its files split by
// seam); not for use outside src/sync.
#pragma once

#include <QString>

namespace qm::detail {

// What the import sheet says of a snapshot of the named event that could not
// be saved, from the store's error text and SQLite result code: a sentence
// for the causes a user can understand, the code otherwise. Never the
// engine's own text (the log keeps that).
QString saveFailureText(const QString& eventName, const QString& engineText, int code);

// Booleans in log lines read "true" or "false".
inline const char* boolText(bool b) { return b ? "true" : "false"; }

} // namespace qm::detail
