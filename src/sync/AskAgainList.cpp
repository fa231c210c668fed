/*
 * Turns the list of events to ask for again into bytes and back, and shrinks it to a given room.
 * The binary form is written and read at fixed offsets, so encode() and decode() must agree on
 * each of them. decode() tells it from the JSON form by the first four bytes. A refused list
 * yields only the reason, never the entries read before the bad one.
 */
#include "sync/AskAgainList.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <cstring>

namespace qm {

namespace {

constexpr char magic[4] = { 'Q', 'M', 'A', 'A' };
constexpr quint8 version = 1;
constexpr quint8 everyEventFlag = 0x01;

std::optional<AskAgainList> noList(QString* why, const QString& text)
{
    if (why) *why = text;
    return std::nullopt;
}

std::optional<AskAgainList> decodeJson(const QByteArray& bytes, QString* why)
{
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError)
        return noList(why, QStringLiteral("not a list: %1 at byte %2").arg(parsed.errorString()).arg(parsed.offset));
    if (!document.isObject()) return noList(why, QStringLiteral("not a list: expected an object"));
    AskAgainList list;
    const QJsonObject stored = document.object();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const QUuid id = QUuid::fromString(it.key());
        if (id.isNull()) return noList(why, QStringLiteral("not a list: %1 is no event id").arg(it.key()));
        if (!it.value().isBool())
            return noList(why, QStringLiteral("not a list: the value of %1 is no true or false").arg(it.key()));
        // Two keys can spell one UUID differently, with braces or in another letter case, and so
        // meet here; a true from either one wins.
        list.events[id] = list.events.value(id) || it.value().toBool();
    }
    return list;
}

} // namespace

QByteArray AskAgainList::encode() const
{
    // Zero-filled, so header bytes 6 and 7, which decode() requires to be zero, need no write of
    // their own.
    QByteArray bytes(headerBytes + eventBytes * events.size(), '\0');
    char* p = bytes.data();
    std::memcpy(p, magic, sizeof magic);
    p[4] = char(version);
    p[5] = char(everyEvent ? everyEventFlag : 0);
    qToLittleEndian<quint32>(quint32(events.size()), p + 8);
    p += headerBytes;
    // QMap iterates in key order, so equal lists give equal bytes.
    for (auto it = events.cbegin(); it != events.cend(); ++it, p += eventBytes) {
        const QByteArray id = it.key().toRfc4122();
        std::memcpy(p, id.constData(), 16);
        p[16] = char(it.value() ? 1 : 0);
    }
    return bytes;
}

AskAgainList AskAgainList::within(qsizetype bytes) const
{
    if (encodedBytes() <= bytes) return *this;
    AskAgainList fitting{ {}, true };
    // Whole entries only: 50 bytes leave 38 after the header, room for 2 events.
    const qsizetype room = bytes < headerBytes ? 0 : (bytes - headerBytes) / eventBytes;
    // The first pass takes the entries marked true, the second those marked false; both stop once
    // the room is used up.
    for (const bool snapshot : { true, false })
        for (auto it = events.cbegin(); it != events.cend() && fitting.events.size() < room; ++it)
            if (it.value() == snapshot) fitting.events.insert(it.key(), snapshot);
    return fitting;
}

std::optional<AskAgainList> AskAgainList::decode(const QByteArray& bytes, QString* why)
{
    if (!bytes.startsWith(QByteArrayView(magic, sizeof magic))) return decodeJson(bytes, why);
    // The magic vouches for four bytes only; the reads up to byte 11 below need the whole header.
    if (bytes.size() < headerBytes) return noList(why, QStringLiteral("the list is cut short"));
    const char* p = bytes.constData();
    if (quint8(p[4]) != version)
        return noList(why, QStringLiteral("the list is of version %1, not one this version reads").arg(quint8(p[4])));
    if ((quint8(p[5]) & ~everyEventFlag) != 0 || p[6] != 0 || p[7] != 0)
        return noList(why, QStringLiteral("the list's header holds what this version does not know"));
    // Held in 64 bits, so the largest u32 count times 17 cannot overflow in the size check; 2
    // events must come to exactly 46 bytes.
    const qint64 count = qFromLittleEndian<quint32>(p + 8);
    if (bytes.size() != headerBytes + eventBytes * count)
        return noList(why, QStringLiteral("the list of %1 events takes %2 bytes, not %3")
                               .arg(count)
                               .arg(headerBytes + eventBytes * count)
                               .arg(bytes.size()));
    AskAgainList list;
    list.everyEvent = (quint8(p[5]) & everyEventFlag) != 0;
    for (qint64 i = 0; i < count; ++i) {
        const char* e = p + headerBytes + i * eventBytes;
        const QUuid id = QUuid::fromRfc4122(QByteArrayView(e, 16));
        // Unlike in the JSON form, a repeated event refuses the whole list.
        if (id.isNull() || quint8(e[16]) > 1 || list.events.contains(id))
            return noList(why, QStringLiteral("event %1 of the list is no event to ask for").arg(i + 1));
        list.events.insert(id, e[16] == 1);
    }
    return list;
}

} // namespace qm
