/*
 * Turns the supervisor's status callback into the changed() signal and keeps no copy of the state.
 */
#include "app/McpServerStatus.h"

#include "app/McpServerSupervisor.h"

namespace qm {

McpServerStatus::McpServerStatus(McpServerSupervisor& supervisor, quint16 port, QObject* parent)
    : McpStatus(parent), supervisor_(supervisor), port_(port)
{
    supervisor_.setStatusListener([this] { Q_EMIT changed(); });
}

// The listener captures this, so it must be removed while the supervisor still exists.
McpServerStatus::~McpServerStatus() { supervisor_.setStatusListener(nullptr); }

bool McpServerStatus::isListening() const { return supervisor_.isListening(); }

QString McpServerStatus::failureReason() const { return supervisor_.failureReason(); }

} // namespace qm
