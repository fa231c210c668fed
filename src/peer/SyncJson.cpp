#include "peer/SyncJson.h"

#include "platform/json/JsonText.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <array>
#include <cstdio>
#include <cmath>

namespace qm {

// ---------------------------------------------------------------- value

SyncJsonValue SyncJsonValue::fromUtf8(QByteArray utf8)
{
    SyncJsonValue v;
    v.m_v = std::move(utf8);
    return v;
}

SyncJsonValue SyncJsonValue::fromBytes(QByteArray bytes)
{
    SyncJsonValue v;
    v.m_v = BytesMarker{std::move(bytes)};
    return v;
}

SyncJsonValue SyncJsonValue::invalid(const QString& reason)
{
    SyncJsonValue v;
    v.m_v = InvalidMarker{reason.toUtf8()};
    return v;
}

bool SyncJsonValue::toBool() const
{
    const bool* b = std::get_if<bool>(&m_v);
    return b && *b;
}

qint64 SyncJsonValue::toInteger() const
{
    if (const qint64* i = std::get_if<qint64>(&m_v))
        return *i;
    if (const double* d = std::get_if<double>(&m_v))
        return qint64(*d);
    return 0;
}

double SyncJsonValue::toDouble() const
{
    if (const double* d = std::get_if<double>(&m_v))
        return *d;
    if (const qint64* i = std::get_if<qint64>(&m_v))
        return double(*i);
    return 0;
}

const QByteArray& SyncJsonValue::utf8() const
{
    static const QByteArray empty;
    if (const QByteArray* s = std::get_if<QByteArray>(&m_v))
        return *s;
    if (const InvalidMarker* m = std::get_if<InvalidMarker>(&m_v))
        return m->reason;
    if (const BytesMarker* b = std::get_if<BytesMarker>(&m_v))
        return b->bytes;
    return empty;
}

QString SyncJsonValue::toString() const
{
    return QString::fromUtf8(utf8());
}

const SyncJsonValue::Array& SyncJsonValue::array() const
{
    static const Array empty;
    const Array* a = std::get_if<Array>(&m_v);
    return a ? *a : empty;
}

const SyncJsonValue::Object& SyncJsonValue::object() const
{
    static const Object empty;
    const Object* o = std::get_if<Object>(&m_v);
    return o ? *o : empty;
}

SyncJsonValue::Array& SyncJsonValue::array()
{
    if (!std::holds_alternative<Array>(m_v))
        m_v = Array{};
    return std::get<Array>(m_v);
}

SyncJsonValue::Object& SyncJsonValue::object()
{
    if (!std::holds_alternative<Object>(m_v))
        m_v = Object{};
    return std::get<Object>(m_v);
}

const SyncJsonValue* SyncJsonValue::member(const QByteArray& key) const
{
    const Object* o = std::get_if<Object>(&m_v);
    if (!o)
        return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

const char* SyncJsonValue::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Integer: return "an integer";
    case Kind::Double: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
    case Kind::Invalid: return "an invalid value";
    case Kind::Bytes: return "binary data";
    }
    return "?";
}

// ---------------------------------------------------------------- writer

namespace {

// Padded standard base64 of `bytes` as a JSON string, "/" escaped, in one step.
void appendBase64String(QByteArray& out, const QByteArray& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    const qsizetype start = out.size();
    out.resize(start + 2 + (n + 2) / 3 * 8); // room for every character escaped
    char* const begin = out.data() + start;
    char* o = begin;
    auto put = [&o](unsigned index) {
        if (index == 63) {
            *o++ = '\\';
            *o++ = '/';
        } else {
            *o++ = alphabet[index];
        }
    };
    *o++ = '"';
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | quint32(p[i + 2]);
        put(v >> 18);
        put((v >> 12) & 0x3F);
        put((v >> 6) & 0x3F);
        put(v & 0x3F);
    }
    if (n - i == 1) {
        const quint32 v = quint32(p[i]) << 16;
        put(v >> 18);
        put((v >> 12) & 0x3F);
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8);
        put(v >> 18);
        put((v >> 12) & 0x3F);
        put((v >> 6) & 0x3F);
        *o++ = '=';
    }
    *o++ = '"';
    out.truncate(start + (o - begin));
}

bool writeValue(QByteArray& out, const SyncJsonValue& v, QString* error)
{
    switch (v.kind()) {
    case SyncJsonValue::Kind::Null: out.append("null"); return true;
    case SyncJsonValue::Kind::Bool: out.append(v.toBool() ? "true" : "false"); return true;
    case SyncJsonValue::Kind::Integer: JsonText::appendInteger(out, v.toInteger()); return true;
    case SyncJsonValue::Kind::Double:
        if (!JsonText::appendDouble(out, v.toDouble(), JsonText::Doubles::Shortest)) {
            if (error)
                *error = QStringLiteral("cannot write a number that is not finite");
            return false;
        }
        return true;
    case SyncJsonValue::Kind::String: JsonText::appendString(out, v.utf8()); return true;
    case SyncJsonValue::Kind::Array: {
        out.append('[');
        bool first = true;
        for (const SyncJsonValue& item : v.array()) {
            if (!first)
                out.append(',');
            first = false;
            if (!writeValue(out, item, error))
                return false;
        }
        out.append(']');
        return true;
    }
    case SyncJsonValue::Kind::Object: {
        out.append('{');
        bool first = true;
        for (const auto& [key, item] : v.object()) {
            if (!first)
                out.append(',');
            first = false;
            JsonText::appendString(out, key);
            out.append(':');
            if (!writeValue(out, item, error))
                return false;
        }
        out.append('}');
        return true;
    }
    case SyncJsonValue::Kind::Bytes: appendBase64String(out, v.utf8()); return true;
    case SyncJsonValue::Kind::Invalid:
        if (error)
            *error = v.toString();
        return false;
    }
    return false;
}

// ---------------------------------------------------------------- parser

struct SyncBuilder {
    using Value = SyncJsonValue;
    using Array = SyncJsonValue::Array;
    using Object = SyncJsonValue::Object;
    static Value null() { return Value(); }
    static Value boolean(bool b) { return Value(b); }
    static Value number(const JsonText::Number& n) { return n.isInteger ? Value(n.integer) : Value(n.real); }
    static Value string(QByteArray&& utf8) { return Value::fromUtf8(std::move(utf8)); }
    static Value array(Array&& a) { return Value(std::move(a)); }
    static Value object(Object&& o) { return Value(std::move(o)); }
    static void append(Array& a, Value&& v) { a.push_back(std::move(v)); }
    static void insert(Object& o, QByteArray&& key, Value&& v) { o.insert_or_assign(std::move(key), std::move(v)); }
};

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

std::optional<QByteArray> write(const SyncJsonValue& value, QString* error)
{
    QByteArray out;
    if (!writeValue(out, value, error))
        return std::nullopt;
    return out;
}

std::optional<SyncJsonValue> parse(const QByteArray& bytes, QString* error)
{
    JsonText::ParseFailure failure;
    std::optional<SyncJsonValue> v =
        JsonText::Reader<SyncBuilder>(bytes, JsonText::ParseRules{maxDepth, JsonText::Nesting::Containers,
                                                                  JsonText::Numbers::AsWritten})
            .read(&failure);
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
    if (d.year() < 0 || d.year() > 9999)
        return std::nullopt;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), t.hour(),
                  t.minute(), t.second());
    return QString::fromLatin1(buf);
}

std::optional<QDateTime> parseDate(const QByteArray& text)
{
    // YYYY-MM-DDTHH:MM:SS then Z or +HH:MM / -HH:MM
    const char* p = text.constData();
    const qsizetype n = text.size();
    if (n != 20 && n != 25)
        return std::nullopt;
    if (p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':')
        return std::nullopt;
    const int year = digits(p, 4), month = digits(p + 5, 2), day = digits(p + 8, 2);
    const int hour = digits(p + 11, 2), minute = digits(p + 14, 2), second = digits(p + 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    int offsetSeconds = 0;
    if (n == 20) {
        if (p[19] != 'Z')
            return std::nullopt;
    } else {
        if ((p[19] != '+' && p[19] != '-') || p[22] != ':')
            return std::nullopt;
        const int oh = digits(p + 20, 2), om = digits(p + 23, 2);
        if (oh < 0 || om < 0 || oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (p[19] == '-' ? -1 : 1);
    }
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    QDateTime dt(date, QTime(hour, minute, second), Qt::UTC);
    if (offsetSeconds != 0)
        dt = dt.addSecs(-offsetSeconds);
    return dt;
}

QDateTime truncatedToSecond(const QDateTime& date)
{
    if (!date.isValid())
        return date;
    const QDateTime utc = date.toUTC();
    return QDateTime::fromSecsSinceEpoch(utc.toSecsSinceEpoch(), Qt::UTC);
}

QString formatUuid(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QByteArray& text)
{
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
    if (n - i == 1) {
        const quint32 v = quint32(p[i]) << 16;
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 0x3F];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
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
    const auto* p = reinterpret_cast<const unsigned char*>(text.constData());
    int pad = 0;
    if (p[n - 1] == '=')
        pad = (p[n - 2] == '=') ? 2 : 1;
    QByteArray out;
    out.resize(n / 4 * 3 - pad);
    char* o = out.data();
    const qsizetype full = (pad ? n - 4 : n);
    for (qsizetype i = 0; i < full; i += 4) {
        const int a = table[p[i]], b = table[p[i + 1]], c = table[p[i + 2]], d = table[p[i + 3]];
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
            if (b & 0x0F)
                return std::nullopt; // unused bits set
            *o++ = char((a << 2) | (b >> 4));
        } else {
            const int c = table[p[i + 2]];
            if (c < 0 || (c & 0x03))
                return std::nullopt;
            *o++ = char((a << 2) | (b >> 4));
            *o++ = char(((b & 0x0F) << 4) | (c >> 2));
        }
    }
    return out;
}

} // namespace SyncJson

// ---------------------------------------------------------------- reader

SyncJsonReader::SyncJsonReader(const SyncJsonValue& value, QString path, QString* error)
    : m_path(std::move(path)), m_error(error ? error : &m_ownError)
{
    if (value.kind() != SyncJsonValue::Kind::Object) {
        m_ok = false;
        *m_error = (m_path.isEmpty() ? QStringLiteral("value") : m_path) + QStringLiteral(": expected an object, found ") +
                   QLatin1String(SyncJsonValue::kindName(value.kind()));
        return;
    }
    m_object = &value;
}

QString SyncJsonReader::pathOf(const char* key) const
{
    return m_path.isEmpty() ? QString::fromUtf8(key) : m_path + QLatin1Char('.') + QString::fromUtf8(key);
}

void SyncJsonReader::fail(const QString& key, const QString& what)
{
    if (!m_ok)
        return;
    m_ok = false;
    *m_error = (key.isEmpty() ? m_path : (m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key)) +
               QStringLiteral(": ") + what;
}

const SyncJsonValue* SyncJsonReader::raw(const char* key) const
{
    if (!m_object)
        return nullptr;
    const SyncJsonValue* v = m_object->member(QByteArray(key));
    return (v && !v->isNull()) ? v : nullptr;
}

const SyncJsonValue* SyncJsonReader::required(const char* key)
{
    if (!m_ok)
        return nullptr;
    const SyncJsonValue* v = m_object->member(QByteArray(key));
    if (!v) {
        fail(QString::fromUtf8(key), QStringLiteral("missing required value"));
        return nullptr;
    }
    if (v->isNull()) {
        fail(QString::fromUtf8(key), QStringLiteral("required value is null"));
        return nullptr;
    }
    return v;
}

const SyncJsonValue* SyncJsonReader::optional(const char* key)
{
    if (!m_ok)
        return nullptr;
    return raw(key);
}

bool SyncJsonReader::expect(const char* key, const SyncJsonValue& v, SyncJsonValue::Kind kind)
{
    if (v.kind() == kind)
        return true;
    fail(QString::fromUtf8(key), QStringLiteral("expected %1, found %2")
                                     .arg(QLatin1String(SyncJsonValue::kindName(kind)),
                                          QLatin1String(SyncJsonValue::kindName(v.kind()))));
    return false;
}

namespace {

// An integer value: an integer literal, or a number literal that is whole and
// exactly representable (3.0 reads as 3; 3.5 does not).
std::optional<qint64> wholeNumber(const SyncJsonValue& v)
{
    if (v.kind() == SyncJsonValue::Kind::Integer)
        return v.toInteger();
    if (v.kind() == SyncJsonValue::Kind::Double) {
        const double d = v.toDouble();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0)
            return qint64(d);
    }
    return std::nullopt;
}

} // namespace

QString SyncJsonReader::string(const char* key)
{
    const SyncJsonValue* v = required(key);
    return (v && expect(key, *v, SyncJsonValue::Kind::String)) ? v->toString() : QString();
}

std::optional<QString> SyncJsonReader::optionalString(const char* key)
{
    const SyncJsonValue* v = optional(key);
    if (v && expect(key, *v, SyncJsonValue::Kind::String))
        return v->toString();
    return std::nullopt;
}

qint64 SyncJsonReader::integer(const char* key)
{
    const SyncJsonValue* v = required(key);
    if (!v)
        return 0;
    std::optional<qint64> i = wholeNumber(*v);
    if (!i) {
        fail(QString::fromUtf8(key), v->isNumber() ? QStringLiteral("expected a whole number")
                                                   : QStringLiteral("expected an integer, found ") +
                                                         QLatin1String(SyncJsonValue::kindName(v->kind())));
        return 0;
    }
    return *i;
}

std::optional<qint64> SyncJsonReader::optionalInteger(const char* key)
{
    const SyncJsonValue* v = optional(key);
    if (!v)
        return std::nullopt;
    std::optional<qint64> i = wholeNumber(*v);
    if (!i)
        fail(QString::fromUtf8(key), v->isNumber() ? QStringLiteral("expected a whole number")
                                                   : QStringLiteral("expected an integer, found ") +
                                                         QLatin1String(SyncJsonValue::kindName(v->kind())));
    return i;
}

double SyncJsonReader::number(const char* key)
{
    const SyncJsonValue* v = required(key);
    if (!v)
        return 0;
    if (!v->isNumber()) {
        expect(key, *v, SyncJsonValue::Kind::Double);
        return 0;
    }
    return v->toDouble();
}

std::optional<double> SyncJsonReader::optionalNumber(const char* key)
{
    const SyncJsonValue* v = optional(key);
    if (!v)
        return std::nullopt;
    if (!v->isNumber()) {
        expect(key, *v, SyncJsonValue::Kind::Double);
        return std::nullopt;
    }
    return v->toDouble();
}

bool SyncJsonReader::boolean(const char* key)
{
    const SyncJsonValue* v = required(key);
    return v && expect(key, *v, SyncJsonValue::Kind::Bool) && v->toBool();
}

std::optional<bool> SyncJsonReader::optionalBoolean(const char* key)
{
    const SyncJsonValue* v = optional(key);
    if (v && expect(key, *v, SyncJsonValue::Kind::Bool))
        return v->toBool();
    return std::nullopt;
}

QUuid SyncJsonReader::uuid(const char* key)
{
    const SyncJsonValue* v = required(key);
    if (!v || !expect(key, *v, SyncJsonValue::Kind::String))
        return QUuid();
    std::optional<QUuid> u = SyncJson::parseUuid(v->utf8());
    if (!u) {
        fail(QString::fromUtf8(key), QStringLiteral("not a UUID"));
        return QUuid();
    }
    return *u;
}

std::optional<QUuid> SyncJsonReader::optionalUuid(const char* key)
{
    const SyncJsonValue* v = optional(key);
    if (!v || !expect(key, *v, SyncJsonValue::Kind::String))
        return std::nullopt;
    std::optional<QUuid> u = SyncJson::parseUuid(v->utf8());
    if (!u)
        fail(QString::fromUtf8(key), QStringLiteral("not a UUID"));
    return u;
}

QDateTime SyncJsonReader::date(const char* key)
{
    const SyncJsonValue* v = required(key);
    if (!v || !expect(key, *v, SyncJsonValue::Kind::String))
        return QDateTime();
    std::optional<QDateTime> d = SyncJson::parseDate(v->utf8());
    if (!d) {
        fail(QString::fromUtf8(key), QStringLiteral("not a date of the form YYYY-MM-DDTHH:MM:SSZ"));
        return QDateTime();
    }
    return *d;
}

std::optional<QDateTime> SyncJsonReader::optionalDate(const char* key)
{
    const SyncJsonValue* v = optional(key);
    if (!v || !expect(key, *v, SyncJsonValue::Kind::String))
        return std::nullopt;
    std::optional<QDateTime> d = SyncJson::parseDate(v->utf8());
    if (!d)
        fail(QString::fromUtf8(key), QStringLiteral("not a date of the form YYYY-MM-DDTHH:MM:SSZ"));
    return d;
}

QByteArray SyncJsonReader::data(const char* key)
{
    const SyncJsonValue* v = required(key);
    if (v && v->kind() == SyncJsonValue::Kind::Bytes) // built in memory, not parsed
        return v->utf8();
    if (!v || !expect(key, *v, SyncJsonValue::Kind::String))
        return QByteArray();
    std::optional<QByteArray> b = SyncJson::fromBase64(v->utf8());
    if (!b) {
        fail(QString::fromUtf8(key), QStringLiteral("not valid base64"));
        return QByteArray();
    }
    return *b;
}

std::optional<QStringList> SyncJsonReader::readStringList(const char* key, const SyncJsonValue& v)
{
    if (!expect(key, v, SyncJsonValue::Kind::Array))
        return std::nullopt;
    QStringList out;
    out.reserve(qsizetype(v.array().size()));
    for (const SyncJsonValue& item : v.array()) {
        if (item.kind() != SyncJsonValue::Kind::String) {
            fail(QString::fromUtf8(key), QStringLiteral("expected a list of strings"));
            return std::nullopt;
        }
        out.append(item.toString());
    }
    return out;
}

QStringList SyncJsonReader::stringList(const char* key)
{
    const SyncJsonValue* v = required(key);
    if (!v)
        return {};
    return readStringList(key, *v).value_or(QStringList());
}

std::optional<QStringList> SyncJsonReader::optionalStringList(const char* key)
{
    const SyncJsonValue* v = optional(key);
    if (!v)
        return std::nullopt;
    return readStringList(key, *v);
}

std::optional<QList<QUuid>> SyncJsonReader::optionalUuidList(const char* key)
{
    const SyncJsonValue* v = optional(key);
    if (!v)
        return std::nullopt;
    std::optional<QStringList> texts = readStringList(key, *v);
    if (!texts)
        return std::nullopt;
    QList<QUuid> out;
    for (const QString& t : *texts) {
        std::optional<QUuid> u = SyncJson::parseUuid(t.toUtf8());
        if (!u) {
            fail(QString::fromUtf8(key), QStringLiteral("not a list of UUIDs"));
            return std::nullopt;
        }
        out.append(*u);
    }
    return out;
}

QMap<QString, QString> SyncJsonReader::stringMap(const char* key)
{
    const SyncJsonValue* v = required(key);
    if (!v)
        return {};
    return optionalStringMap(key).value_or(QMap<QString, QString>());
}

std::optional<QMap<QString, QString>> SyncJsonReader::optionalStringMap(const char* key)
{
    const SyncJsonValue* v = optional(key);
    if (!v || !expect(key, *v, SyncJsonValue::Kind::Object))
        return std::nullopt;
    QMap<QString, QString> out;
    for (const auto& [k, item] : v->object()) {
        if (item.kind() != SyncJsonValue::Kind::String) {
            fail(QString::fromUtf8(key), QStringLiteral("expected an object of strings"));
            return std::nullopt;
        }
        out.insert(QString::fromUtf8(k), item.toString());
    }
    return out;
}

// ---------------------------------------------------------------- writer

void SyncJsonWriter::setValue(const char* key, SyncJsonValue value)
{
    m_object.insert_or_assign(QByteArray(key), std::move(value));
}

void SyncJsonWriter::setString(const char* key, const QString& value)
{
    setValue(key, SyncJsonValue(value));
}

void SyncJsonWriter::setString(const char* key, const std::optional<QString>& value)
{
    if (value)
        setString(key, *value);
}

void SyncJsonWriter::setInteger(const char* key, qint64 value)
{
    setValue(key, SyncJsonValue(value));
}

void SyncJsonWriter::setInteger(const char* key, const std::optional<qint64>& value)
{
    if (value)
        setInteger(key, *value);
}

void SyncJsonWriter::setNumber(const char* key, double value)
{
    setValue(key, SyncJsonValue(value));
}

void SyncJsonWriter::setNumber(const char* key, const std::optional<double>& value)
{
    if (value)
        setNumber(key, *value);
}

void SyncJsonWriter::setBool(const char* key, bool value)
{
    setValue(key, SyncJsonValue(value));
}

void SyncJsonWriter::setBool(const char* key, const std::optional<bool>& value)
{
    if (value)
        setBool(key, *value);
}

void SyncJsonWriter::setUuid(const char* key, const QUuid& value)
{
    setValue(key, SyncJsonValue(SyncJson::formatUuid(value)));
}

void SyncJsonWriter::setUuid(const char* key, const std::optional<QUuid>& value)
{
    if (value)
        setUuid(key, *value);
}

SyncJsonValue SyncJsonWriter::dateValue(const QDateTime& value)
{
    std::optional<QString> text = SyncJson::formatDate(value);
    if (!text)
        return SyncJsonValue::invalid(QStringLiteral("cannot write an invalid date"));
    return SyncJsonValue(*text);
}

void SyncJsonWriter::setDate(const char* key, const QDateTime& value)
{
    SyncJsonValue v = dateValue(value);
    if (v.kind() == SyncJsonValue::Kind::Invalid)
        v = SyncJsonValue::invalid(QString::fromUtf8(key) + QStringLiteral(": cannot write an invalid date"));
    setValue(key, std::move(v));
}

void SyncJsonWriter::setDate(const char* key, const std::optional<QDateTime>& value)
{
    if (value)
        setDate(key, *value);
}

void SyncJsonWriter::setData(const char* key, const QByteArray& value)
{
    setValue(key, SyncJsonValue::fromBytes(value));
}

void SyncJsonWriter::setStringList(const char* key, const QStringList& value)
{
    SyncJsonValue::Array a;
    a.reserve(size_t(value.size()));
    for (const QString& s : value)
        a.emplace_back(s);
    setValue(key, SyncJsonValue(std::move(a)));
}

void SyncJsonWriter::setStringList(const char* key, const std::optional<QStringList>& value)
{
    if (value)
        setStringList(key, *value);
}

void SyncJsonWriter::setUuidList(const char* key, const std::optional<QList<QUuid>>& value)
{
    if (!value)
        return;
    SyncJsonValue::Array a;
    for (const QUuid& u : *value)
        a.emplace_back(SyncJson::formatUuid(u));
    setValue(key, SyncJsonValue(std::move(a)));
}

void SyncJsonWriter::setStringMap(const char* key, const QMap<QString, QString>& value)
{
    SyncJsonValue::Object o;
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        o.insert_or_assign(it.key().toUtf8(), SyncJsonValue(it.value()));
    setValue(key, SyncJsonValue(std::move(o)));
}

void SyncJsonWriter::setStringMap(const char* key, const std::optional<QMap<QString, QString>>& value)
{
    if (value)
        setStringMap(key, *value);
}

} // namespace qm
