// A JSON value as the MCP layer holds request parameters, results and tool
// schemas: string, integer, double, boolean, array, object or null. Integers
// and doubles stay apart: a number with a whole value within the signed
// 64-bit range reads as an integer, any other number as a double.
#pragma once

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <utility>
#include <optional>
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

    const_iterator begin() const;
    const_iterator end() const;
    iterator begin();
    iterator end();
    size_t size() const;
    bool empty() const;

    const_iterator find(const QString& key) const;
    iterator find(const QString& key);
    // Adds the member unless the key is present (then nothing changes).
    std::pair<iterator, bool> emplace(const QString& key, JSONValue value);
    // Adds the member or replaces the value of the key.
    void insert_or_assign(const QString& key, JSONValue value);
    size_t erase(const QString& key);

    bool operator==(const JSONObject& other) const;

private:
    iterator lowerBound(const QString& key);
    std::vector<Member> members_;
};

class JSONValue {
public:
    enum class Type { String, Int, Double, Bool, Array, Object, Null };
    using Array = std::vector<JSONValue>;
    using Object = JSONObject;

    JSONValue() : v_(std::monostate{}) {}
    JSONValue(std::nullptr_t) : v_(std::monostate{}) {}
    JSONValue(const QString& s) : v_(s) {}
    JSONValue(const char* s) : v_(QString::fromUtf8(s)) {}
    JSONValue(bool b) : v_(b) {}
    JSONValue(int i) : v_(qint64(i)) {}
    JSONValue(qint64 i) : v_(i) {}
    JSONValue(double d) : v_(d) {}
    JSONValue(Array a) : v_(std::move(a)) {}
    JSONValue(Object o) : v_(std::move(o)) {}

    Type type() const;
    bool isString() const { return type() == Type::String; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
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

    // Member of an object; null when this is no object or has no such member.
    const JSONValue* member(const QString& key) const;

    // Same case and equal payloads; an int never equals a double.
    bool operator==(const JSONValue& other) const { return v_ == other.v_; }
    bool operator!=(const JSONValue& other) const { return !(v_ == other.v_); }

    // Compact JSON text: members in ascending order of their UTF-8 keys, no
    // whitespace, "/" written as "\/", other characters as UTF-8. A double
    // is written in its shortest round-trip form, without a fraction when
    // whole. Gives nothing when the value holds a double that is not finite.
    std::optional<QByteArray> toJson() const;

    // Reads one JSON text (surrounding whitespace allowed). On failure gives
    // nothing and sets error to a description.
    static std::optional<JSONValue> fromJson(const QByteArray& text, QString* error = nullptr);

    // Nesting deeper than this is refused when reading.
    static constexpr int maxDepth = 256;

private:
    std::variant<std::monostate, bool, qint64, double, QString, Array, Object> v_;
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
