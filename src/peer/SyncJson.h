// The JSON layer of the peer link over the application's one JSON value: a
// strict parser and a writer with exactly the wire forms both devices expect
// (compact, keys sorted at every level, "/" written as "\/", integers kept as
// integers, doubles in their shortest form), plus the value forms every sync
// record uses: dates as "YYYY-MM-DDTHH:MM:SSZ" in UTC, upper-case UUIDs, padded
// standard base64.
#pragma once

#include "peer/SyncJsonReader.h"
#include "peer/SyncJsonWriter.h"
#include "platform/json/JSONValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace qm {

namespace SyncJson {

// Maximum nesting of arrays and objects accepted by the parser.
inline constexpr int maxDepth = 128;

// Compact JSON, keys sorted, "/" escaped. Fails on NaN or infinity and on
// invalid values.
std::optional<QByteArray> write(const JSONValue& value, QString* error = nullptr);
// Strict RFC 8259 JSON in UTF-8: one value, surrounding whitespace only, no
// comments, no trailing commas, no invalid UTF-8 or lone surrogates. The last
// of duplicate keys wins.
std::optional<JSONValue> parse(const QByteArray& bytes, QString* error = nullptr);

// A JSON string literal of `text`, escaped as write() escapes it.
QByteArray quote(const QString& text);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; sub-second parts are dropped. No value for an
// invalid date or one whose UTC year is outside 1...9999.
std::optional<QString> formatDate(const QDateTime& date);
// Exactly the form above; a numeric zone "+HH:MM"/"-HH:MM" in place of "Z" is
// also read. Fractional seconds, a missing zone, out-of-range fields, or a
// date whose UTC value formatDate() cannot write (an offset moving it out of
// years 1...9999) fail; why says which: not of the form, no such day or
// time, or outside the years 1 to 9999.
std::optional<QDateTime> parseDate(const QByteArray& text, QString* why = nullptr);
// Whole seconds, UTC.
QDateTime truncatedToSecond(const QDateTime& date);

// 8-4-4-4-12 hexadecimal digits in either case, nothing else.
std::optional<QUuid> parseUuid(const QByteArray& text);

// Standard alphabet with "=" padding, no line breaks.
QByteArray toBase64(const QByteArray& data);
// Strict: length a multiple of four, standard alphabet only, padding only at the
// end, unused bits zero. No value otherwise.
std::optional<QByteArray> fromBase64(const QByteArray& text);

} // namespace SyncJson

// The shared encoder and decoder of the peer link, for any record with
// toJson() and fromJson(value, path, error).
template <class T>
std::optional<QByteArray> syncEncode(const T& record, QString* error = nullptr)
{
    return SyncJson::write(record.toJson(), error);
}

template <class T>
std::optional<T> syncDecode(const QByteArray& bytes, QString* error = nullptr)
{
    std::optional<JSONValue> v = SyncJson::parse(bytes, error);
    if (!v)
        return std::nullopt;
    return T::fromJson(*v, QString(), error);
}

} // namespace qm
