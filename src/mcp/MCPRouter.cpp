/*
 * Dispatches a JSON-RPC request by its method name and keeps, per connection, the client name that
 * tool calls are checked and logged under. That name comes from an "initialize" on the connection
 * or from a session attached to it, so a session has to be attached before the request is handled.
 * The per-connection entries go when the connection ends, while the session table is left alone,
 * which lets a later connection continue under the same client.
 */
#include "mcp/MCPRouter.h"

#include "mcp/MCPAuthManager.h"
#include "mcp/MCPInitializeResult.h"
#include "mcp/MCPToolHandlers.h"
#include "mcp/MCPToolResult.h"
#include "platform/LogCategories.h"
#include "platform/store/StoredChange.h"

namespace qm {

MCPRouter::MCPRouter(std::unique_ptr<MCPToolHandlers> toolHandlers, std::unique_ptr<MCPAuthManager> authManager)
    : toolHandlers_(std::move(toolHandlers)), authManager_(std::move(authManager))
{
}

MCPRouter::~MCPRouter() = default;

// Only "notifications/initialized" goes unanswered; an unknown method gets a failure response
// whether or not the request has an id.
std::optional<JSONRPCResponse> MCPRouter::handleRequest(const JSONRPCRequest& request, const QUuid& connectionId)
{
    const QString& m = request.method;
    if (m == QLatin1String("initialize")) return handleInitialize(request, connectionId);
    if (m == QLatin1String("notifications/initialized")) return std::nullopt;
    if (m == QLatin1String("tools/list")) return handleToolsList(request);
    if (m == QLatin1String("tools/call")) return handleToolsCall(request, connectionId);
    if (m == QLatin1String("ping")) return JSONRPCResponse::success(request.id, JSONValue(JSONValue::Object{}));
    qCCritical(lcMcp, "Unknown MCP method: %s", qUtf8Printable(m));
    return JSONRPCResponse::failure(request.id, JSONRPCError::methodNotFound());
}

// Keeps the client's name rather than the session id, so later calls on this connection need no
// further look at the session table. An unknown id leaves the maps as they were.
bool MCPRouter::attachSession(const QUuid& connectionId, const QString& sessionId)
{
    const std::optional<QString> client = sessions_.use(sessionId);
    if (!client) return false;
    attachedSessions_.insert(connectionId, *client);
    return true;
}

std::optional<QString> MCPRouter::issuedSession(const QUuid& connectionId) const
{
    auto it = issuedSessions_.constFind(connectionId);
    if (it == issuedSessions_.constEnd()) return std::nullopt;
    return *it;
}

// sessions_ is deliberately not touched: a session must outlive the connection that opened it, or
// its id would be useless to the next one.
void MCPRouter::connectionEnded(const QUuid& connectionId)
{
    initializedClients_.remove(connectionId);
    attachedSessions_.remove(connectionId);
    issuedSessions_.remove(connectionId);
}

// A name given by "initialize" on this very connection wins over that of a session it carried;
// with neither, the call runs under the fallback name.
QString MCPRouter::clientNameFor(const QUuid& connectionId) const
{
    if (auto it = initializedClients_.constFind(connectionId); it != initializedClients_.constEnd()) return *it;
    if (auto it = attachedSessions_.constFind(connectionId); it != attachedSessions_.constEnd()) return *it;
    return fallbackClientName;
}

QString MCPRouter::unreadRegisterText(const QString& error)
{
    return MCPToolHandlers::errorText(refusal::unreadStore(error) + QStringLiteral(", and the call was not made")).text;
}

QString MCPRouter::unrecordedClientText(const QString& error)
{
    // error: the refused change's own sentence (see refusal::).
    return MCPToolHandlers::errorText(
               error + QStringLiteral(", and the call was not made; this client's record is saved again at the next call"))
        .text;
}

JSONRPCResponse MCPRouter::handleInitialize(const JSONRPCRequest& request, const QUuid& connectionId)
{
    // The fallback stays when params, clientInfo or name is missing or the name is not a string.
    // An empty string is a string and replaces it.
    QString clientName = fallbackClientName;
    if (request.params) {
        if (const JSONValue* info = request.params->member(QStringLiteral("clientInfo")))
            if (const JSONValue* name = info->member(QStringLiteral("name")))
                if (auto text = name->asString()) clientName = *text;
    }
    authManager_->authorizeClient(clientName);
    initializedClients_.insert(connectionId, clientName);
    // A second "initialize" on the same connection opens another session and overwrites both
    // entries, so issuedSession() reports the newest id.
    issuedSessions_.insert(connectionId, sessions_.open(clientName));
    qCInfo(lcMcp, "MCP initialize from: %s", qUtf8Printable(clientName));

    MCPInitializeResult result{ protocolVersion,
                                MCPServerCapabilities{ MCPToolsCapability{ false } },
                                MCPServerInfo{ serverName, serverVersion } };
    return JSONRPCResponse::success(request.id, result.toJSONValue());
}

JSONRPCResponse MCPRouter::handleToolsList(const JSONRPCRequest& request)
{
    // The request's params are not read: the whole list goes out in one answer.
    JSONValue::Array tools;
    for (const MCPTool& tool : MCPToolHandlers::toolDefinitions()) tools.push_back(tool.toJSONValue());
    return JSONRPCResponse::success(request.id, JSONValue(JSONValue::Object{ { QStringLiteral("tools"), JSONValue(std::move(tools)) } }));
}

// Fails at the JSON-RPC level only when the tool name is missing or not a string. Refusals and
// tool errors come back as successful responses whose result has isError set. A call that passes
// the client check is logged even if the tool fails: 3 results are logged as 3, an error as no
// count.
JSONRPCResponse MCPRouter::handleToolsCall(const JSONRPCRequest& request, const QUuid& connectionId)
{
    const JSONValue* nameValue = request.params ? request.params->member(QStringLiteral("name")) : nullptr;
    if (!nameValue || !nameValue->isString()) return JSONRPCResponse::failure(request.id, JSONRPCError::invalidParams());
    const QString toolName = *nameValue->asString();
    // Stays empty when the request has no "arguments", so the tool can tell that from an empty
    // object.
    std::optional<JSONValue> arguments;
    if (const JSONValue* a = request.params->member(QStringLiteral("arguments"))) arguments = *a;

    const QString clientName = clientNameFor(connectionId);
    MCPToolResult result;
    // On a damaged store the tool refuses at once, naming the damage; the
    // register of clients is not read for it, and nothing is logged.
    if (toolHandlers_->isStoreDamaged()) {
        // The tool's output is already escaped for its place in the JSON, hence writtenTextItem;
        // the refusal texts further down are plain and go through textItem.
        MCPToolOutput refusal = toolHandlers_->answerTool(toolName, arguments);
        result.content.push_back(MCPContent::writtenTextItem(std::move(refusal.text)));
        result.isError = true;
    } else if (const MCPAuthManager::Check check = authManager_->checkClient(clientName);
               check.standing != MCPAuthManager::Standing::Authorized) {
        // A register that could not be read, or a record that could not be
        // saved, says so: the client is not told that it is revoked.
        switch (check.standing) {
        case MCPAuthManager::Standing::Unread:
            result.content.push_back(MCPContent::textItem(unreadRegisterText(check.error)));
            break;
        case MCPAuthManager::Standing::Unrecorded:
            result.content.push_back(MCPContent::textItem(unrecordedClientText(check.error)));
            break;
        // Authorized was ruled out by the branch condition, so any standing left over is answered
        // as revoked.
        default:
            result.content.push_back(MCPContent::textItem(refusedCallText));
            break;
        }
        result.isError = true;
    } else {
        // The text is written for its place in the answer, and goes in as it stands.
        MCPToolOutput outcome = toolHandlers_->answerTool(toolName, arguments);
        // A call that may have changed the store is logged durably before
        // its answer goes out; the others join the current batch.
        authManager_->logAccess(check.clientId, toolName,
                                outcome.isError ? std::nullopt : std::optional<qint64>(outcome.count),
                                MCPToolHandlers::changesStore(toolName));
        qCDebug(lcMcp, "tools/call %s → %lld results", qUtf8Printable(toolName), static_cast<long long>(outcome.count));
        // Moves the text out of outcome, so anything that needs it has to come before this line.
        result.content.push_back(MCPContent::writtenTextItem(std::move(outcome.text)));
        if (outcome.isError) result.isError = true;
    }
    return JSONRPCResponse::success(request.id, result.toJSONValue());
}

} // namespace qm
