/*
 * Turns a link state, an optional peer name and two moments into button states and display text.
 * The functions hold no state and take the current time as an argument, so the same input gives
 * the same answer.
 */
#include "views/settings/PairingSettingsModel.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>

namespace qm {

namespace {

constexpr TextContext trPairingSettings{ "PairingSettings" };

bool inProgress(LinkState s) { return isInProgress(s); }

// Only exactly 1 takes the singular, so 0 gives "0 seconds".
QString count(qint64 n, const char* one, const char* many) { return n == 1 ? trPairingSettings(one) : trPairingSettings(many).arg(n); }

} // namespace

bool PairingSettingsModel::openQRCodeEnabled(LinkState state) { return state != LinkState::Paired && !inProgress(state); }

bool PairingSettingsModel::reconnectEnabled(LinkState state, const std::function<bool()>& hasStoredBond)
{
    // Returns before the bond is looked up.
    if (state == LinkState::Paired || inProgress(state)) return false;
    // An empty function counts as having no bond.
    return hasStoredBond && hasStoredBond();
}

bool PairingSettingsModel::showsPairedCard(LinkState state, const std::optional<QString>& peerName)
{
    return state == LinkState::Paired || peerName.has_value();
}

QString PairingSettingsModel::peerName(const std::optional<QString>& name)
{
    return name ? *name : QStringLiteral("iPhone");
}

QString PairingSettingsModel::connectionText(LinkState state)
{
    return state == LinkState::Paired ? trPairingSettings("Connected") : trPairingSettings("Offline");
}

QString PairingSettingsModel::elapsedText(const QDateTime& from, const QDateTime& to)
{
    // A start later than the end, as after a clock change, counts as 0 seconds.
    const qint64 seconds = std::max<qint64>(0, from.secsTo(to));
    // Each step divides whole numbers and drops the rest: 7199 seconds are 7199 / 3600 = 1, "1
    // hour". Months have 30 days and years 365, so 45 days read "1 month" and 360 days "12
    // months".
    if (seconds < 60) return count(seconds, "1 second", "%1 seconds");
    if (seconds < 3600) return count(seconds / 60, "1 minute", "%1 minutes");
    if (seconds < 86400) return count(seconds / 3600, "1 hour", "%1 hours");
    if (seconds < 86400 * 30) return count(seconds / 86400, "1 day", "%1 days");
    if (seconds < 86400 * 365) return count(seconds / (86400 * 30), "1 month", "%1 months");
    return count(seconds / (86400 * 365), "1 year", "%1 years");
}

QString PairingSettingsModel::pairedAgoText(const std::optional<QDateTime>& lastConnectedAt, const QDateTime& now)
{
    if (!lastConnectedAt) return {};
    return trPairingSettings("Paired %1 ago").arg(elapsedText(*lastConnectedAt, now));
}

QString PairingSettingsModel::forgetTitle(const std::optional<QString>& name)
{
    return trPairingSettings("Forget pairing with %1?").arg(peerName(name));
}

} // namespace qm
