// What the pairing window and its status indicator show for each link state:
// the picture (QR code, checkmark or spinner), the message lines, whether the
// status row spins, which single button is offered, and whether closing the
// window stops advertising. Plain values, worked out afresh on every change.
#pragma once

#include "views/handles/LinkState.h"

#include <QColor>
#include <QString>
#include <optional>

namespace qm::PairingWindowRules {

enum class Picture { qrCode, checkmark, spinner };
enum class Button { done, cancel };
enum class MessageTone { none, instructions, progress, paired, failed };

struct Message {
    MessageTone tone = MessageTone::none;
    QString primary;   // empty: no first line
    QString secondary; // empty: no second line
};

Picture picture(bool hasQRImage, LinkState state);
Message message(LinkState state, const std::optional<QString>& peerName, const QString& errorMessage);
bool showsSpinner(LinkState state);
Button button(LinkState state);
// Closing the window stops advertising only while it is advertising; a
// connection in progress or a pairing is left alone.
bool stopsAdvertisingOnClose(LinkState state);

// The status indicator: a dot colour and a caption shown verbatim (not
// translated). The peer's name is used in the paired state only; an empty
// name is shown as it is, only an absent one reads "Paired".
struct Indicator {
    QColor dot;
    QString caption;
};
Indicator indicator(LinkState state, const std::optional<QString>& peerName);

} // namespace qm::PairingWindowRules
