/*
 * Holds JSON in memory and converts it to and from text. An object keeps its members sorted by key
 * in one sequence, so lookups are binary searches and insertions must go through emplace to keep
 * that order. fromJson lets JsonText::Reader walk the text and use Builder to make the values;
 * toJson runs the recursive write, which puts members out in UTF-8 byte order whatever order they
 * were added in. Both return nothing on failure instead of a partial result.
 */
#include "mcp/JSONValue.h"

#include "platform/json/JsonText.h"

#include <algorithm>

namespace qm {

JSONObject::JSONObject(std::initializer_list<Member> members)
{
    members_.reserve(members.size());
    // With a key listed twice the first value stays, as emplace does not overwrite.
    for (const Member& m : members) emplace(m.first, m.second);
}

// Finds the first member whose key is not less than the one given: the match itself, or the place
// to insert it. Correct only while members_ is sorted.
JSONObject::iterator JSONObject::lowerBound(const QString& key)
{
    return std::lower_bound(members_.begin(), members_.end(), key,
                            [](const Member& m, const QString& k) { return m.first < k; });
}

JSONObject::const_iterator JSONObject::find(const QString& key) const
{
    auto it = const_cast<JSONObject*>(this)->lowerBound(key);
    return it != members_.end() && it->first == key ? const_iterator(it) : members_.end();
}

JSONObject::iterator JSONObject::find(const QString& key)
{
    auto it = lowerBound(key);
    return it != members_.end() && it->first == key ? it : members_.end();
}

std::pair<JSONObject::iterator, bool> JSONObject::emplace(const QString& key, JSONValue value)
{
    // Members are mostly added in ascending order: try the end first.
    if (members_.empty() || members_.back().first < key) {
        members_.push_back(Member{ key, std::move(value) });
        return { members_.end() - 1, true };
    }
    // Reached for a key not above the last one: adding "id" to "jsonrpc" and "method" finds
    // "jsonrpc" and inserts in front of it.
    auto it = lowerBound(key);
    // An existing member is left as it is and value is dropped; the false tells the caller so.
    if (it != members_.end() && it->first == key) return { it, false };
    return { members_.insert(it, Member{ key, std::move(value) }), true };
}

void JSONObject::insert_or_assign(const QString& key, JSONValue value)
{
    // An empty value goes in first because emplace would use up value even when the key exists;
    // the iterator then points at the new or the old member alike.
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

JSONValue::Type JSONValue::type() const
{
    // The numbers follow the order of the alternatives in v_, so reordering the variant means
    // changing these cases.
    switch (v_.index()) {
    case 0: return Type::Null;
    case 1: return Type::Bool;
    case 2: return Type::Int;
    case 3: return Type::Double;
    case 4: return Type::String;
    case 5: return Type::Array;
    default: return Type::Object;
    }
}

std::optional<QString> JSONValue::asString() const
{
    if (auto* s = std::get_if<QString>(&v_)) return *s;
    return std::nullopt;
}

std::optional<qint64> JSONValue::asInt() const
{
    // Kinds are not converted: a Double yields nothing here, and an Int yields nothing from
    // asDouble.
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

// Null both for a value that is not an object and for a missing key. The pointer leads into this
// value, so use it only while the object is unchanged.
const JSONValue* JSONValue::member(const QString& key) const
{
    const Object* o = asObject();
    if (!o) return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

// ---- writing ----

void appendJsonString(QByteArray& out, const QString& s)
{
    JsonText::appendString(out, QStringView(s));
}

namespace {

bool needsUtf8Sort(const JSONValue::Object& o)
{
    // QString ordering (UTF-16 code units) equals UTF-8 byte ordering unless a
    // key holds a surrogate pair.
    for (const auto& [k, v] : o)
        for (QChar ch : k)
            if (ch.isSurrogate()) return true;
    return false;
}

// Appends as it goes, so on false out holds a cut-off text that the caller must discard. Calls
// itself for the elements of arrays and objects.
bool write(QByteArray& out, const JSONValue& v)
{
    switch (v.type()) {
    case JSONValue::Type::Null: out.append("null", 4); return true;
    case JSONValue::Type::Bool: *v.asBool() ? out.append("true", 4) : out.append("false", 5); return true;
    case JSONValue::Type::Int: JsonText::appendInteger(out, *v.asInt()); return true;
    // The one simple value that can fail, when appendDouble refuses the number; the false then
    // passes up through the enclosing levels.
    case JSONValue::Type::Double: return JsonText::appendDouble(out, *v.asDouble(), JsonText::Doubles::WholeAsInteger);
    case JSONValue::Type::String: appendJsonString(out, *v.asString()); return true;
    case JSONValue::Type::Array: {
        out.append('[');
        bool first = true;
        for (const JSONValue& e : *v.asArray()) {
            if (!first) out.append(',');
            first = false;
            if (!write(out, e)) return false;
        }
        out.append(']');
        return true;
    }
    case JSONValue::Type::Object: {
        const JSONValue::Object& o = *v.asObject();
        out.append('{');
        bool first = true;
        auto emit = [&](const QString& k, const JSONValue& e) {
            if (!first) out.append(',');
            first = false;
            appendJsonString(out, k);
            out.append(':');
            return write(out, e);
        };
        if (!needsUtf8Sort(o)) {
            for (const auto& [k, e] : o)
                if (!emit(k, e)) return false;
        } else {
            // Holds pointers to the members, not copies, which works because o does not change
            // while it is written.
            std::vector<std::pair<QByteArray, const JSONValue::Object::value_type*>> keys;
            for (const auto& entry : o) keys.emplace_back(entry.first.toUtf8(), &entry);
            // U+1F600 starts with the unit D83D and so sorts before U+FF01 in a QString, but its
            // UTF-8 starts with F0, after EF.
            std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
                // char may be signed, which would put bytes from 0x80 up before ASCII.
                return std::lexicographical_compare(
                    a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                    [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
            });
            for (const auto& [bytes, entry] : keys)
                if (!emit(entry->first, entry->second)) return false;
        }
        out.append('}');
        return true;
    }
    }
    return false;
}

// ---- reading ----

struct Builder {
    using Value = JSONValue;
    using Array = JSONValue::Array;
    using Object = JSONValue::Object;
    static Value null() { return Value(nullptr); }
    static Value boolean(bool b) { return Value(b); }
    // real is used only when the reader did not take the number as an integer.
    static Value number(const JsonText::Number& n) { return n.isInteger ? Value(n.integer) : Value(n.real); }
    static Value string(QByteArray&& utf8) { return Value(QString::fromUtf8(utf8)); }
    static Value array(Array&& a) { return Value(std::move(a)); }
    static Value object(Object&& o) { return Value(std::move(o)); }
    static void append(Array& a, Value&& v) { a.push_back(std::move(v)); }
    // the last of equal names counts
    static void insert(Object& o, QByteArray&& key, Value&& v) { o.insert_or_assign(QString::fromUtf8(key), std::move(v)); }
};

const char* describe(JsonText::ParseError error)
{
    using E = JsonText::ParseError;
    switch (error) {
    // No error has no text of its own: it breaks out to the empty string below.
    case E::None: break;
    case E::UnexpectedEnd: return "Unexpected end of JSON text";
    case E::UnexpectedCharacter:
    case E::InvalidLiteral: return "Unsupported JSON type";
    case E::TrailingText: return "Unexpected text after the JSON value";
    case E::TooDeep: return "JSON nested too deeply";
    case E::ExpectedName: return "Expected a member name";
    case E::ExpectedColon: return "Expected ':' after a member name";
    case E::ExpectedCommaOrBrace: return "Expected ',' or '}' in object";
    case E::ExpectedCommaOrBracket: return "Expected ',' or ']' in array";
    case E::InvalidNumber: return "Invalid number";
    case E::NumberOutOfRange: return "Number out of range";
    case E::UnterminatedString: return "Unterminated string";
    case E::ControlCharacter: return "Control character in string";
    case E::InvalidEscape: return "Invalid escape in string";
    case E::TruncatedUnicodeEscape:
    case E::InvalidUnicodeEscape:
    case E::LoneHighSurrogate:
    case E::LoneLowSurrogate: return "Invalid unicode escape";
    case E::InvalidUtf8: return "Invalid UTF-8 in string";
    }
    return "";
}

} // namespace

std::optional<QByteArray> JSONValue::toJson() const
{
    QByteArray out;
    if (!write(out, *this)) return std::nullopt;
    return out;
}

std::optional<JSONValue> JSONValue::fromJson(const QByteArray& text, QString* error)
{
    JsonText::ParseFailure failure;
    std::optional<JSONValue> v =
        JsonText::Reader<Builder>(text, JsonText::ParseRules{ maxDepth, JsonText::Nesting::Values, JsonText::Numbers::WholeAsInteger })
            .read(&failure);
    // error is written only on failure, so a text the caller left there survives a successful
    // read.
    if (!v && error) *error = QString::fromLatin1(describe(failure.error));
    return v;
}

} // namespace qm
