// The JSON layer of the peer link: one value type, a strict parser and a writer
// with exactly the wire forms both devices expect (compact, keys sorted at every
// level, "/" written as "\/", integers kept as integers), plus the readers and
// writers of the value forms every sync record uses: dates as
// "YYYY-MM-DDTHH:MM:SSZ" in UTC, upper-case UUIDs, padded standard base64.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace qm {

class SyncJsonValue {
public:
    // Bytes: binary data that the writer puts out as a base64 string (the
    // parser never makes one; it reads every string as String).
    enum class Kind { Null, Bool, Integer, Double, String, Array, Object, Invalid, Bytes };
    using Array = std::vector<SyncJsonValue>;
    using Object = std::map<QByteArray, SyncJsonValue>; // keys in UTF-8, byte order

    SyncJsonValue() = default; // null
    SyncJsonValue(std::nullptr_t) {}
    SyncJsonValue(bool b) : m_v(b) {}
    SyncJsonValue(int i) : m_v(qint64(i)) {}
    SyncJsonValue(qint64 i) : m_v(i) {}
    SyncJsonValue(double d) : m_v(d) {}
    SyncJsonValue(const QString& s) : m_v(s.toUtf8()) {}
    SyncJsonValue(const char*) = delete; // say which encoding: QString or fromUtf8()
    SyncJsonValue(Array a) : m_v(std::move(a)) {}
    SyncJsonValue(Object o) : m_v(std::move(o)) {}

    static SyncJsonValue fromUtf8(QByteArray utf8);
    // Binary data, written as padded standard base64 text.
    static SyncJsonValue fromBytes(QByteArray bytes);
    // A value that cannot be written (an invalid date, say); writing reports why.
    static SyncJsonValue invalid(const QString& reason);

    Kind kind() const { return Kind(m_v.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Double; }

    bool toBool() const;
    qint64 toInteger() const;
    double toDouble() const;              // Integer or Double
    const QByteArray& utf8() const;       // String (or the reason of Invalid, or the raw Bytes)
    QString toString() const;
    const Array& array() const;
    const Object& object() const;
    Array& array();
    Object& object();

    // Member of an object, or nullptr when absent or this is no object.
    const SyncJsonValue* member(const QByteArray& key) const;

    static const char* kindName(Kind kind);

private:
    struct InvalidMarker {
        QByteArray reason;
    };
    struct BytesMarker {
        QByteArray bytes;
    };
    std::variant<std::monostate, bool, qint64, double, QByteArray, Array, Object, InvalidMarker, BytesMarker> m_v;
};

namespace SyncJson {

// Maximum nesting of arrays and objects accepted by the parser.
inline constexpr int maxDepth = 128;

// Compact JSON, keys sorted, "/" escaped. Fails on NaN or infinity and on
// invalid values.
std::optional<QByteArray> write(const SyncJsonValue& value, QString* error = nullptr);
// Strict RFC 8259 JSON in UTF-8: one value, surrounding whitespace only, no
// comments, no trailing commas, no invalid UTF-8 or lone surrogates. The last
// of duplicate keys wins.
std::optional<SyncJsonValue> parse(const QByteArray& bytes, QString* error = nullptr);

// A JSON string literal of `text`, escaped as write() escapes it.
QByteArray quote(const QString& text);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; sub-second parts are dropped. No value for an
// invalid date or a year outside 0000...9999.
std::optional<QString> formatDate(const QDateTime& date);
// Exactly the form above; a numeric zone "+HH:MM"/"-HH:MM" in place of "Z" is
// also read. Fractional seconds, a missing zone, or out-of-range fields fail.
std::optional<QDateTime> parseDate(const QByteArray& text);
// Whole seconds, UTC.
QDateTime truncatedToSecond(const QDateTime& date);

// Canonical 36-character text, upper case.
QString formatUuid(const QUuid& uuid);
// 8-4-4-4-12 hexadecimal digits in either case, nothing else.
std::optional<QUuid> parseUuid(const QByteArray& text);

// Standard alphabet with "=" padding, no line breaks.
QByteArray toBase64(const QByteArray& data);
// Strict: length a multiple of four, standard alphabet only, padding only at the
// end, unused bits zero. No value otherwise.
std::optional<QByteArray> fromBase64(const QByteArray& text);

} // namespace SyncJson

// Reads the members of one JSON object by the rules of every sync record: a
// required member must be present, not null, and of its kind; an optional one
// may be absent or null (no value) but is otherwise of its kind; members not
// asked for are ignored. The first failure is kept (with the member's path) and
// every later read returns an empty value, so a decoder reads everything and
// then checks ok().
class SyncJsonReader {
public:
    SyncJsonReader(const SyncJsonValue& value, QString path, QString* error);

    bool ok() const { return m_ok; }
    void fail(const QString& key, const QString& what);

    QString string(const char* key);
    std::optional<QString> optionalString(const char* key);
    qint64 integer(const char* key);
    std::optional<qint64> optionalInteger(const char* key);
    double number(const char* key);
    std::optional<double> optionalNumber(const char* key);
    bool boolean(const char* key);
    std::optional<bool> optionalBoolean(const char* key);
    QUuid uuid(const char* key);
    std::optional<QUuid> optionalUuid(const char* key);
    QDateTime date(const char* key);
    std::optional<QDateTime> optionalDate(const char* key);
    QByteArray data(const char* key);
    QStringList stringList(const char* key);
    std::optional<QStringList> optionalStringList(const char* key);
    std::optional<QList<QUuid>> optionalUuidList(const char* key);
    QMap<QString, QString> stringMap(const char* key);
    std::optional<QMap<QString, QString>> optionalStringMap(const char* key);

    // A nested record, read with T::fromJson(value, path, error).
    template <class T>
    T record(const char* key)
    {
        const SyncJsonValue* v = required(key);
        if (!v)
            return T{};
        std::optional<T> r = T::fromJson(*v, pathOf(key), m_error);
        if (!r) {
            m_ok = false;
            return T{};
        }
        return std::move(*r);
    }
    template <class T>
    QList<T> recordList(const char* key)
    {
        const SyncJsonValue* v = required(key);
        return v ? readRecordList<T>(key, *v) : QList<T>{};
    }
    template <class T>
    std::optional<QList<T>> optionalRecordList(const char* key)
    {
        const SyncJsonValue* v = optional(key);
        if (!v)
            return std::nullopt;
        QList<T> list = readRecordList<T>(key, *v);
        if (!m_ok)
            return std::nullopt;
        return list;
    }

    // The member as it stands: nullptr when absent or null. Never fails.
    const SyncJsonValue* raw(const char* key) const;

    QString pathOf(const char* key) const;

private:
    const SyncJsonValue* required(const char* key);
    const SyncJsonValue* optional(const char* key);
    bool expect(const char* key, const SyncJsonValue& v, SyncJsonValue::Kind kind);
    std::optional<QStringList> readStringList(const char* key, const SyncJsonValue& v);

    template <class T>
    QList<T> readRecordList(const char* key, const SyncJsonValue& v)
    {
        QList<T> out;
        if (!expect(key, v, SyncJsonValue::Kind::Array))
            return out;
        out.reserve(qsizetype(v.array().size()));
        const QString base = pathOf(key);
        for (size_t i = 0; i < v.array().size(); ++i) {
            std::optional<T> r = T::fromJson(v.array()[i], base + QLatin1Char('[') + QString::number(i) +
                                                                QLatin1Char(']'),
                                             m_error);
            if (!r) {
                m_ok = false;
                return {};
            }
            out.append(std::move(*r));
        }
        return out;
    }

    const SyncJsonValue* m_object = nullptr;
    QString m_path;
    QString* m_error;
    QString m_ownError;
    bool m_ok = true;
};

// Builds one JSON object for the shared encoder: required members always, an
// optional member only when it holds a value (never null).
class SyncJsonWriter {
public:
    void setValue(const char* key, SyncJsonValue value);
    void setString(const char* key, const QString& value);
    void setString(const char* key, const std::optional<QString>& value);
    void setInteger(const char* key, qint64 value);
    void setInteger(const char* key, const std::optional<qint64>& value);
    void setNumber(const char* key, double value);
    void setNumber(const char* key, const std::optional<double>& value);
    void setBool(const char* key, bool value);
    void setBool(const char* key, const std::optional<bool>& value);
    void setUuid(const char* key, const QUuid& value);
    void setUuid(const char* key, const std::optional<QUuid>& value);
    void setDate(const char* key, const QDateTime& value);
    void setDate(const char* key, const std::optional<QDateTime>& value);
    void setData(const char* key, const QByteArray& value);
    void setStringList(const char* key, const QStringList& value);
    void setStringList(const char* key, const std::optional<QStringList>& value);
    void setUuidList(const char* key, const std::optional<QList<QUuid>>& value);
    void setStringMap(const char* key, const QMap<QString, QString>& value);
    void setStringMap(const char* key, const std::optional<QMap<QString, QString>>& value);
    template <class T>
    void setRecord(const char* key, const T& value)
    {
        setValue(key, value.toJson());
    }
    template <class T>
    void setRecordList(const char* key, const QList<T>& list)
    {
        SyncJsonValue::Array a;
        a.reserve(size_t(list.size()));
        for (const T& item : list)
            a.push_back(item.toJson());
        setValue(key, SyncJsonValue(std::move(a)));
    }
    template <class T>
    void setRecordList(const char* key, const std::optional<QList<T>>& list)
    {
        if (list)
            setRecordList(key, *list);
    }

    SyncJsonValue take() { return SyncJsonValue(std::move(m_object)); }

    static SyncJsonValue dateValue(const QDateTime& value);

private:
    SyncJsonValue::Object m_object;
};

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
    std::optional<SyncJsonValue> v = SyncJson::parse(bytes, error);
    if (!v)
        return std::nullopt;
    return T::fromJson(*v, QString(), error);
}

} // namespace qm
