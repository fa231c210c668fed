/*
 * Maps a PairingServiceError to the English text that callers show or log.
 */
#include "peer/PairingServiceError.h"

namespace qm {

QString description(PairingServiceError error)
{
    switch (error) {
    case PairingServiceError::notConnected:
        return QStringLiteral("Not connected to peer");
    }
    return QString();
}

} // namespace qm
