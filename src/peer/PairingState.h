// The six states of the link to the paired phone, stored and compared as
// their raw texts "unpaired", "advertising", "connecting", "paired",
// "reconnecting" and "error".
#pragma once

#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

namespace qm {

enum class PairingState { unpaired, advertising, connecting, paired, reconnecting, error };

// Every case, in declaration order.
const std::array<PairingState, 6>& allPairingStates();

QString toRaw(PairingState state);
// Exact match of the raw text, else no value.
std::optional<PairingState> pairingStateFromRaw(const QString& raw);

// True while an attempt runs: advertising, connecting and reconnecting.
bool isInProgress(PairingState state);

} // namespace qm

Q_DECLARE_METATYPE(qm::PairingState)
