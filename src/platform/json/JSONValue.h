// The one JSON value of the application, used by the peer link and the MCP
// endpoint alike: string, integer, double, boolean, array, object or null, plus
// three kinds that exist only in memory on the way out: binary data (written as
// padded standard base64 text), an invalid value that carries the reason it
// cannot be written, and JSON text written already (copied as it stands). Integers and doubles stay apart. Objects keep their members
// in one flat array in ascending key order. A string keeps the text it was made
// from: UTF-8 when read from JSON text or made with fromUtf8(), UTF-16 when made
// from a QString; either is written straight from what it holds.
#pragma once

#include "platform/json/JsonText.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace qm {

class JSONValue;

// The members of a JSON object: each key at most once, kept in ascending key
// order in one flat array (rows of a few dozen members are built and written
// far more often than they are searched).
class JSONObject {
public:
    struct Member; // a key and its value; defined below, once JSONValue is complete
    using value_type = Member;
    using const_iterator = std::vector<Member>::const_iterator;
    using iterator = std::vector<Member>::iterator;

    // The special members are defined where Member is complete.
    JSONObject();
    ~JSONObject();
    JSONObject(const JSONObject&);
    JSONObject(JSONObject&&) noexcept;
    JSONObject& operator=(const JSONObject&);
    JSONObject& operator=(JSONObject&&) noexcept;
    // Of equal keys in the list, the first counts.
    JSONObject(std::initializer_list<Member> members);
    // Members in any order; of equal keys, the last counts.
    static JSONObject fromMembers(std::vector<Member> members);

    const_iterator begin() const;
    const_iterator end() const;
    iterator begin();
    iterator end();
    size_t size() const;
    bool empty() const;

    const_iterator find(const QString& key) const;
    iterator find(const QString& key);
    // The same for a Latin-1 key, without making a QString of it.
    const_iterator find(QLatin1StringView key) const;
    // Adds the member unless the key is present (then nothing changes).
    std::pair<iterator, bool> emplace(const QString& key, JSONValue value);
    // Adds the member or replaces the value of the key.
    void insert_or_assign(const QString& key, JSONValue value);
    size_t erase(const QString& key);

    bool operator==(const JSONObject& other) const;

private:
    template <class Key>
    iterator lowerBound(const Key& key);
    std::vector<Member> members_;
};

class JSONValue {
public:
    // The first seven are the cases of JSON text; Bytes, Invalid and Written
    // are never read, only built.
    enum class Type { String, Int, Double, Bool, Array, Object, Null, Bytes, Invalid, Written };
    using Array = std::vector<JSONValue>;
    using Object = JSONObject;

    JSONValue() : v_(std::monostate{}) {}
    JSONValue(std::nullptr_t) : v_(std::monostate{}) {}
    JSONValue(const QString& s) : v_(s) {}
    JSONValue(const char* utf8) : v_(QByteArray(utf8)) {}
    JSONValue(bool b) : v_(b) {}
    JSONValue(int i) : v_(qint64(i)) {}
    JSONValue(qint64 i) : v_(i) {}
    JSONValue(double d) : v_(d) {}
    JSONValue(Array a) : v_(std::move(a)) {}
    JSONValue(Object o) : v_(std::move(o)) {}

    // A string from UTF-8 text.
    static JSONValue fromUtf8(QByteArray utf8);
    // Binary data, written as padded standard base64 text.
    static JSONValue fromBytes(QByteArray bytes);
    // A value that cannot be written (an invalid date, say); writing reports why.
    static JSONValue invalid(const QString& reason);
    // JSON text written already, in the placement where this value will be
    // written; copied into the output as it stands. Reads as no JSON case.
    static JSONValue written(QByteArray jsonText);

    Type type() const;
    bool isString() const { return type() == Type::String; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isBool() const { return type() == Type::Bool; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }
    bool isNull() const { return type() == Type::Null; }

    // Typed access; each gives nothing when the value is of another case.
    std::optional<QString> asString() const;
    std::optional<qint64> asInt() const;
    std::optional<double> asDouble() const;
    std::optional<bool> asBool() const;
    const Array* asArray() const { return std::get_if<Array>(&v_); }
    const Object* asObject() const { return std::get_if<Object>(&v_); }
    Array* asArray() { return std::get_if<Array>(&v_); }
    Object* asObject() { return std::get_if<Object>(&v_); }

    // Lenient access: a value of another case gives false, 0, an empty text,
    // an empty array or object.
    bool toBool() const;
    qint64 toInteger() const;             // Int, or a Double cut to an integer
    double toDouble() const;              // Int or Double
    QByteArray utf8() const;              // String (or the reason of Invalid, or the raw Bytes)
    QString toString() const;             // the same as text
    const Array& array() const;
    const Object& object() const;
    // These two make the value an empty array or object first when it is none.
    Array& array();
    Object& object();

    // Member of an object; null when this is no object or has no such member.
    const JSONValue* member(const QString& key) const;
    const JSONValue* member(QLatin1StringView key) const;

    // "a string", "an integer", ... for messages.
    static const char* typeName(Type type);

    // Same case and equal payloads (texts compare as text, whichever form they
    // are held in); an int never equals a double.
    bool operator==(const JSONValue& other) const;
    bool operator!=(const JSONValue& other) const { return !(*this == other); }

    // Compact JSON text: members in ascending order of their UTF-8 keys, no
    // whitespace, "/" written as "\/", other characters as UTF-8, binary data
    // as base64 text, doubles in the given form. Gives nothing (and the reason
    // in error) when the value holds a double that is not finite or an
    // invalid value.
    std::optional<QByteArray> toJson(JsonText::Doubles doubles = JsonText::Doubles::WholeAsInteger,
                                     QString* error = nullptr) const;
    // The same text appended to out in the given placement; false (with out
    // holding part of the text) when toJson() would give nothing.
    bool appendJson(QByteArray& out, JsonText::Placement placement,
                    JsonText::Doubles doubles = JsonText::Doubles::WholeAsInteger, QString* error = nullptr) const;

    // Reads one JSON text (surrounding whitespace allowed) by the given rules.
    static std::optional<JSONValue> fromJson(const QByteArray& text, const JsonText::ParseRules& rules,
                                             JsonText::ParseFailure* failure);
    // Reads one JSON text as the MCP endpoint does: whole numbers as integers,
    // values nested at most maxDepth deep. On failure gives nothing and sets
    // error to a description.
    static std::optional<JSONValue> fromJson(const QByteArray& text, QString* error = nullptr);

    // Nesting deeper than this is refused by the second fromJson().
    static constexpr int maxDepth = 256;

private:
    friend class JSONTextWriter;

    struct InvalidMarker {
        QByteArray reason;
        bool operator==(const InvalidMarker&) const = default;
    };
    struct BytesMarker {
        QByteArray bytes;
        bool operator==(const BytesMarker&) const = default;
    };
    struct WrittenMarker {
        QByteArray text;
        bool operator==(const WrittenMarker&) const = default;
    };
    // QString: text made from UTF-16; QByteArray: text as UTF-8.
    std::variant<std::monostate, bool, qint64, double, QString, QByteArray, Array, Object, InvalidMarker,
                 BytesMarker, WrittenMarker>
        v_;
};

struct JSONObject::Member {
    QString first;
    JSONValue second;
    bool operator==(const Member& o) const { return first == o.first && second == o.second; }
};

inline JSONObject::JSONObject() = default;
inline JSONObject::~JSONObject() = default;
inline JSONObject::JSONObject(const JSONObject&) = default;
inline JSONObject::JSONObject(JSONObject&&) noexcept = default;
inline JSONObject& JSONObject::operator=(const JSONObject&) = default;
inline JSONObject& JSONObject::operator=(JSONObject&&) noexcept = default;
inline JSONObject::const_iterator JSONObject::begin() const { return members_.begin(); }
inline JSONObject::const_iterator JSONObject::end() const { return members_.end(); }
inline JSONObject::iterator JSONObject::begin() { return members_.begin(); }
inline JSONObject::iterator JSONObject::end() { return members_.end(); }
inline size_t JSONObject::size() const { return members_.size(); }
inline bool JSONObject::empty() const { return members_.empty(); }
inline bool JSONObject::operator==(const JSONObject& other) const { return members_ == other.members_; }

// The writing rules of JSON strings used everywhere in this layer.
void appendJsonString(QByteArray& out, const QString& s);

} // namespace qm
