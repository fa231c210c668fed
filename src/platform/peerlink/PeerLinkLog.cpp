/*
 * Defines the category that the link layer's log lines go to.
 */
#include "platform/peerlink/PeerLinkLog.h"

namespace qm {
Q_LOGGING_CATEGORY(lcPeerLink, "com.quillmere.mac.pairing.link")
}
