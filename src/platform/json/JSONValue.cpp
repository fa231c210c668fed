/*
 * Implements a sorted flat-array object and a variant-backed value that hold each other
 * recursively. Lookups and out-of-order inserts in an object go through one binary search, so the
 * array must stay sorted by key without duplicates. A value's case is simply which variant
 * alternative is active; text has two alternatives, which the accessors and the comparison bring
 * together. Reading through a const value leaves it unchanged, while the non-const array() and
 * object() may replace what it holds.
 */
#include "platform/json/JSONValue.h"

#include <algorithm>

namespace qm {

// ---------------------------------------------------------------- object

JSONObject::JSONObject(std::initializer_list<Member> members)
{
    members_.reserve(members.size());
    // emplace() leaves a key that is already present alone, which is why the first of equal keys
    // counts.
    for (const Member& m : members) emplace(m.first, m.second);
}

JSONObject JSONObject::fromMembers(std::vector<Member> members)
{
    // The sort must be stable: equal keys keep their given order, so the loop below ends with the
    // last one's value. For example b:1, a:2, b:3 sorts to a:2, b:1, b:3 and becomes a:2, b:3.
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.first < b.first; });
    JSONObject o;
    o.members_.reserve(members.size());
    for (Member& m : members) {
        if (!o.members_.empty() && o.members_.back().first == m.first)
            o.members_.back().second = std::move(m.second);
        else
            o.members_.push_back(std::move(m));
    }
    return o;
}

// Gives the first member whose key is not less than key, or the end, so callers still have to
// compare the key. The order is QString's, by UTF-16 code units; it differs from UTF-8 byte order
// where a surrogate pair meets a character from U+E000 to U+FFFF.
template <class Key>
JSONObject::iterator JSONObject::lowerBound(const Key& key)
{
    return std::lower_bound(members_.begin(), members_.end(), key,
                            [](const Member& m, const Key& k) { return m.first < k; });
}

JSONObject::const_iterator JSONObject::find(const QString& key) const
{
    // The cast only reaches the non-const search, which changes nothing.
    auto it = const_cast<JSONObject*>(this)->lowerBound(key);
    return it != members_.end() && it->first == key ? const_iterator(it) : members_.end();
}

JSONObject::iterator JSONObject::find(const QString& key)
{
    auto it = lowerBound(key);
    return it != members_.end() && it->first == key ? it : members_.end();
}

JSONObject::const_iterator JSONObject::find(QLatin1StringView key) const
{
    auto it = const_cast<JSONObject*>(this)->lowerBound(key);
    return it != members_.end() && it->first == key ? const_iterator(it) : members_.end();
}

std::pair<JSONObject::iterator, bool> JSONObject::emplace(const QString& key, JSONValue value)
{
    // Members are mostly added in ascending order: try the end first.
    if (members_.empty() || members_.back().first < key) {
        // A key above the last one keeps the order without a search. Adding may move the array, so
        // iterators and member pointers taken earlier no longer hold.
        members_.push_back(Member{ key, std::move(value) });
        return { members_.end() - 1, true };
    }
    auto it = lowerBound(key);
    if (it != members_.end() && it->first == key) return { it, false };
    return { members_.insert(it, Member{ key, std::move(value) }), true };
}

void JSONObject::insert_or_assign(const QString& key, JSONValue value)
{
    // A null goes in as a placeholder because emplace() would use up the value even when the key
    // is present; the real value is then assigned in either case.
    auto [it, added] = emplace(key, JSONValue());
    it->second = std::move(value);
}

size_t JSONObject::erase(const QString& key)
{
    auto it = find(key);
    if (it == members_.end()) return 0;
    members_.erase(it);
    return 1;
}

// ---------------------------------------------------------------- value

JSONValue JSONValue::fromUtf8(QByteArray utf8)
{
    JSONValue v;
    v.v_ = std::move(utf8);
    return v;
}

JSONValue JSONValue::fromBytes(QByteArray bytes)
{
    JSONValue v;
    // The wrapper keeps binary data apart from text, which is held as a bare QByteArray.
    v.v_ = BytesMarker{ std::move(bytes) };
    return v;
}

JSONValue JSONValue::invalid(const QString& reason)
{
    JSONValue v;
    v.v_ = InvalidMarker{ reason.toUtf8() };
    return v;
}

JSONValue JSONValue::written(QByteArray jsonText)
{
    JSONValue v;
    v.v_ = WrittenMarker{ std::move(jsonText) };
    return v;
}

JSONValue::Type JSONValue::type() const
{
    // These numbers are the positions of the alternatives in the declaration of v_; both must
    // change together. Positions 4 and 5 are the two forms of text.
    switch (v_.index()) {
    case 0: return Type::Null;
    case 1: return Type::Bool;
    case 2: return Type::Int;
    case 3: return Type::Double;
    case 4:
    case 5: return Type::String;
    case 6: return Type::Array;
    case 7: return Type::Object;
    case 8: return Type::Invalid;
    case 9: return Type::Bytes;
    default: return Type::Written;
    }
}

std::optional<QString> JSONValue::asString() const
{
    if (auto* s = std::get_if<QString>(&v_)) return *s;
    if (auto* s = std::get_if<QByteArray>(&v_)) return QString::fromUtf8(*s);
    return std::nullopt;
}

std::optional<qint64> JSONValue::asInt() const
{
    if (auto* i = std::get_if<qint64>(&v_)) return *i;
    return std::nullopt;
}

std::optional<double> JSONValue::asDouble() const
{
    if (auto* d = std::get_if<double>(&v_)) return *d;
    return std::nullopt;
}

std::optional<bool> JSONValue::asBool() const
{
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

bool JSONValue::toBool() const
{
    const bool* b = std::get_if<bool>(&v_);
    return b && *b;
}

qint64 JSONValue::toInteger() const
{
    if (const qint64* i = std::get_if<qint64>(&v_)) return *i;
    // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (const double* d = std::get_if<double>(&v_)) return qint64(*d);
    return 0;
}

double JSONValue::toDouble() const
{
    if (const double* d = std::get_if<double>(&v_)) return *d;
    // Beyond 2^53 the result may be rounded: 9007199254740993 becomes 9007199254740992.
    if (const qint64* i = std::get_if<qint64>(&v_)) return double(*i);
    return 0;
}

QByteArray JSONValue::utf8() const
{
    if (const QByteArray* s = std::get_if<QByteArray>(&v_)) return *s;
    if (const QString* s = std::get_if<QString>(&v_)) return s->toUtf8();
    if (const InvalidMarker* m = std::get_if<InvalidMarker>(&v_)) return m->reason;
    if (const BytesMarker* b = std::get_if<BytesMarker>(&v_)) return b->bytes;
    // Numbers, containers and already written JSON text end here too.
    return QByteArray();
}

QString JSONValue::toString() const
{
    if (const QString* s = std::get_if<QString>(&v_)) return *s;
    return QString::fromUtf8(utf8());
}

const JSONValue::Array& JSONValue::array() const
{
    static const Array empty;
    const Array* a = std::get_if<Array>(&v_);
    return a ? *a : empty;
}

const JSONValue::Object& JSONValue::object() const
{
    static const Object empty;
    const Object* o = std::get_if<Object>(&v_);
    return o ? *o : empty;
}

JSONValue::Array& JSONValue::array()
{
    // Any other content is dropped here, even if the caller only meant to read; asArray() or a
    // const reference leaves the value as it is.
    if (!std::holds_alternative<Array>(v_)) v_ = Array{};
    return std::get<Array>(v_);
}

JSONValue::Object& JSONValue::object()
{
    if (!std::holds_alternative<Object>(v_)) v_ = Object{};
    return std::get<Object>(v_);
}

const JSONValue* JSONValue::member(const QString& key) const
{
    const Object* o = asObject();
    if (!o) return nullptr;
    auto it = o->find(key);
    // The pointer leads into the object's own array and holds only until members are added or
    // erased. A member whose value is null still gives a pointer, unlike a missing one.
    return it == o->end() ? nullptr : &it->second;
}

const JSONValue* JSONValue::member(QLatin1StringView key) const
{
    const Object* o = asObject();
    if (!o) return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

const char* JSONValue::typeName(Type type)
{
    switch (type) {
    case Type::Null: return "null";
    case Type::Bool: return "a boolean";
    case Type::Int: return "an integer";
    case Type::Double: return "a number";
    case Type::String: return "a string";
    case Type::Array: return "an array";
    case Type::Object: return "an object";
    case Type::Invalid: return "an invalid value";
    case Type::Bytes: return "binary data";
    case Type::Written: return "written JSON text";
    }
    return "?";
}

bool JSONValue::operator==(const JSONValue& other) const
{
    // Arrays and objects compare element by element through this operator, so nested texts in
    // different forms can match too.
    if (v_.index() == other.v_.index()) return v_ == other.v_;
    // The one case held in two forms.
    if (isString() && other.isString()) return toString() == other.toString();
    // Integer 1 and double 1.0 end here, as their positions 2 and 3 differ and neither is text.
    return false;
}

} // namespace qm
