// The log category of the peer-link layer, a sub-category of pairing.
#pragma once

#include <QLoggingCategory>

namespace qm {
Q_DECLARE_LOGGING_CATEGORY(lcPeerLink)
}
