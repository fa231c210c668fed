// The one text form of a record id: 36 characters, upper-case hex digits in
// 8-4-4-4-12 groups, no braces. Stored files, wire messages, settings, folder
// names and MCP answers all use it; a short form names connections in logs.
#pragma once

#include <QString>
#include <QUuid>

namespace qm {

// "6F9619FF-8B86-D011-B42D-00CF4FC964FF".
QString uuidText(const QUuid& id);

// The first eight characters of uuidText, for log lines.
QString shortUuidText(const QUuid& id);

} // namespace qm
