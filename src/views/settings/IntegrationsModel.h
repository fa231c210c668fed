// What the Integrations tab derives: the MCP status line (shown only while
// the listener really listens, else why not), the client and activity lists
// and the texts of their rows.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace qm {

class MCPAccessLog;
class MCPClientAuthorization;

class ModelContext;

struct McpStatusLine {
    bool visible = false; // only while the switch is on
    bool active = false;  // the listener listens
    QString text;
    Symbol symbol = Symbol::None;
};

class IntegrationsModel {
public:
    static constexpr int activityLimit = 20;

    static McpStatusLine statusLine(bool switchOn, bool listening, quint16 port, const QString& failureReason);

    // All authorizations, last access newest first. When the store cannot
    // be read the answer is not all there is (the read is counted as failed):
    // callers watch their reads (ReadWatch) and keep what they showed.
    static QList<MCPClientAuthorization*> clients(ModelContext& context);
    // The newest entries of the access log, at most activityLimit; the same
    // holds when the store cannot be read.
    static QList<MCPAccessLog*> activity(ModelContext& context);

    static QString badgeText(const MCPClientAuthorization& client); // "Read Only" / "Denied"
    static Symbol shieldSymbol(const MCPClientAuthorization& client);
    static QString lastAccessText(const MCPClientAuthorization& client, const QDateTime& now);
    // "<n> results"; empty without a count.
    static QString resultText(const std::optional<int>& resultCount);
};

} // namespace qm
