#include "views/main/PairingFooterModel.h"

#include "views/kit/BrandColor.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>

namespace qm {

namespace {
constexpr TextContext trPairingFooter{ "PairingFooter" };

QString peerName(const std::optional<QString>& peerDisplayName)
{
    return peerDisplayName ? *peerDisplayName : trPairingFooter("iPhone");
}
} // namespace

PairingFooterModel PairingFooterModel::make(LinkState state, bool bondStored)
{
    PairingFooterModel m;
    if (state == LinkState::Paired) {
        m.action = Action::ImportEvents;
        m.actionTitle = trPairingFooter("Import Events");
        m.actionSymbol = Symbol::squareAndArrowDown;
        m.actionColor = BrandColor::accent();
        m.actionEnabled = true;
    } else if (bondStored) {
        m.action = Action::Reconnect;
        m.actionTitle = trPairingFooter("Reconnect iPhone");
        m.actionSymbol = Symbol::arrowTriangle2Circlepath;
        m.actionColor = BrandColor::pending();
        m.actionEnabled = !isInProgress(state);
    } else {
        m.action = Action::Pair;
        m.actionTitle = trPairingFooter("Pair iPhone");
        m.actionSymbol = Symbol::qrcode;
        m.actionColor = BrandColor::accent();
        m.actionEnabled = !isInProgress(state);
    }
    switch (state) {
    case LinkState::Paired: m.dotColor = BrandColor::accent(); break;
    case LinkState::Connecting:
    case LinkState::Reconnecting: m.dotColor = BrandColor::pending(); break;
    default: m.dotColor = BrandColor::inactive(); break;
    }
    m.showsUnpair = state == LinkState::Paired || bondStored;
    return m;
}

QString PairingFooterModel::machineName(const QString& displayName, const std::optional<QString>& hostName)
{
    if (!displayName.isEmpty()) return displayName;
    if (hostName && !hostName->isEmpty()) return *hostName;
    return QStringLiteral("Mac");
}

QString PairingFooterModel::unpairTooltip(const std::optional<QString>& peerDisplayName)
{
    return trPairingFooter("Forget pairing with %1").arg(peerName(peerDisplayName));
}

QString PairingFooterModel::forgetTitle(const std::optional<QString>& peerDisplayName)
{
    return trPairingFooter("Forget pairing with %1?").arg(peerName(peerDisplayName));
}

QString PairingFooterModel::forgetMessage() { return trPairingFooter("You'll need to scan the QR code again to re-pair."); }

} // namespace qm
