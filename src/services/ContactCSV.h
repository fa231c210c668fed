// CSV documents of contacts for import into a CRM: a generic layout of 28
// columns and a 16-column layout that follows HubSpot's contact import. Both
// begin with a UTF-8 byte-order mark, separate rows with CR LF and end
// without a line break.
#pragma once

#include "model/RecordTypes.h"

#include <QList>
#include <QString>

namespace qm {

// One field of a row: line breaks become spaces; a value with a comma, a
// double quote or a space is quoted, its quotes doubled.
QString csvEscape(const QString& field);

// The document of the contacts in their order. When a contact's values
// cannot be read from the store the answer is a null text, and error (when
// given) says which read failed.
QString genericContactCSV(const QList<Contact*>& contacts, QString* error = nullptr);
QString hubSpotContactCSV(const QList<Contact*>& contacts, QString* error = nullptr);

} // namespace qm
