#include "mcp/JSONValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qm {

JSONObject::JSONObject(std::initializer_list<Member> members)
{
    members_.reserve(members.size());
    for (const Member& m : members) emplace(m.first, m.second);
}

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
    auto it = lowerBound(key);
    if (it != members_.end() && it->first == key) return { it, false };
    return { members_.insert(it, Member{ key, std::move(value) }), true };
}

void JSONObject::insert_or_assign(const QString& key, JSONValue value)
{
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
    static const char hex[] = "0123456789abcdef";
    // Written straight from UTF-16 into the output, growing it once: at most
    // six bytes per code unit (a \u escape), plus the quotes.
    const qsizetype start = out.size();
    out.resize(start + 2 + 6 * s.size());
    char* p = out.data() + start;
    *p++ = '"';
    const char16_t* u = reinterpret_cast<const char16_t*>(s.constData());
    const char16_t* end = u + s.size();
    while (u < end) {
        char32_t c = *u++;
        if (c < 0x80) {
            switch (c) {
            case '"': *p++ = '\\'; *p++ = '"'; break;
            case '\\': *p++ = '\\'; *p++ = '\\'; break;
            case '/': *p++ = '\\'; *p++ = '/'; break;
            case '\n': *p++ = '\\'; *p++ = 'n'; break;
            case '\r': *p++ = '\\'; *p++ = 'r'; break;
            case '\t': *p++ = '\\'; *p++ = 't'; break;
            case '\b': *p++ = '\\'; *p++ = 'b'; break;
            case '\f': *p++ = '\\'; *p++ = 'f'; break;
            default:
                if (c < 0x20) {
                    *p++ = '\\'; *p++ = 'u'; *p++ = '0'; *p++ = '0';
                    *p++ = hex[c >> 4]; *p++ = hex[c & 0xF];
                } else {
                    *p++ = char(c);
                }
            }
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && u < end && *u >= 0xDC00 && *u <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (*u++ - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    *p++ = '"';
    out.resize(p - out.data());
}

namespace {

bool appendDouble(QByteArray& out, double d)
{
    if (!std::isfinite(d)) return false;
    char buf[64];
    // Whole values within the exactly representable range are written as
    // integers (5000.0 -> 5000); everything else in shortest round-trip form.
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d));
        out.append(buf, r.ptr - buf);
        return true;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr - buf);
    return true;
}

bool needsUtf8Sort(const JSONValue::Object& o)
{
    // QString ordering (UTF-16 code units) equals UTF-8 byte ordering unless a
    // key holds a surrogate pair.
    for (const auto& [k, v] : o)
        for (QChar ch : k)
            if (ch.isSurrogate()) return true;
    return false;
}

bool write(QByteArray& out, const JSONValue& v)
{
    switch (v.type()) {
    case JSONValue::Type::Null: out.append("null", 4); return true;
    case JSONValue::Type::Bool: *v.asBool() ? out.append("true", 4) : out.append("false", 5); return true;
    case JSONValue::Type::Int: {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(*v.asInt()));
        out.append(buf, r.ptr - buf);
        return true;
    }
    case JSONValue::Type::Double: return appendDouble(out, *v.asDouble());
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
            std::vector<std::pair<QByteArray, const JSONValue::Object::value_type*>> keys;
            for (const auto& entry : o) keys.emplace_back(entry.first.toUtf8(), &entry);
            std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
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

class Parser {
public:
    explicit Parser(const QByteArray& text) : p_(text.constData()), end_(text.constData() + text.size()) {}

    std::optional<JSONValue> parseDocument(QString* error)
    {
        skipSpace();
        std::optional<JSONValue> v = parseValue(0);
        if (v) {
            skipSpace();
            if (p_ != end_) fail("Unexpected text after the JSON value");
        }
        if (!error_.isEmpty()) {
            if (error) *error = error_;
            return std::nullopt;
        }
        return v;
    }

private:
    void fail(const char* what)
    {
        if (error_.isEmpty()) error_ = QString::fromLatin1(what);
    }

    void skipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool literal(const char* word)
    {
        const size_t n = std::strlen(word);
        if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    std::optional<JSONValue> parseValue(int depth)
    {
        if (depth > JSONValue::maxDepth) {
            fail("JSON nested too deeply");
            return std::nullopt;
        }
        if (p_ >= end_) {
            fail("Unexpected end of JSON text");
            return std::nullopt;
        }
        switch (*p_) {
        case 'n': if (literal("null")) return JSONValue(nullptr); break;
        case 't': if (literal("true")) return JSONValue(true); break;
        case 'f': if (literal("false")) return JSONValue(false); break;
        case '"': {
            auto s = parseString();
            if (!s) return std::nullopt;
            return JSONValue(*s);
        }
        case '[': return parseArray(depth);
        case '{': return parseObject(depth);
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parseNumber();
        }
        fail("Unsupported JSON type");
        return std::nullopt;
    }

    std::optional<JSONValue> parseNumber()
    {
        const char* start = p_;
        bool integral = true;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ >= end_ || !(*p_ >= '0' && *p_ <= '9')) {
            fail("Invalid number");
            return std::nullopt;
        }
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ < end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ >= end_ || !(*p_ >= '0' && *p_ <= '9')) {
                fail("Invalid number");
                return std::nullopt;
            }
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || !(*p_ >= '0' && *p_ <= '9')) {
                fail("Invalid number");
                return std::nullopt;
            }
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (integral) {
            long long i = 0;
            auto r = std::from_chars(start, p_, i);
            if (r.ec == std::errc() && r.ptr == p_) return JSONValue(qint64(i));
        }
        double d = 0;
        auto r = std::from_chars(start, p_, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Underflow reads as zero; overflow has no finite value.
            bool huge = false;
            for (const char* q = start; q < p_; ++q)
                if (*q == 'e' || *q == 'E') huge = q + 1 < p_ && q[1] != '-';
            if (huge || integral) {
                fail("Number out of range");
                return std::nullopt;
            }
            d = 0.0;
        } else if (r.ec != std::errc() || r.ptr != p_) {
            fail("Invalid number");
            return std::nullopt;
        }
        if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return JSONValue(qint64(d));
        return JSONValue(d);
    }

    bool hex4(unsigned& out)
    {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = p_[i];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') out |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= unsigned(c - 'A' + 10);
            else return false;
        }
        p_ += 4;
        return true;
    }

    static void appendUtf8(QByteArray& out, unsigned cp)
    {
        if (cp < 0x80) {
            out.append(char(cp));
        } else if (cp < 0x800) {
            out.append(char(0xC0 | (cp >> 6)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        }
    }

    // Length of one well-formed UTF-8 sequence starting at p, or 0.
    int utf8Sequence(const char* p) const
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        int n;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
        else return 0;
        if (end_ - p < n) return 0;
        for (int i = 1; i < n; ++i) {
            const unsigned char cc = static_cast<unsigned char>(p[i]);
            if ((cc & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
        return n;
    }

    std::optional<QString> parseString()
    {
        ++p_; // opening quote
        QByteArray out;
        const char* run = p_;
        auto flush = [&] { out.append(run, p_ - run); };
        while (true) {
            if (p_ >= end_) {
                fail("Unterminated string");
                return std::nullopt;
            }
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                flush();
                ++p_;
                return QString::fromUtf8(out);
            }
            if (c < 0x20) {
                fail("Control character in string");
                return std::nullopt;
            }
            if (c == '\\') {
                flush();
                ++p_;
                if (p_ >= end_) {
                    fail("Unterminated string");
                    return std::nullopt;
                }
                const char e = *p_++;
                switch (e) {
                case '"': out.append('"'); break;
                case '\\': out.append('\\'); break;
                case '/': out.append('/'); break;
                case 'b': out.append('\b'); break;
                case 'f': out.append('\f'); break;
                case 'n': out.append('\n'); break;
                case 'r': out.append('\r'); break;
                case 't': out.append('\t'); break;
                case 'u': {
                    unsigned cp;
                    if (!hex4(cp)) {
                        fail("Invalid unicode escape");
                        return std::nullopt;
                    }
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned lo;
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                            fail("Invalid unicode escape");
                            return std::nullopt;
                        }
                        p_ += 2;
                        if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) {
                            fail("Invalid unicode escape");
                            return std::nullopt;
                        }
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        fail("Invalid unicode escape");
                        return std::nullopt;
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    fail("Invalid escape in string");
                    return std::nullopt;
                }
                run = p_;
                continue;
            }
            if (c < 0x80) {
                ++p_;
                continue;
            }
            const int n = utf8Sequence(p_);
            if (n == 0) {
                fail("Invalid UTF-8 in string");
                return std::nullopt;
            }
            p_ += n;
        }
    }

    std::optional<JSONValue> parseArray(int depth)
    {
        ++p_;
        JSONValue::Array items;
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return JSONValue(std::move(items));
        }
        while (true) {
            skipSpace();
            auto v = parseValue(depth + 1);
            if (!v) return std::nullopt;
            items.push_back(std::move(*v));
            skipSpace();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                return JSONValue(std::move(items));
            }
            fail("Expected ',' or ']' in array");
            return std::nullopt;
        }
    }

    std::optional<JSONValue> parseObject(int depth)
    {
        ++p_;
        JSONValue::Object members;
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return JSONValue(std::move(members));
        }
        while (true) {
            skipSpace();
            if (p_ >= end_ || *p_ != '"') {
                fail("Expected a member name");
                return std::nullopt;
            }
            auto key = parseString();
            if (!key) return std::nullopt;
            skipSpace();
            if (p_ >= end_ || *p_ != ':') {
                fail("Expected ':' after a member name");
                return std::nullopt;
            }
            ++p_;
            skipSpace();
            auto v = parseValue(depth + 1);
            if (!v) return std::nullopt;
            members.insert_or_assign(*key, std::move(*v)); // the last of equal names counts
            skipSpace();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                return JSONValue(std::move(members));
            }
            fail("Expected ',' or '}' in object");
            return std::nullopt;
        }
    }

    const char* p_;
    const char* end_;
    QString error_;
};

} // namespace

std::optional<QByteArray> JSONValue::toJson() const
{
    QByteArray out;
    if (!write(out, *this)) return std::nullopt;
    return out;
}

std::optional<JSONValue> JSONValue::fromJson(const QByteArray& text, QString* error)
{
    return Parser(text).parseDocument(error);
}

} // namespace qm
