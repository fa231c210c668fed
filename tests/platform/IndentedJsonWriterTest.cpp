// The streaming pretty-printer writes what QJsonDocument::Indented writes:
// the same layout of nested and empty containers, the same numbers, and the
// same escapes for hostile texts, given as UTF-16 or as (possibly broken) UTF-8.
#include "platform/json/IndentedJsonWriter.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

using namespace qm;

namespace {

using namespace std::literals;

QString utf16(std::u16string_view text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

QString hostileText(int i)
{
    const QChar high(0xD83D), low(0xDE00);
    const QList<QString> texts{
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("quote \" backslash \\ slash / tab \t newline \n return \r"),
        utf16(u"\u0000nul\u0001\u0008\u000b\u000c\u001f\u007f"sv),
        utf16(u"\ufeff\u00e9\u4e2d\U0001F600 \u2028\u2029 \ufffe \uffff \u202eRTL"sv),
        QString(high) + QStringLiteral("lone high"),
        QStringLiteral("lone low") + QString(low),
        QString(high) + QStringLiteral("x") + QString(high),
        QString(low) + QString(high),
        QStringLiteral("<script>alert('x')</script>&amp;"),
        QString(5000, QChar(u'\u00fc')),
        // Longer than the pieces a text is escaped in, with a pair and an
        // escape across their borders, and longer than the writer's buffer.
        QString(65535, QChar(u'a')) + QString(high) + QString(low) + QStringLiteral("\"\n") + QString(65534, QChar(u'\u4e2d')) + QStringLiteral("\t"),
        QString(3 << 20, QChar(u'"')),
    };
    return texts.at(i);
}
constexpr int hostileTextCount = 13;

QByteArray written(const std::function<void(IndentedJsonWriter&)>& write)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    IndentedJsonWriter w(buffer);
    write(w);
    EXPECT_TRUE(w.flush());
    return bytes;
}

TEST(IndentedJsonWriter, NestedAndEmptyContainersAreLaidOutAsQtLaysThemOut)
{
    QJsonObject inner;
    inner.insert(QStringLiteral("a"), QJsonArray());
    inner.insert(QStringLiteral("b"), QJsonObject());
    inner.insert(QStringLiteral("c"), QJsonArray{ QJsonObject(), QJsonArray{ 1, QJsonValue() }, true });
    QJsonObject doc;
    doc.insert(QStringLiteral("empty"), QJsonArray());
    doc.insert(QStringLiteral("list"), QJsonArray{ inner, inner });
    doc.insert(QStringLiteral("z"), false);

    const QByteArray ours = written([](IndentedJsonWriter& w) {
        const auto innerObject = [&] {
            w.beginObject();
            w.key(QLatin1StringView("a"));
            w.beginArray();
            w.endArray();
            w.key(QLatin1StringView("b"));
            w.beginObject();
            w.endObject();
            w.key(QLatin1StringView("c"));
            w.beginArray();
            w.beginObject();
            w.endObject();
            w.beginArray();
            w.integer(1);
            w.null();
            w.endArray();
            w.boolean(true);
            w.endArray();
            w.endObject();
        };
        w.beginObject();
        w.key(QLatin1StringView("empty"));
        w.beginArray();
        w.endArray();
        w.key(QLatin1StringView("list"));
        w.beginArray();
        innerObject();
        innerObject();
        w.endArray();
        w.key(QLatin1StringView("z"));
        w.boolean(false);
        w.endObject();
    });
    EXPECT_EQ(ours, QJsonDocument(doc).toJson(QJsonDocument::Indented));
}

TEST(IndentedJsonWriter, NumbersAndTextsAreWrittenAsQtWritesThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    const QList<double> doubles{ 0.0, -0.0, 0.1, 1.0 / 3.0, 120000.0, 1e21, 1e-7, 9007199254740992.0, 5e-324,
                                 std::numeric_limits<double>::max(), -1.5, inf, -inf, std::nan(""),
                                 double(float(0.1f)), 123456789012.345 };
    const QList<qint64> integers{ 0, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                  std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max() };
    QJsonArray expected;
    for (double d : doubles) expected.append(std::isfinite(d) ? QJsonValue(d) : QJsonValue());
    for (qint64 i : integers) expected.append(i);
    for (int i = 0; i < hostileTextCount; ++i) expected.append(hostileText(i));
    QJsonObject doc;
    doc.insert(QStringLiteral("values"), expected);

    const QByteArray ours = written([&](IndentedJsonWriter& w) {
        w.beginObject();
        w.key(QLatin1StringView("values"));
        w.beginArray();
        for (double d : doubles) w.number(d);
        for (qint64 i : integers) w.integer(i);
        for (int i = 0; i < hostileTextCount; ++i) w.string(hostileText(i));
        w.endArray();
        w.endObject();
    });
    EXPECT_EQ(ours, QJsonDocument(doc).toJson(QJsonDocument::Indented));
}

TEST(IndentedJsonWriter, Utf8TextsAreWrittenAsTheirDecodedTextWouldBe)
{
    QList<QByteArray> texts;
    for (int i = 0; i < hostileTextCount; ++i) texts << hostileText(i).toUtf8();
    // Not UTF-8: overlong forms, a lone continuation byte, a cut sequence, an
    // encoded surrogate, a code point above U+10FFFF, bytes never used.
    texts << QByteArray("over\xC0\x80long") << QByteArray("\xE0\x80\xAF") << QByteArray("lone \x80 cont")
          << QByteArray("cut \xE2\x82") << QByteArray("cut at end \xF0\x9F\x98") << QByteArray("sur\xED\xA0\x80rogate")
          << QByteArray("big \xF4\x90\x80\x80") << QByteArray("\xF5\xFF\xFE") << QByteArray("ok \xF0\x9F\x98\x80 then \xC3")
          << QByteArray("nul \0 inside", 12);
    for (const QByteArray& t : texts) {
        const QByteArray ours = written([&](IndentedJsonWriter& w) {
            w.beginArray();
            w.utf8String(t);
            w.endArray();
        });
        EXPECT_EQ(ours, QJsonDocument(QJsonArray{ QString::fromUtf8(t) }).toJson(QJsonDocument::Indented)) << t.toHex().constData();
    }
}

TEST(IndentedJsonWriter, SurrogatesAtTheBorderOfTheEscapedPiecesAreWrittenAsQtWritesThem)
{
    // A text is escaped 65,536 units (or bytes) at a time. Around that
    // border: a lone high or low surrogate, a pair, a lone high just before a
    // pair, at each unit from 65,533 to 65,537, with text after it or ending
    // there. The last case once made the writer run past its chunk.
    const QChar high(0xD83D), low(0xDE00);
    const struct {
        const char* name;
        QString piece;
    } pieces[] = {
        { "lone high", QString(high) },
        { "lone low", QString(low) },
        { "pair", QString(high) + QString(low) },
        { "lone high then pair", QString(high) + QString(high) + QString(low) },
        { "two lone highs", QString(high) + QString(high) },
        { "low then high", QString(low) + QString(high) },
    };
    for (const auto& p : pieces) {
        for (qsizetype at = 65533; at <= 65537; ++at) {
            for (const QString& tail : { QString(), QStringLiteral("\"b") }) {
                const QString text = QString(at, QChar(u'a')) + p.piece + tail;
                SCOPED_TRACE(testing::Message() << p.name << " at " << at << (tail.isEmpty() ? ", at the end" : ""));
                const QByteArray ours = written([&](IndentedJsonWriter& w) {
                    w.beginArray();
                    w.string(text);
                    w.endArray();
                });
                EXPECT_EQ(ours, QJsonDocument(QJsonArray{ text }).toJson(QJsonDocument::Indented));
            }
        }
    }

    // As UTF-8: a four-byte sequence across the border of the bytes copied as
    // they are, and, after a byte that is not UTF-8 (so that the text is
    // decoded first), a pair across the border of the units.
    const QByteArray emoji("\xF0\x9F\x98\x80");
    for (const QByteArray& lead : { QByteArray(), QByteArray("\xFF") }) {
        for (qsizetype at = 65533; at <= 65537; ++at) {
            const QByteArray text = lead + QByteArray(at - lead.size(), 'a') + emoji + QByteArray("\n") + emoji;
            SCOPED_TRACE(testing::Message() << (lead.isEmpty() ? "UTF-8" : "not UTF-8") << ", emoji at " << at);
            const QByteArray ours = written([&](IndentedJsonWriter& w) {
                w.beginArray();
                w.utf8String(text);
                w.endArray();
            });
            EXPECT_EQ(ours, QJsonDocument(QJsonArray{ QString::fromUtf8(text) }).toJson(QJsonDocument::Indented));
        }
    }
}

} // namespace
