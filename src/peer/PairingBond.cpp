/*
 * Turns the pairing record into a small JSON text and keeps it as one keychain string. save()
 * writes through toStoredJson() and load() reads through fromStoredJson(), so the two must agree
 * on member names and time format. An unreadable record gives no value, not a partial bond.
 */
#include "peer/PairingBond.h"

#include "peer/SyncJson.h"
#include "platform/Keychain.h"
#include "platform/LogCategories.h"

#include <charconv>
#include <cmath>

namespace qm {

namespace {

// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 referenceDateMSecs = 978307200000LL;

} // namespace

QByteArray PairingBond::toStoredJson() const
{
    // Milliseconds survive as a fraction: a pairing 1500 ms after the reference date is stored as
    // 1.5.
    const double seconds = double(pairedAt.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
    char buf[64];
    // to_chars ignores the locale, so no decimal comma can get into the JSON, and writes the
    // shortest text that reads back as the same double.
    auto r = std::to_chars(buf, buf + sizeof buf, seconds);
    QByteArray out;
    out += "{\"peerDeviceUUID\":" + SyncJson::quote(peerDeviceUUID);
    out += ",\"peerDisplayName\":" + SyncJson::quote(peerDisplayName);
    out += ",\"sharedSecretBase64\":" + SyncJson::quote(sharedSecretBase64);
    out += ",\"pairedAt\":" + QByteArray(buf, r.ptr - buf) + '}';
    return out;
}

std::optional<PairingBond> PairingBond::fromStoredJson(const QByteArray& json)
{
    std::optional<SyncJsonValue> v = SyncJson::parse(json);
    if (!v)
        return std::nullopt;
    SyncJsonReader r(*v, QString(), nullptr);
    PairingBond b;
    b.peerDeviceUUID = r.string("peerDeviceUUID");
    b.peerDisplayName = r.string("peerDisplayName");
    b.sharedSecretBase64 = r.string("sharedSecretBase64");
    const double seconds = r.number("pairedAt");
    // The bound of 1e12 seconds keeps the product below at 1e15 ms or less, so neither llround nor
    // the addition can overflow 64 bits.
    if (!r.ok() || !std::isfinite(seconds) || std::fabs(seconds) > 1e12)
        return std::nullopt;
    b.pairedAt = QDateTime::fromMSecsSinceEpoch(referenceDateMSecs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
    return b;
}

bool PairingBond::save() const
{
    // An invalid time has no meaningful millisecond count, so it is refused before encoding.
    if (!pairedAt.isValid()) {
        qCCritical(lcPairing, "Failed to encode PairingBond for Keychain save");
        return false;
    }
    const QString text = QString::fromUtf8(toStoredJson());
    if (!saveKeychainString(text, QString::fromLatin1(bondAccount))) {
        qCCritical(lcPairing, "Failed to save PairingBond to Keychain");
        return false;
    }
    qCInfo(lcPairing, "PairingBond saved — peer: %s", qUtf8Printable(peerDisplayName));
    return true;
}

std::optional<PairingBond> PairingBond::load()
{
    std::optional<QString> text = readKeychainString(QString::fromLatin1(bondAccount));
    if (!text)
        return std::nullopt;
    return fromStoredJson(text->toUtf8());
}

bool PairingBond::remove()
{
    if (!deleteKeychainItem(QString::fromLatin1(bondAccount)))
        return false;
    qCInfo(lcPairing, "PairingBond deleted — pairing forgotten");
    return true;
}

std::optional<QByteArray> PairingBond::sharedSecret() const
{
    return SyncJson::fromBase64(sharedSecretBase64.toUtf8());
}

} // namespace qm
