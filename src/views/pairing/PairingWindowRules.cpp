/*
 * Turns a link state into the values the pairing window shows: picture, message, spinner, button,
 * indicator and whether closing ends the advertising. The functions keep no state and do not call
 * one another, so they may be asked in any order, but must be asked again after a change. Message
 * texts go through the translation context; indicator captions are plain literals.
 */
#include "views/pairing/PairingWindowRules.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>

namespace qm::PairingWindowRules {

namespace {
constexpr TextContext trPairingWindow{ "PairingWindow" };

// The platform's standard colours.
const QColor systemGray(142, 142, 147);
const QColor systemYellow(255, 204, 0);
const QColor systemGreen(52, 199, 89);
const QColor systemRed(255, 59, 48);
} // namespace

Picture picture(bool hasQRImage, LinkState state)
{
    // An image wins over the state: Paired with an image still gives the QR code, so the checkmark
    // appears once the caller holds no image.
    if (hasQRImage) return Picture::qrCode;
    return state == LinkState::Paired ? Picture::checkmark : Picture::spinner;
}

Message message(LinkState state, const std::optional<QString>& peerName, const QString& errorMessage)
{
    switch (state) {
    case LinkState::Advertising:
        return { MessageTone::instructions, trPairingWindow("Open Quillmere on your iPhone"),
                 trPairingWindow("Settings \u2192 Pair Mac \u2192 Scan this code") };
    case LinkState::Connecting: return { MessageTone::progress, trPairingWindow("Establishing secure connection..."), {} };
    case LinkState::Paired:
        // An absent name reads "Paired with iPhone"; a present but empty one is put in as it is.
        return { MessageTone::paired, trPairingWindow("Paired with %1").arg(peerName.value_or(trPairingWindow("iPhone"))),
                 trPairingWindow("Your devices will sync automatically.") };
    case LinkState::Error: return { MessageTone::failed, trPairingWindow("Pairing failed"), errorMessage };
    case LinkState::Unpaired:
    // Both leave the switch for the empty message below: tone none and two empty lines.
    case LinkState::Reconnecting: break;
    }
    return {};
}

bool showsSpinner(LinkState state) { return isInProgress(state); }

Button button(LinkState state) { return state == LinkState::Paired ? Button::done : Button::cancel; }

bool stopsAdvertisingOnClose(LinkState state) { return state == LinkState::Advertising; }

Indicator indicator(LinkState state, const std::optional<QString>& peerName)
{
    switch (state) {
    case LinkState::Unpaired: return { systemGray, QStringLiteral("Not paired") };
    case LinkState::Advertising: return { systemYellow, QStringLiteral("Waiting...") };
    case LinkState::Connecting: return { systemYellow, QStringLiteral("Connecting...") };
    case LinkState::Paired: return { systemGreen, peerName.value_or(QStringLiteral("Paired")) };
    case LinkState::Reconnecting: return { systemYellow, QStringLiteral("Reconnecting...") };
    case LinkState::Error: return { systemRed, QStringLiteral("Error") };
    }
    return { systemGray, QString() };
}

} // namespace qm::PairingWindowRules
