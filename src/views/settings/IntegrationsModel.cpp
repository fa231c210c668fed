/*
 * Turns the state of the MCP listener and the stored MCP records into values ready for display.
 * The functions are independent of each other and keep no state: the lists are fetched from the
 * given context on each call, and the current time comes from the caller.
 */
#include "views/settings/IntegrationsModel.h"

#include "views/settings/PairingSettingsModel.h"
#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"
#include "platform/store/ModelContext.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>

namespace qm {

namespace {

constexpr TextContext trIntegrationsSettings{ "IntegrationsSettings" };

} // namespace

McpStatusLine IntegrationsModel::statusLine(bool switchOn, bool listening, quint16 port, const QString& failureReason)
{
    McpStatusLine line;
    line.visible = switchOn;
    // With the switch off the defaults stand (hidden, inactive, no text, no symbol), even if the
    // listener still reports that it listens.
    if (!switchOn) return line;
    line.active = listening;
    if (listening) {
        line.text = trIntegrationsSettings("Active on localhost:%1").arg(port);
        line.symbol = Symbol::checkmarkCircleFill;
    } else if (!failureReason.isEmpty()) {
        // The port is filled in first and the reason last, so a "%1" inside the reason is not
        // mistaken for a place to fill.
        line.text = trIntegrationsSettings("Not listening on localhost:%1: %2").arg(port).arg(failureReason);
        line.symbol = Symbol::exclamationmarkTriangleFill;
    } else {
        line.text = trIntegrationsSettings("Not listening on localhost:%1").arg(port);
        line.symbol = Symbol::exclamationmarkTriangleFill;
    }
    return line;
}

QList<MCPClientAuthorization*> IntegrationsModel::clients(ModelContext& context)
{
    FetchDescriptor<MCPClientAuthorization> d;
    d.sortBy.push_back(SortDescriptor<MCPClientAuthorization>::by(&MCPClientAuthorization::lastAccessedAt,
                                                                  SortOrder::Reverse));
    return context.fetch(d);
}

QList<MCPAccessLog*> IntegrationsModel::activity(ModelContext& context)
{
    FetchDescriptor<MCPAccessLog> d;
    d.sortBy.push_back(SortDescriptor<MCPAccessLog>::by(&MCPAccessLog::timestamp, SortOrder::Reverse));
    // The limit works together with the newest-first order: of 50 entries the 20 latest are
    // returned.
    d.fetchLimit = activityLimit;
    return context.fetch(d);
}

QString IntegrationsModel::badgeText(const MCPClientAuthorization& client)
{
    // Every permission other than denied reads as "Read Only".
    return client.permissionValue() == MCPClientAuthorization::Permission::denied ? trIntegrationsSettings("Denied") : trIntegrationsSettings("Read Only");
}

Symbol IntegrationsModel::shieldSymbol(const MCPClientAuthorization& client)
{
    // The shield follows isActive(), while the badge follows the permission value.
    return client.isActive() ? Symbol::checkmarkShieldFill : Symbol::xmarkShieldFill;
}

QString IntegrationsModel::lastAccessText(const MCPClientAuthorization& client, const QDateTime& now)
{
    return trIntegrationsSettings("Last access: %1 ago").arg(PairingSettingsModel::elapsedText(client.lastAccessedAt(), now));
}

QString IntegrationsModel::resultText(const std::optional<int>& resultCount)
{
    // No count and a count of zero differ: the first gives an empty text, the second "0 results".
    if (!resultCount) return {};
    return trIntegrationsSettings("%1 results").arg(*resultCount);
}

} // namespace qm
