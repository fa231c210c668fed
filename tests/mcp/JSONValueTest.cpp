// Reading and writing of JSON values and of the JSON-RPC and MCP messages.
#include "mcp/JSONRPCRequest.h"
#include "mcp/JSONRPCResponse.h"
#include "mcp/MCPInitializeResult.h"
#include "mcp/MCPToolResult.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace qm;

namespace {

// A failed write becomes a marker string, so in the tables below it shows up as an ordinary
// mismatch against the expected text and no empty optional is dereferenced.
std::string text(const std::optional<QByteArray>& b)
{
    return b ? b->toStdString() : std::string("<fails>");
}

} // namespace

// An integer and a double never compare equal here, so each expected value pins the stored kind as
// well as the amount: 42.0 has to come back as a qint64, not as the double 42.0.
TEST(JSONValueReading, NumbersKeepIntegersAndDoublesApart)
{
    struct Case {
        const char* json;
        JSONValue expected;
    };
    const Case cases[] = {
        { "42", JSONValue(qint64(42)) },
        { "42.0", JSONValue(qint64(42)) },
        { "4.2e1", JSONValue(qint64(42)) },
        { "4e0", JSONValue(qint64(4)) },
        { "-0", JSONValue(qint64(0)) },
        { "42.5", JSONValue(42.5) },
        { "9223372036854775807", JSONValue(std::numeric_limits<qint64>::max()) },
        { "-9223372036854775808", JSONValue(std::numeric_limits<qint64>::min()) },
        { "9223372036854775808", JSONValue(9223372036854775808.0) },
        { "1e-400", JSONValue(qint64(0)) },
        { "true", JSONValue(true) },
        { "false", JSONValue(false) },
        { "null", JSONValue(nullptr) },
        { "\"42\"", JSONValue("42") },
        { "[]", JSONValue(JSONValue::Array{}) },
        { "{}", JSONValue(JSONValue::Object{}) },
        { " [1, 2.5, \"a\\/b\"] ", JSONValue(JSONValue::Array{ JSONValue(1), JSONValue(2.5), JSONValue("a/b") }) },
        { "{\"a\":1,\"a\":2}", JSONValue(JSONValue::Object{ { "a", JSONValue(2) } }) },
        { "\"\\u00e9\\ud83d\\ude00\"", JSONValue(QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80")) },
    };
    for (const Case& c : cases) {
        QString error;
        auto v = JSONValue::fromJson(c.json, &error);
        // The assertion ends the test before the next line dereferences a value that was not read.
        ASSERT_TRUE(v) << c.json << ": " << error.toStdString();
        EXPECT_EQ(*v, c.expected) << c.json;
    }
}

TEST(JSONValueReading, MalformedTextFails)
{
    const char* cases[] = {
        "", "   ", "{", "[1,]", "{\"a\"}", "{\"a\":1,}", "01", "1.", ".5", "-", "+1", "1e", "tru", "nul",
        "\"unterminated", "\"\\x\"", "\"\\ud800\"", "\"\\udc00\"", "\"a\x01\"", "1 2", "[1] x", "NaN", "Infinity",
        "1e400", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "{1:2}",
    };
    for (const char* c : cases) EXPECT_FALSE(JSONValue::fromJson(c)) << c;
}

TEST(JSONValueReading, DeepNestingIsRefusedNotCrashing)
{
    // These brackets are never closed, so the text is malformed at any depth. What matters is that
    // the reader returns a failure instead of exhausting the stack.
    QByteArray deep(100000, '[');
    EXPECT_FALSE(JSONValue::fromJson(deep));
    // The limit is inclusive: exactly maxDepth nested arrays still read.
    QByteArray ok = QByteArray(JSONValue::maxDepth, '[') + QByteArray(JSONValue::maxDepth, ']');
    EXPECT_TRUE(JSONValue::fromJson(ok));
}

TEST(JSONValueWriting, CompactSortedAndEscaped)
{
    struct Case {
        JSONValue value;
        const char* expected;
    };
    const Case cases[] = {
        { JSONValue(5000.0), "5000" },
        { JSONValue(0.5), "0.5" },
        { JSONValue(0.1), "0.1" },
        { JSONValue(-2500.5), "-2500.5" },
        { JSONValue(qint64(-7)), "-7" },
        { JSONValue("https://x.test/a"), "\"https:\\/\\/x.test\\/a\"" },
        { JSONValue(QString::fromUtf8("quote\" back\\ nl\n tab\t \x01 \xc3\xa9")),
          "\"quote\\\" back\\\\ nl\\n tab\\t \\u0001 \xc3\xa9\"" },
        { JSONValue(JSONValue::Object{ { "b", JSONValue(1) }, { "_x", JSONValue(2) }, { "a", JSONValue(3) }, { "ab", JSONValue(4) } }),
          "{\"_x\":2,\"a\":3,\"ab\":4,\"b\":1}" },
        { JSONValue(JSONValue::Array{ JSONValue(nullptr), JSONValue(true), JSONValue(JSONValue::Object{}) }), "[null,true,{}]" },
        // Keys sort by their UTF-8 bytes: U+FF21 (EF BC A1) before U+1F600 (F0 ...).
        { JSONValue(JSONValue::Object{ { QString::fromUtf8("\xf0\x9f\x98\x80"), JSONValue(1) }, { QString::fromUtf8("\xef\xbc\xa1"), JSONValue(2) } }),
          "{\"\xef\xbc\xa1\":2,\"\xf0\x9f\x98\x80\":1}" },
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.value.toJson()), c.expected);
}

TEST(JSONValueWriting, NonFiniteDoubleFailsTheWholeValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // JSON has no notation for NaN or infinity. The element before the NaN can be written, yet the
    // caller gets no partial text, because a failure deep inside fails the outer value.
    EXPECT_FALSE(JSONValue(JSONValue::Array{ JSONValue(1), JSONValue(nan) }).toJson());
    EXPECT_FALSE(JSONValue(JSONValue::Object{ { "a", JSONValue(std::numeric_limits<double>::infinity()) } }).toJson());
}

TEST(JSONValueWriting, RoundTripKeepsTheValue)
{
    // The doubles here either have a fraction or, like 1e300, lie beyond qint64. A double such as
    // 5000.0 would come back as an integer and compare unequal. 0.30000000000000004 needs all 17
    // significant digits to survive.
    const JSONValue v(JSONValue::Object{ { "d", JSONValue(0.30000000000000004) }, { "big", JSONValue(1e300) },
                                         { "s", JSONValue(QString::fromUtf8("\xe2\x80\xa8/\\")) },
                                         { "n", JSONValue(JSONValue::Array{ JSONValue(-1), JSONValue(1.5e-10) }) } });
    auto back = JSONValue::fromJson(*v.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
}

TEST(JSONValueWriting, InsideAStringReadsBackAsTheTextOnItsOwn)
{
    // Text written inside a string of an enclosing text must, once that
    // string is read, be byte for byte the text written on its own.
    const QString tricky = QString::fromUtf8("q\" b\\ s/ nl\n tab\t \x01 \x1f \xc3\xa9 \xf0\x9f\x98\x80 \xe2\x80\xa8")
        + QChar(0xD800) + QStringLiteral("end");
    // The lone surrogate in the tricky text is appended as a QChar because valid UTF-8 cannot
    // carry it. In the byte value, the escaped question mark keeps the source from containing a
    // trigraph, which older C++ standards would replace.
    const JSONValue values[] = {
        JSONValue(tricky),
        JSONValue::fromUtf8(tricky.toUtf8()),
        JSONValue(JSONValue::Object{ { tricky, JSONValue(JSONValue::Array{ JSONValue(1.5), JSONValue(qint64(-3)), JSONValue(nullptr), JSONValue(false) }) },
                                     { QStringLiteral("url"), JSONValue("https://x.test/a?b=c") } }),
        JSONValue::fromBytes(QByteArray("\xff\xfe\xfd\xfc\xfb\xfa??\?>>>", 12)), // base64 with '/' and '+'
        JSONValue(JSONValue::Array{}),
    };
    for (const JSONValue& v : values) {
        const std::optional<QByteArray> onItsOwn = v.toJson();
        ASSERT_TRUE(onItsOwn);
        QByteArray enclosing = "[\"";
        // The caller supplies the surrounding quotes and appendJson adds only the escaped content.
        // The empty array, for example, gives the enclosing text ["[]"], whose one string reads
        // back as [].
        ASSERT_TRUE(v.appendJson(enclosing, JsonText::Placement::InString));
        enclosing += "\"]";
        const std::optional<JSONValue> read = JSONValue::fromJson(enclosing);
        ASSERT_TRUE(read) << enclosing.toStdString();
        EXPECT_EQ(read->array().at(0).utf8(), *onItsOwn) << enclosing.toStdString();
    }
    // A value that cannot be written fails in a string too.
    QByteArray out;
    // Only the failure is checked, so callers should not rely on what the buffer holds afterwards.
    EXPECT_FALSE(JSONValue(JSONValue::Array{ JSONValue(std::nan("")) }).appendJson(out, JsonText::Placement::InString));
}

TEST(JSONValueEquality, IntNeverEqualsDouble)
{
    EXPECT_NE(JSONValue(qint64(1)), JSONValue(1.0));
    // The id's type is part of its identity, so a reply to 1 cannot be matched with a request
    // numbered "1".
    EXPECT_NE(JSONRPCId(1), JSONRPCId(QStringLiteral("1")));
    EXPECT_EQ(JSONRPCId(7), JSONRPCId(qint64(7)));
}

TEST(JSONRPCRequestReading, Cases)
{
    // A null or empty error means that the wording is not compared. For refused requests with a
    // null error, only the refusal itself is fixed.
    struct Case {
        const char* json;
        bool reads;
        std::optional<JSONRPCId> id;
        bool hasParams;
        const char* error;
    };
    // A null id or null params counts as absent. The id 7.0 passes because the JSON reader has
    // already made it an integer, whereas 7.5 remains a double and is refused. The version must be
    // present and a string, but "1.0" is accepted, and unknown members are ignored.
    const Case cases[] = {
        { R"({"jsonrpc":"2.0","method":"ping"})", true, std::nullopt, false, "" },
        { R"({"jsonrpc":"2.0","id":null,"method":"ping","params":null})", true, std::nullopt, false, "" },
        { R"({"jsonrpc":"2.0","id":"7","method":"ping"})", true, JSONRPCId(QStringLiteral("7")), false, "" },
        { R"({"jsonrpc":"2.0","id":7,"method":"ping","params":[1,2]})", true, JSONRPCId(7), true, "" },
        { R"({"jsonrpc":"2.0","id":7.0,"method":"ping"})", true, JSONRPCId(7), false, "" },
        { R"({"jsonrpc":"1.0","id":1,"method":"x","extra":{}})", true, JSONRPCId(1), false, "" },
        { R"({"jsonrpc":"2.0","id":7.5,"method":"ping"})", false, std::nullopt, false, "Expected string or int" },
        { R"({"jsonrpc":"2.0","id":true,"method":"ping"})", false, std::nullopt, false, "Expected string or int" },
        { R"({"jsonrpc":"2.0","id":[],"method":"ping"})", false, std::nullopt, false, "Expected string or int" },
        { R"({"jsonrpc":"2.0","id":{},"method":"ping"})", false, std::nullopt, false, "Expected string or int" },
        { R"({"jsonrpc":"2.0","id":1})", false, std::nullopt, false, nullptr },
        { R"({"id":1,"method":"ping"})", false, std::nullopt, false, nullptr },
        { R"({"jsonrpc":2,"id":1,"method":"ping"})", false, std::nullopt, false, nullptr },
        { R"([1])", false, std::nullopt, false, nullptr },
    };
    for (const Case& c : cases) {
        QString error;
        auto v = JSONValue::fromJson(c.json);
        ASSERT_TRUE(v) << c.json;
        auto r = JSONRPCRequest::fromJSONValue(*v, &error);
        EXPECT_EQ(r.has_value(), c.reads) << c.json;
        if (r) {
            EXPECT_EQ(r->id.has_value(), c.id.has_value()) << c.json;
            // Comparing only when both ids exist avoids dereferencing an empty one; a one-sided id
            // is already reported by the check above.
            if (r->id && c.id) { EXPECT_TRUE(*r->id == *c.id) << c.json; }
            EXPECT_EQ(r->params.has_value(), c.hasParams) << c.json;
        } else if (c.error && *c.error) {
            EXPECT_EQ(error.toStdString(), c.error) << c.json;
        }
    }
}

TEST(JSONRPCMessageReading, ABatchFailsAsAWhole)
{
    // An empty array still reads as a batch, one without requests.
    EXPECT_TRUE(JSONRPCMessage::fromJson("[]")->isBatch);
    EXPECT_EQ(JSONRPCMessage::fromJson(R"([{"jsonrpc":"2.0","method":"a"},{"jsonrpc":"2.0","method":"b"}])")->requests.size(), 2u);
    // The second request lacks its method, and that discards the valid first one too.
    EXPECT_FALSE(JSONRPCMessage::fromJson(R"([{"jsonrpc":"2.0","method":"a"},{"jsonrpc":"2.0"}])"));
    // A bare string is valid JSON but neither a request object nor a batch.
    EXPECT_FALSE(JSONRPCMessage::fromJson(R"("ping")"));
}

TEST(JSONRPCResponseWriting, OptionalMembersAreLeftOut)
{
    struct Case {
        JSONRPCResponse response;
        const char* expected;
    };
    // The id keeps its type in the answer, 7 or "7", and a missing id is left out, not written as
    // null. Members appear in sorted key order, which puts error before id and id before jsonrpc.
    const Case cases[] = {
        { JSONRPCResponse::success(JSONRPCId(7), JSONValue(JSONValue::Object{})), R"({"id":7,"jsonrpc":"2.0","result":{}})" },
        { JSONRPCResponse::success(JSONRPCId(QStringLiteral("7")), JSONValue(JSONValue::Object{})), R"({"id":"7","jsonrpc":"2.0","result":{}})" },
        { JSONRPCResponse::failure(std::nullopt, JSONRPCError::methodNotFound()),
          R"({"error":{"code":-32601,"message":"Method not found"},"jsonrpc":"2.0"})" },
        { JSONRPCResponse::failure(JSONRPCId(1), JSONRPCError::parseError()),
          R"({"error":{"code":-32700,"message":"Parse error"},"id":1,"jsonrpc":"2.0"})" },
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.response.toJSONValue().toJson()), c.expected);
}

TEST(MCPMessageWriting, ResultsAndTheirReadingBack)
{
    // With no error flag set the isError member is omitted; the text [] is still an ordinary
    // string and is quoted.
    MCPToolResult ok{ { MCPContent::textItem(QStringLiteral("[]")) }, std::nullopt };
    EXPECT_EQ(text(ok.toJSONValue().toJson()), R"({"content":[{"text":"[]","type":"text"}]})");
    MCPToolResult failed{ { MCPContent::textItem(QStringLiteral("x")) }, true };
    EXPECT_EQ(text(failed.toJSONValue().toJson()), R"({"content":[{"text":"x","type":"text"}],"isError":true})");

    // A capability that is set to false is written out, unlike an unset optional member, which
    // disappears.
    MCPInitializeResult init{ QStringLiteral("2025-03-26"), MCPServerCapabilities{ MCPToolsCapability{ false } },
                              MCPServerInfo{ QStringLiteral("Quillmere MCP"), QStringLiteral("1.0") } };
    EXPECT_EQ(text(init.toJSONValue().toJson()),
              R"({"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2025-03-26","serverInfo":{"name":"Quillmere MCP","version":"1.0"}})");
    auto back = MCPInitializeResult::fromJSONValue(init.toJSONValue());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->capabilities.tools->listChanged, false);
    // Content is required: an empty object does not read as a result with no items.
    EXPECT_FALSE(MCPToolResult::fromJSONValue(JSONValue(JSONValue::Object{})));
}
