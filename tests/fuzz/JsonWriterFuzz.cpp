// libFuzzer target: the streaming JSON writer against QJsonDocument. The
// input is read as a tree of values (null, booleans, integers, doubles from
// any bit pattern, texts as UTF-16 with lone surrogates, as possibly broken
// UTF-8 and as plain ASCII, arrays and objects nested a few levels), which is
// written through IndentedJsonWriter and built as a QJsonArray; the bytes
// must be the same. A text is made of runs of a few units repeated, so that
// a short input reaches the border of the pieces a long text is escaped in
// (65,536 units) and the size at which the writer hands its buffer on.
#include "platform/json/IndentedJsonWriter.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Past this, a text gets no more runs: it keeps an input's run short.
constexpr qsizetype maxTextUnits = 1 << 18;

struct Node {
    enum class Kind { null, boolean, integer, number, utf16, utf8, ascii, array, object } kind = Kind::null;
    bool b = false;
    qint64 i = 0;
    double d = 0;
    QString s16;
    QByteArray s8;
    std::vector<Node> items;
    std::map<std::string, Node> members; // in ascending order of the keys, as QJsonObject keeps them
};

// How many times a run is repeated: mostly a few, else near the border of
// the escaped pieces, else anything up to twice it.
qsizetype runLength(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
    case 1: return in.ConsumeIntegralInRange<qsizetype>(0, 16);
    case 2: return in.ConsumeIntegralInRange<qsizetype>(65528, 65540);
    default: return in.ConsumeIntegralInRange<qsizetype>(0, 1 << 17);
    }
}

char16_t unit(FuzzedDataProvider& in)
{
    static constexpr char16_t palette[] = { u'a',   u'"',   u'\\',  u'\n',  u'\t',  0x0001, 0x007f, 0x00e9,
                                            0x4e2d, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0xFFFF, 0xFEFF, 0x2028 };
    if (in.ConsumeBool()) return palette[in.ConsumeIntegralInRange<size_t>(0, std::size(palette) - 1)];
    return in.ConsumeIntegral<char16_t>();
}

QString utf16Text(FuzzedDataProvider& in)
{
    QString text;
    const int runs = in.ConsumeIntegralInRange(0, 6);
    for (int r = 0; r < runs && text.size() < maxTextUnits; ++r) {
        QString pattern;
        const int n = in.ConsumeIntegralInRange(1, 3);
        for (int k = 0; k < n; ++k) pattern.append(QChar(unit(in)));
        text += pattern.repeated(std::min(runLength(in), (maxTextUnits - text.size()) / n + 1));
    }
    return text;
}

QByteArray utf8Text(FuzzedDataProvider& in)
{
    static const QByteArray palette[] = { QByteArray("a"),          QByteArray("\""),
                                          QByteArray("\\"),         QByteArray("\x01"),
                                          QByteArray("\xC3\xA9"),   QByteArray("\xE4\xB8\xAD"),
                                          QByteArray("\xF0\x9F\x98\x80"),
                                          QByteArray("\xED\xA0\x80"), // an encoded surrogate
                                          QByteArray("\xC0\x80"),   QByteArray("\x80"),
                                          QByteArray("\xF4\x90\x80\x80"), QByteArray("\xFF") };
    QByteArray text;
    const int runs = in.ConsumeIntegralInRange(0, 6);
    for (int r = 0; r < runs && text.size() < maxTextUnits; ++r) {
        QByteArray pattern;
        const int n = in.ConsumeIntegralInRange(1, 3);
        for (int k = 0; k < n; ++k) {
            if (in.ConsumeBool())
                pattern += palette[in.ConsumeIntegralInRange<size_t>(0, std::size(palette) - 1)];
            else
                pattern += char(in.ConsumeIntegral<uint8_t>());
        }
        text += pattern.repeated(std::min(runLength(in), (maxTextUnits - text.size()) / pattern.size() + 1));
    }
    return text;
}

// Plain ASCII that needs no escape, as asciiString takes it.
QByteArray asciiText(FuzzedDataProvider& in)
{
    QByteArray text;
    const int n = in.ConsumeIntegralInRange(0, 40);
    for (int k = 0; k < n; ++k) {
        const char c = char(in.ConsumeIntegralInRange(0x20, 0x7e));
        text += c == '"' || c == '\\' ? '_' : c;
    }
    return text;
}

std::string key(FuzzedDataProvider& in)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::string k;
    const int n = in.ConsumeIntegralInRange(0, 8);
    for (int j = 0; j < n; ++j) k += letters[in.ConsumeIntegralInRange<size_t>(0, sizeof letters - 2)];
    return k;
}

Node value(FuzzedDataProvider& in, int depth)
{
    Node node;
    const int last = depth < 5 ? 8 : 6;
    switch (in.ConsumeIntegralInRange(0, last)) {
    case 0: node.kind = Node::Kind::null; break;
    case 1: node.kind = Node::Kind::boolean; node.b = in.ConsumeBool(); break;
    case 2: node.kind = Node::Kind::integer; node.i = in.ConsumeIntegral<qint64>(); break;
    case 3:
        node.kind = Node::Kind::number;
        node.d = in.ConsumeBool() ? std::bit_cast<double>(in.ConsumeIntegral<uint64_t>())
                                  : double(in.ConsumeIntegral<int32_t>()) / double(in.ConsumeIntegralInRange(1, 1000));
        break;
    case 4: node.kind = Node::Kind::utf16; node.s16 = utf16Text(in); break;
    case 5: node.kind = Node::Kind::utf8; node.s8 = utf8Text(in); break;
    case 6: node.kind = Node::Kind::ascii; node.s8 = asciiText(in); break;
    case 7: {
        node.kind = Node::Kind::array;
        const int n = in.ConsumeIntegralInRange(0, 6);
        for (int k = 0; k < n && in.remaining_bytes() > 0; ++k) node.items.push_back(value(in, depth + 1));
        break;
    }
    default: {
        node.kind = Node::Kind::object;
        const int n = in.ConsumeIntegralInRange(0, 6);
        for (int k = 0; k < n && in.remaining_bytes() > 0; ++k) {
            std::string name = key(in);
            node.members.insert_or_assign(std::move(name), value(in, depth + 1));
        }
        break;
    }
    }
    return node;
}

QJsonValue asQt(const Node& node)
{
    switch (node.kind) {
    case Node::Kind::null: return QJsonValue();
    case Node::Kind::boolean: return node.b;
    case Node::Kind::integer: return node.i;
    case Node::Kind::number: return std::isfinite(node.d) ? QJsonValue(node.d) : QJsonValue();
    case Node::Kind::utf16: return node.s16;
    case Node::Kind::utf8: return QString::fromUtf8(node.s8);
    case Node::Kind::ascii: return QString::fromLatin1(node.s8);
    case Node::Kind::array: {
        QJsonArray a;
        for (const Node& item : node.items) a.append(asQt(item));
        return a;
    }
    case Node::Kind::object: {
        QJsonObject o;
        for (const auto& [name, member] : node.members) o.insert(QString::fromStdString(name), asQt(member));
        return o;
    }
    }
    return QJsonValue();
}

void write(const Node& node, qm::IndentedJsonWriter& w)
{
    switch (node.kind) {
    case Node::Kind::null: w.null(); break;
    case Node::Kind::boolean: w.boolean(node.b); break;
    case Node::Kind::integer: w.integer(node.i); break;
    case Node::Kind::number: w.number(node.d); break;
    case Node::Kind::utf16: w.string(node.s16); break;
    case Node::Kind::utf8: w.utf8String(node.s8); break;
    case Node::Kind::ascii: w.asciiString(node.s8); break;
    case Node::Kind::array:
        w.beginArray();
        for (const Node& item : node.items) write(item, w);
        w.endArray();
        break;
    case Node::Kind::object:
        w.beginObject();
        for (const auto& [name, member] : node.members) {
            w.key(QLatin1StringView(name.data(), qsizetype(name.size())));
            write(member, w);
        }
        w.endObject();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // The document is an array of values, or an object.
    Node top = value(in, 0);
    if (top.kind != Node::Kind::array && top.kind != Node::Kind::object) {
        Node wrapped;
        wrapped.kind = Node::Kind::array;
        wrapped.items.push_back(std::move(top));
        top = std::move(wrapped);
    }

    QByteArray ours;
    {
        QBuffer buffer(&ours);
        buffer.open(QIODevice::WriteOnly);
        qm::IndentedJsonWriter w(buffer);
        write(top, w);
        if (!w.flush()) __builtin_trap();
    }
    const QJsonValue qt = asQt(top);
    const QByteArray theirs = qt.isArray() ? QJsonDocument(qt.toArray()).toJson(QJsonDocument::Indented)
                                           : QJsonDocument(qt.toObject()).toJson(QJsonDocument::Indented);
    if (ours != theirs) {
        qsizetype at = 0;
        while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
        std::fprintf(stderr, "the writer's %lld bytes differ from Qt's %lld at byte %lld\n", qlonglong(ours.size()),
                     qlonglong(theirs.size()), qlonglong(at));
        __builtin_trap();
    }
    return 0;
}
