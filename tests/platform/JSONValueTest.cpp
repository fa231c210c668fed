// The one JSON value as both wires use it: a text is the same value and the same
// bytes whichever form it is held in, and the wires differ only in how doubles
// are written.
#include "platform/json/JSONValue.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(JSONValueForms, TextHeldAsUtf8OrUtf16IsOneValue)
{
    const char* texts[] = { "", "plain", "a/b \"q\" \\ \n", "\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80" };
    for (const char* t : texts) {
        const JSONValue utf8 = JSONValue::fromUtf8(QByteArray(t));
        const JSONValue utf16(QString::fromUtf8(t));
        EXPECT_EQ(utf8, utf16) << t;
        EXPECT_EQ(utf8.toJson(), utf16.toJson()) << t;
        EXPECT_EQ(utf8.asString(), utf16.asString()) << t;
        EXPECT_EQ(utf8.utf8(), utf16.utf8()) << t;
        const JSONValue object(JSONValue::Object{ { QStringLiteral("k"), utf16 } });
        EXPECT_EQ(*JSONValue::fromJson(*object.toJson()), object) << t;
    }
    EXPECT_NE(JSONValue::fromUtf8("1"), JSONValue(qint64(1)));
    EXPECT_NE(JSONValue::fromUtf8("a"), JSONValue(QStringLiteral("b")));
}

TEST(JSONValueForms, DoublesPerWireAndValuesOnlyBuiltInMemory)
{
    struct Case {
        JSONValue value;
        const char* shortest;     // peer link
        const char* wholeAsInteger; // MCP endpoint
    };
    const Case cases[] = {
        { JSONValue(5000.0), "5000", "5000" },
        { JSONValue(1e15), "1e+15", "1000000000000000" },
        { JSONValue(-0.0), "-0", "0" },
        { JSONValue(2.5), "2.5", "2.5" },
        { JSONValue::fromBytes(QByteArray("\xfb\xff", 2)), "\"+\\/8=\"", "\"+\\/8=\"" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.toJson(JsonText::Doubles::Shortest), QByteArray(c.shortest));
        EXPECT_EQ(c.value.toJson(JsonText::Doubles::WholeAsInteger), QByteArray(c.wholeAsInteger));
    }
    QString error;
    EXPECT_FALSE(JSONValue(JSONValue::Array{ JSONValue(1), JSONValue::invalid(QStringLiteral("at: bad date")) })
                     .toJson(JsonText::Doubles::Shortest, &error));
    EXPECT_EQ(error, QStringLiteral("at: bad date"));
}
