// One tool call that the MCP server carried out for a client; names the
// client's authorization by id (no relationship).
#pragma once

#include "model/RecordTypes.h"
#include "platform/store/RecordMacros.h"

#define QM_MCP_ACCESS_LOG_PROPERTIES(A, R)                                                            \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                                          \
    A(Uuid, clientID, ClientID, QM_NONE, 0)                                                           \
    A(Text, method, Method, QM_NONE, 0)                                                               \
    A(Date, timestamp, Timestamp, QM_NOW, 0)                                                          \
    A(OptInt, resultCount, ResultCount, QM_NONE, 0)

namespace qm {

class MCPAccessLog : public qm::Record {
    QM_RECORD(MCPAccessLog, QM_MCP_ACCESS_LOG_PROPERTIES)

    // A new, unattached log record: new id, logged now.
    MCPAccessLog(const QUuid& clientID, const QString& method, const std::optional<int>& resultCount);
};

} // namespace qm
