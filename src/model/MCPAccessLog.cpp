#include "model/MCPAccessLog.h"

#include "model/Schema.h"

QM_RECORD_DEFINE(MCPAccessLog, QM_MCP_ACCESS_LOG_PROPERTIES)

// Link the relationship ends of all record types when the program starts, so
// that records made before the store is opened keep both ends in step.
[[maybe_unused]] static const bool relationshipsLinked = (qm::modelTypes(), true);

MCPAccessLog::MCPAccessLog(const QUuid& clientID, const QString& method, const std::optional<int>& resultCount)
    : MCPAccessLog()
{
    setClientID(clientID);
    setMethod(method);
    setResultCount(resultCount);
}
