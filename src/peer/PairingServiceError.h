// Why the pairing service could not send an envelope to the phone.
#pragma once

#include <QString>

namespace qm {

enum class PairingServiceError {
    notConnected, // "Not connected to peer"
};

QString description(PairingServiceError error);

} // namespace qm
