/*
 * Implements the text forms used on the link: JSON through the shared JSON value, and dates, UUIDs
 * and base64 through hand-written strict checks. The parsers check form first and ranges
 * afterwards, and return no value rather than a repaired one. parseDate() finishes by asking
 * formatDate() whether the result can be written again, so the two must keep the same year limits.
 * Nothing here keeps state between calls except the constant base64 tables.
 */
#include "peer/SyncJson.h"

#include "platform/json/JsonText.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <array>
#include <cstdio>
#include <cmath>

namespace qm {

namespace {

// Gives the fragment that parse() puts after the byte offset. There is no default label, so a
// compiler that warns about unhandled enumerators can point out a new error kind; None falls
// through to the empty string.
const char* describe(JsonText::ParseError error)
{
    using E = JsonText::ParseError;
    switch (error) {
    case E::None: break;
    case E::UnexpectedEnd: return "unexpected end of input";
    case E::UnexpectedCharacter: return "unexpected character";
    case E::InvalidLiteral: return "invalid literal";
    case E::TrailingText: return "unexpected text after the JSON value";
    case E::TooDeep: return "nesting too deep";
    case E::ExpectedName: return "expected a member name";
    case E::ExpectedColon: return "expected ':'";
    case E::ExpectedCommaOrBrace: return "expected ',' or '}'";
    case E::ExpectedCommaOrBracket: return "expected ',' or ']'";
    case E::InvalidNumber: return "invalid number";
    case E::NumberOutOfRange: return "number out of range";
    case E::UnterminatedString: return "unterminated string";
    case E::ControlCharacter: return "control character in a string";
    case E::InvalidEscape: return "invalid escape";
    case E::TruncatedUnicodeEscape: return "truncated \\u escape";
    case E::InvalidUnicodeEscape: return "invalid \\u escape";
    case E::LoneHighSurrogate: return "lone high surrogate";
    case E::LoneLowSurrogate: return "lone low surrogate";
    case E::InvalidUtf8: return "invalid UTF-8";
    }
    return "";
}

// Reads exactly n characters as a decimal number, so the caller must have checked the length. -1
// marks a non-digit and cannot be confused with a result: "07" gives 7, while "+7" gives -1.
int digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

} // namespace

namespace SyncJson {

std::optional<QByteArray> write(const JSONValue& value, QString* error)
{
    return value.toJson(JsonText::Doubles::Shortest, error);
}

std::optional<JSONValue> parse(const QByteArray& bytes, QString* error)
{
    JsonText::ParseFailure failure;
    std::optional<JSONValue> v = JSONValue::fromJson(
        bytes, JsonText::ParseRules{maxDepth, JsonText::Nesting::Containers, JsonText::Numbers::AsWritten}, &failure);
    // On success error is left untouched, so callers should test the returned value and not the
    // text.
    if (!v && error)
        *error = QStringLiteral("invalid JSON at offset %1: %2")
                     .arg(failure.offset)
                     .arg(QLatin1String(describe(failure.error)));
    return v;
}

QByteArray quote(const QString& text)
{
    QByteArray out;
    JsonText::appendString(out, text.toUtf8());
    return out;
}

std::optional<QString> formatDate(const QDateTime& date)
{
    if (!date.isValid())
        return std::nullopt;
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    // Tested after the conversion to UTC, because the zone can change the year: 9999-12-31T23:30
    // at -02:00 falls in year 10000. The limit also keeps the year to the four digits of the
    // format.
    if (d.year() < 1 || d.year() > 9999) // Qt has no year 0: 1 BC is year -1
        return std::nullopt;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), t.hour(),
                  t.minute(), t.second());
    return QString::fromLatin1(buf);
}

std::optional<QDateTime> parseDate(const QByteArray& text, QString* why)
{
    QString ownWhy;
    QString& reason = why ? *why : ownWhy;
    // Sets the reason and returns no value, so each check below can fail in one return statement.
    auto refuse = [&reason](QString what) -> std::optional<QDateTime> {
        reason = std::move(what);
        return std::nullopt;
    };
    const auto notOfTheForm = [&refuse] {
        return refuse(QStringLiteral("not a date of the form YYYY-MM-DDTHH:MM:SSZ"));
    };
    // YYYY-MM-DDTHH:MM:SS then Z or +HH:MM / -HH:MM
    const char* p = text.constData();
    const qsizetype n = text.size();
    // The two lengths are the "Z" form (20) and the numeric offset form (25). Checking them first
    // keeps the fixed positions read below inside the text, and rules out fractional seconds.
    if (n != 20 && n != 25)
        return notOfTheForm();
    if (p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':')
        return notOfTheForm();
    const int year = digits(p, 4), month = digits(p + 5, 2), day = digits(p + 8, 2);
    const int hour = digits(p + 11, 2), minute = digits(p + 14, 2), second = digits(p + 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return notOfTheForm();
    int offsetSeconds = 0;
    if (n == 20) {
        if (p[19] != 'Z')
            return notOfTheForm();
    } else {
        if ((p[19] != '+' && p[19] != '-') || p[22] != ':')
            return notOfTheForm();
        const int oh = digits(p + 20, 2), om = digits(p + 23, 2);
        if (oh < 0 || om < 0)
            return notOfTheForm();
        // Digits in the right places but out of range get their own message, since the form itself
        // was correct.
        if (oh > 23 || om > 59)
            return refuse(QStringLiteral("%1 has no such offset from UTC").arg(QLatin1String(text)));
        // The sign applies to hours and minutes together: "-01:30" gives -(3600 + 1800) = -5400.
        offsetSeconds = (oh * 3600 + om * 60) * (p[19] == '-' ? -1 : 1);
    }
    // Qt has no year 0: it is outside the years that can be written, not a
    // day that does not exist.
    if (year == 0)
        return refuse(QStringLiteral("%1 is outside the years 1 to 9999").arg(QLatin1String(text)));
    const QDate date(year, month, day);
    // QDate refuses days such as 2023-02-29. The limit of 59 also refuses a leap second written as
    // 60.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return refuse(QStringLiteral("%1 names a day or time that does not exist").arg(QLatin1String(text)));
    QDateTime dt(date, QTime(hour, minute, second), Qt::UTC);
    // The offset says how far local time is ahead of UTC, so it is subtracted:
    // 2024-03-01T01:30:00+02:00 has 7200 seconds and becomes 2024-02-29T23:30:00Z.
    if (offsetSeconds != 0)
        dt = dt.addSecs(-offsetSeconds);
    // Only what formatDate() writes again: an offset can carry the first
    // hours of year 1 into 1 BC, or the last of 9999 into 10000, and a date
    // that cannot be written would stop every later save that holds it.
    if (!formatDate(dt))
        return refuse(QStringLiteral("%1 is outside the years 1 to 9999 in UTC").arg(QLatin1String(text)));
    return dt;
}

QDateTime truncatedToSecond(const QDateTime& date)
{
    // An invalid date is handed back as it is, rather than turned into a real moment by way of a
    // seconds count.
    if (!date.isValid())
        return date;
    const QDateTime utc = date.toUTC();
    return QDateTime::fromSecsSinceEpoch(utc.toSecsSinceEpoch(), Qt::UTC);
}

std::optional<QUuid> parseUuid(const QByteArray& text)
{
    // The form is checked by hand because QUuid::fromString() answers malformed text with a null
    // UUID, which could not be told apart from a correctly written all-zero one.
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(QLatin1StringView(text));
}

QByteArray toBase64(const QByteArray& data)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    // Every started group of three bytes takes four characters, so 1 to 3 bytes give 4 and 4 bytes
    // give 8. The buffer starts uninitialized; the loop and the tail below fill exactly this size.
    QByteArray out((n + 2) / 3 * 4, Qt::Uninitialized);
    char* o = out.data();
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | quint32(p[i + 2]);
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 0x3F];
        *o++ = alphabet[(v >> 6) & 0x3F];
        *o++ = alphabet[v & 0x3F];
    }
    // One byte left over gives two characters and two pads: 0x4D becomes 0x4D0000, whose top
    // sextets are 19 and 16, hence "TQ==".
    if (n - i == 1) {
        const quint32 v = quint32(p[i]) << 16;
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 0x3F];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        // Two bytes left over give three characters and one pad, the last carrying four data bits
        // and two zero bits.
        const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8);
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 0x3F];
        *o++ = alphabet[(v >> 6) & 0x3F];
        *o++ = '=';
    }
    return out;
}

std::optional<QByteArray> fromBase64(const QByteArray& text)
{
    // Maps each byte to its sextet, or -1 when it is outside the alphabet. "=" is also -1, so
    // padding anywhere but the end is refused by the ordinary character test.
    static const auto table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return std::nullopt;
    if (n == 0)
        return QByteArray();
    // Unsigned bytes keep the table index within 0 to 255 where plain char could be negative.
    const auto* p = reinterpret_cast<const unsigned char*>(text.constData());
    int pad = 0;
    // The early return for empty text means there are at least four characters here, so both
    // look-backs stay in range.
    if (p[n - 1] == '=')
        pad = (p[n - 2] == '=') ? 2 : 1;
    QByteArray out;
    // Each pad removes one byte from the last group: "TQ==" gives 3 - 2 = 1.
    out.resize(n / 4 * 3 - pad);
    char* o = out.data();
    // A padded last group is left to the tail code, since its pads would fail the test in the
    // loop.
    const qsizetype full = (pad ? n - 4 : n);
    for (qsizetype i = 0; i < full; i += 4) {
        const int a = table[p[i]], b = table[p[i + 1]], c = table[p[i + 2]], d = table[p[i + 3]];
        // Any -1 makes the combined value negative, so one comparison covers all four characters.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const quint32 v = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        *o++ = char(v >> 16);
        *o++ = char(v >> 8);
        *o++ = char(v);
    }
    if (pad) {
        const qsizetype i = n - 4;
        const int a = table[p[i]], b = table[p[i + 1]];
        if ((a | b) < 0)
            return std::nullopt;
        if (pad == 2) {
            // Only the top four bits... of b belong to no data here: "TQ==" has b = 16 and passes,
            // while "TR==" has b = 17 and is refused, as both would otherwise decode to the same
            // byte.
            if (b & 0x0F)
                return std::nullopt; // unused bits set
            *o++ = char((a << 2) | (b >> 4));
        } else {
            const int c = table[p[i + 2]];
            // The low two bits of the third character carry no data, so "TWE=" (c = 4) passes and
            // "TWF=" (c = 5) does not.
            if (c < 0 || (c & 0x03))
                return std::nullopt;
            *o++ = char((a << 2) | (b >> 4));
            *o++ = char(((b & 0x0F) << 4) | (c >> 2));
        }
    }
    return out;
}

} // namespace SyncJson

} // namespace qm
