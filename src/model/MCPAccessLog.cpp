/*
 * Fills a new log record with its three given values; id and timestamp come from the declared
 * defaults.
 */
#include "model/MCPAccessLog.h"

namespace qm {

QM_RECORD_DEFINE(MCPAccessLog, QM_MCP_ACCESS_LOG_PROPERTIES)

MCPAccessLog::MCPAccessLog(const QUuid& clientID, const QString& method, const std::optional<int>& resultCount)
    : MCPAccessLog()
{
    setClientID(clientID);
    setMethod(method);
    setResultCount(resultCount);
}

} // namespace qm
