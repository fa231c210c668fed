// JSONValue::fromJson: one JSON text into a value.
#include "platform/json/JSONValue.h"

namespace qm {

namespace {

// Passed to JsonText::Reader as its template argument in fromJson, so these functions alone decide
// what each parsed piece becomes. Strings, arrays and objects arrive as rvalues and are moved on,
// to spare a copy at each nesting level.
struct Builder {
    using Value = JSONValue;
    using Array = JSONValue::Array;
    using Object = JSONValue::Object;
    static Value null() { return Value(nullptr); }
    static Value boolean(bool b) { return Value(b); }
    // isInteger decides which of the two fields of Number holds the result. Under
    // Numbers::WholeAsInteger the text 1.0 arrives here as an integer, under AsWritten as a real.
    static Value number(const JsonText::Number& n) { return n.isInteger ? Value(n.integer) : Value(n.real); }
    static Value string(QByteArray&& utf8) { return Value::fromUtf8(std::move(utf8)); }
    static Value array(Array&& a) { return Value(std::move(a)); }
    static Value object(Object&& o) { return Value(std::move(o)); }
    static void append(Array& a, Value&& v) { a.push_back(std::move(v)); }
    // the last of equal names counts
    static void insert(Object& o, QByteArray&& key, Value&& v) { o.insert_or_assign(QString::fromUtf8(key), std::move(v)); }
};

// Several errors share a text, so the message says less than the error code. The pointers refer to
// string literals and stay valid for the whole run.
const char* describe(JsonText::ParseError error)
{
    using E = JsonText::ParseError;
    switch (error) {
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

// The caller's failure record goes to the reader as it is, for callers that want the error code
// rather than a message.
std::optional<JSONValue> JSONValue::fromJson(const QByteArray& text, const JsonText::ParseRules& rules,
                                             JsonText::ParseFailure* failure)
{
    return JsonText::Reader<Builder>(text, rules).read(failure);
}

// Reads with fixed rules: nesting up to maxDepth, and whole numbers such as 1e3 become integers.
// `error` may be null and keeps its old content when parsing succeeds.
std::optional<JSONValue> JSONValue::fromJson(const QByteArray& text, QString* error)
{
    JsonText::ParseFailure failure;
    std::optional<JSONValue> v =
        fromJson(text, JsonText::ParseRules{ maxDepth, JsonText::Nesting::Values, JsonText::Numbers::WholeAsInteger },
                 &failure);
    if (!v && error) *error = QString::fromLatin1(describe(failure.error));
    return v;
}

} // namespace qm
