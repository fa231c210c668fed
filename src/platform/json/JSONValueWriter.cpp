// JSONValue::toJson: compact JSON text of a value.
#include "platform/json/JSONValue.h"

#include <algorithm>

namespace qm {

// A surrogate in `s` without its partner is written as U+FFFD, so the output stays encodable as
// UTF-8.
void appendJsonString(QByteArray& out, const QString& s)
{
    JsonText::appendString(out, QStringView(s));
}

namespace {

// Padded standard base64 of `bytes` as a JSON string, "/" escaped, in one step.
void appendBase64String(QByteArray& out, const QByteArray& bytes, JsonText::Placement placement)
{
    // Inside an outer string the finished text, quotes included, is escaped a second time, so an
    // escaped slash \/ becomes \\\/. The separate buffer keeps the source of that pass apart from
    // `out`, which is resized meanwhile.
    if (placement == JsonText::Placement::InString) {
        QByteArray onItsOwn;
        appendBase64String(onItsOwn, bytes, JsonText::Placement::OnItsOwn);
        JsonText::appendAsStringContent(out, onItsOwn.constData(), onItsOwn.size());
        return;
    }
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    const qsizetype start = out.size();
    // Each started group of three bytes gives four characters of at most two bytes each, plus two
    // quotes: 4 input bytes reserve 2 + 2 * 8 = 18.
    out.resize(start + 2 + (n + 2) / 3 * 8); // room for every character escaped
    char* const begin = out.data() + start;
    char* o = begin;
    auto put = [&o](unsigned index) {
        // 63 is the index of '/' in the alphabet, the one base64 character that needs an escape
        // here.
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
        // Three bytes become one 24-bit number, cut into four 6-bit indexes from the top. "Man" is
        // 0x4D616E, giving 19, 22, 5, 46 and so "TWFu".
        const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | quint32(p[i + 2]);
        put(v >> 18);
        put((v >> 12) & 0x3F);
        put((v >> 6) & 0x3F);
        put(v & 0x3F);
    }
    if (n - i == 1) {
        // One byte left fills two characters, the second with four zero bits at its end: "M" gives
        // 19, 16 and "TQ==".
        const quint32 v = quint32(p[i]) << 16;
        put(v >> 18);
        put((v >> 12) & 0x3F);
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        // Two bytes left fill three characters: "Ma" gives 19, 22, 4 and "TWE=".
        const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8);
        put(v >> 18);
        put((v >> 12) & 0x3F);
        put((v >> 6) & 0x3F);
        *o++ = '=';
    }
    *o++ = '"';
    // Gives back the room reserved for slashes that did not occur.
    out.truncate(start + (o - begin));
}

// The two orders differ for U+FF5E and U+1F600, for example: in UTF-16 the unit 0xD83D sorts
// before 0xFF5E, while in UTF-8 the byte 0xEF sorts before 0xF0. Finding one surrogate is enough
// to choose the slower path in object().
bool needsUtf8Sort(const JSONObject& o)
{
    // QString ordering (UTF-16 code units) equals UTF-8 byte ordering unless a
    // key holds a surrogate pair.
    for (const auto& [k, v] : o)
        for (QChar ch : k)
            if (ch.isSurrogate()) return true;
    return false;
}

} // namespace

// Walks a value recursively and appends its text straight to the caller's buffer. The first
// failure makes every enclosing write() return false at once, and whatever was appended until then
// stays in the buffer. The buffer and the error string are only referred to and must outlive the
// writer.
class JSONTextWriter {
public:
    JSONTextWriter(QByteArray& out, JsonText::Doubles doubles, JsonText::Placement placement, QString* error)
        : out_(out), doubles_(doubles), placement_(placement), error_(error) {}

    bool write(const JSONValue& v)
    {
        switch (v.type()) {
        case JSONValue::Type::Null: out_.append("null", 4); return true;
        case JSONValue::Type::Bool: v.toBool() ? out_.append("true", 4) : out_.append("false", 5); return true;
        case JSONValue::Type::Int: JsonText::appendInteger(out_, v.toInteger()); return true;
        case JSONValue::Type::Double:
            if (!JsonText::appendDouble(out_, v.toDouble(), doubles_))
                return fail(QStringLiteral("cannot write a number that is not finite"));
            return true;
        case JSONValue::Type::String: string(v); return true;
        case JSONValue::Type::Array: {
            // Brackets, braces, commas, colons, numbers and literals read the same in both
            // placements, so they bypass the escaping. Only quoted text depends on placement_.
            out_.append('[');
            bool first = true;
            for (const JSONValue& e : v.array()) {
                if (!first) out_.append(',');
                first = false;
                if (!write(e)) return false;
            }
            out_.append(']');
            return true;
        }
        case JSONValue::Type::Object: return object(v.object());
        case JSONValue::Type::Bytes: appendBase64String(out_, v.utf8(), placement_); return true;
        case JSONValue::Type::Invalid: return fail(v.toString());
        // The stored text is copied byte for byte; neither doubles_ nor placement_ is applied to
        // it.
        case JSONValue::Type::Written: out_.append(std::get<JSONValue::WrittenMarker>(v.v_).text); return true;
        }
        return false;
    }

private:
    bool fail(const QString& reason)
    {
        if (error_) *error_ = reason;
        return false;
    }

    void string(const JSONValue& v)
    {
        // A string value holds either a QString or UTF-8 bytes. Each form has its own appendString
        // overload, which avoids converting between them first.
        if (const QString* s = std::get_if<QString>(&v.v_))
            JsonText::appendString(out_, QStringView(*s), placement_);
        else
            JsonText::appendString(out_, std::get<QByteArray>(v.v_), placement_);
    }

    bool object(const JSONObject& o)
    {
        out_.append('{');
        bool first = true;
        // Shared by both loops below, so that comma handling and key escaping are the same
        // whichever order is used.
        auto emit = [&](const QString& k, const JSONValue& e) {
            if (!first) out_.append(',');
            first = false;
            JsonText::appendString(out_, QStringView(k), placement_);
            out_.append(':');
            return write(e);
        };
        if (!needsUtf8Sort(o)) {
            for (const auto& [k, e] : o)
                if (!emit(k, e)) return false;
        } else {
            // The entries are pointed to, not copied. This holds because `o` is not changed while
            // its members are written.
            std::vector<std::pair<QByteArray, const JSONObject::Member*>> keys;
            for (const auto& entry : o) keys.emplace_back(entry.first.toUtf8(), &entry);
            std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
                // Plain char may be signed, which would put 0xC3 before 'a'; the cast compares the
                // bytes as 0 to 255.
                return std::lexicographical_compare(
                    a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                    [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
            });
            for (const auto& [bytes, entry] : keys)
                if (!emit(entry->first, entry->second)) return false;
        }
        out_.append('}');
        return true;
    }

    QByteArray& out_;
    JsonText::Doubles doubles_;
    JsonText::Placement placement_;
    QString* error_;
};

// On failure the partly written local buffer is dropped, so a caller gets the complete text or
// nothing.
std::optional<QByteArray> JSONValue::toJson(JsonText::Doubles doubles, QString* error) const
{
    QByteArray out;
    if (!JSONTextWriter(out, doubles, JsonText::Placement::OnItsOwn, error).write(*this)) return std::nullopt;
    return out;
}

// Appends after what `out` already holds. When it returns false, `out` keeps the part written
// before the failure.
bool JSONValue::appendJson(QByteArray& out, JsonText::Placement placement, JsonText::Doubles doubles,
                           QString* error) const
{
    return JSONTextWriter(out, doubles, placement, error).write(*this);
}

} // namespace qm
