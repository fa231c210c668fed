// The HTTP request reader: heads and bodies over any number of reads, the
// length rules, size limits and UTF-8 checks; and the Origin/Host guard.
#include "mcp/HTTPRequestReader.h"
#include "mcp/HTTPResponse.h"
#include "mcp/MCPRequestGuard.h"

#include <gtest/gtest.h>

using namespace qm;

// Feeds one request through append in pieces of a fixed size, with a fresh reader for each size,
// and requires NeedMore up to the very last piece. Where the reads happen to end must not change
// the parsed result.
TEST(HTTPRequestReader, CompletesOnlyWhenHeadAndDeclaredBodyHaveArrived)
{
    // The two non-ASCII characters take two and three bytes, so the body is 19 bytes but 16
    // characters. The declared length is the byte count, and a reader counting characters would go
    // on waiting.
    const QByteArray body = QByteArray("{\"name\":\"Zo\xc3\xab \xe2\x9c\x93\"}");
    // The head also holds a query that the path must lose, a length header in capitals, a line
    // without a colon that must not become a header, and a name repeated in another case, whose
    // last value wins with its blanks trimmed.
    const QByteArray request = "POST /mcp?x=1 HTTP/1.1\r\nHost: 127.0.0.1:1\r\nCONTENT-LENGTH: " + QByteArray::number(body.size())
        + "\r\nX-No-Colon\r\nX-Dup: a\r\nx-dup:  b \t\r\n\r\n" + body;
    // Every piece size, down to one byte per read (so that reads end inside
    // the head, inside "\r\n\r\n" and inside multi-byte characters).
    for (qsizetype piece : { qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), request.size() }) {
        HTTPRequestReader reader;
        HTTPRequestReader::State state = HTTPRequestReader::State::NeedMore;
        for (qsizetype i = 0; i < request.size(); i += piece) {
            // Checked before each piece is added, so a reader that completes early fails here with
            // the piece size and offset. The initial NeedMore lets the first round through.
            ASSERT_EQ(state, HTTPRequestReader::State::NeedMore) << piece << " at " << i;
            state = reader.append(request.mid(i, piece));
        }
        ASSERT_EQ(state, HTTPRequestReader::State::Complete) << piece;
        const HTTPRequest& r = reader.request();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/mcp");
        EXPECT_EQ(r.body.value_or(QByteArray()), body);
        EXPECT_EQ(r.header("x-dup").value_or(QString()), "b");
        EXPECT_FALSE(r.header("x-no-colon"));
    }
}

TEST(HTTPRequestReader, LengthRules)
{
    struct Case {
        const char* lengthHeader; // nullptr: no header
        const char* bodySent;
        HTTPRequestReader::State state;
        const char* bodyRead;
    };
    // The rows with odd lengths send fewer bytes than the digits name, so the state shows how the
    // value was taken: "+3" with two bytes waits for a third, while "3abc" with one byte completes
    // at once. The empty bodyRead in NeedMore rows is not compared.
    const Case cases[] = {
        { nullptr, "abc", HTTPRequestReader::State::Complete, "abc" },  // no length: what came with the head
        { "", "abc", HTTPRequestReader::State::Complete, "abc" },
        { "3", "abc", HTTPRequestReader::State::Complete, "abc" },
        { "+3", "ab", HTTPRequestReader::State::NeedMore, "" },         // a plus sign counts as its digits
        { "3abc", "a", HTTPRequestReader::State::Complete, "a" },       // letters after digits: absent
        { "-5", "a", HTTPRequestReader::State::Complete, "a" },         // negative: never waits
        { "2", "abcd", HTTPRequestReader::State::Complete, "abcd" },    // longer than declared: kept whole
        { "99999999999999999999", "a", HTTPRequestReader::State::Complete, "a" }, // beyond 64 bits: absent
        { "10", "abc", HTTPRequestReader::State::NeedMore, "" },
    };
    for (const Case& c : cases) {
        QByteArray text = "POST /mcp HTTP/1.1\r\n";
        // An empty string still sends the header, with no value; only nullptr leaves it out.
        if (c.lengthHeader) text += QByteArray("Content-Length: ") + c.lengthHeader + "\r\n";
        text += QByteArray("\r\n") + c.bodySent;
        HTTPRequestReader reader;
        EXPECT_EQ(reader.append(text), c.state) << (c.lengthHeader ? c.lengthHeader : "none");
        if (c.state == HTTPRequestReader::State::Complete) {
            EXPECT_EQ(reader.request().body.value_or(QByteArray()), QByteArray(c.bodyRead));
        }
    }
}

TEST(HTTPRequestReader, RefusesWhatItCannotAccept)
{
    struct Case {
        QByteArray text;
        int status;
        const char* body;
    };
    const QByteArray big(101, 'x');
    // The body limit holds for the declared length, before any body byte has come, and for the
    // bytes that arrive, even when a smaller length was declared. In the UTF-8 rows, ff never
    // occurs in valid text, c3 needs a continuation byte where "(" stands, and ed a0 80 would
    // encode a surrogate. The last head has no closing blank line and is refused at 319 bytes
    // instead of being waited for.
    const Case cases[] = {
        { "POST /mcp HTTP/1.1\r\nContent-Length: 101\r\n\r\n", 413, "{\"error\":\"Request body too large\"}" },
        { "POST /mcp HTTP/1.1\r\n\r\n" + big, 413, "{\"error\":\"Request body too large\"}" },
        { "POST /mcp HTTP/1.1\r\nContent-Length: 5\r\n\r\n" + big, 413, "{\"error\":\"Request body too large\"}" },
        { "POST /mcp HTTP/1.1\r\nX: \xff\r\n\r\n", 400, "{\"error\":\"Invalid UTF-8\"}" },
        { "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n\xc3(", 400, "{\"error\":\"Invalid UTF-8 in body\"}" },
        { "POST /mcp HTTP/1.1\r\n\r\n\xed\xa0\x80", 400, "{\"error\":\"Invalid UTF-8 in body\"}" },
        { "GET / HTTP/1.1\r\nX: " + QByteArray(300, 'h'), 431, "{\"error\":\"Request header too large\"}" },
    };
    for (const Case& c : cases) {
        // Limits of 100 body bytes and 256 head bytes, so that the 101-byte body is one byte too
        // long.
        HTTPRequestReader reader(100, 256);
        EXPECT_EQ(reader.append(c.text), HTTPRequestReader::State::Failed) << c.text.left(60).toStdString();
        EXPECT_EQ(reader.failureStatus(), c.status);
        EXPECT_EQ(reader.failureBody(), QByteArray(c.body));
    }
    // A body whose last character is cut by the declared length is still
    // read whole once the rest arrives.
    HTTPRequestReader reader;
    // The length of 2 covers both bytes of the character c3 a9, but the first read brings only
    // one. Half a character must leave the reader waiting, not fail it as invalid UTF-8.
    EXPECT_EQ(reader.append("POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n\xc3"), HTTPRequestReader::State::NeedMore);
    EXPECT_EQ(reader.append("\xa9"), HTTPRequestReader::State::Complete);
}

TEST(HTTPRequestParsing, RequestLineAndHeaders)
{
    struct Case {
        const char* head;
        const char* method;
        const char* path;
    };
    // A missing method or path falls back to GET and "/". Runs of spaces count as one separator,
    // the method keeps its case, and the path loses its query but keeps a trailing slash.
    const Case cases[] = {
        { "", "GET", "/" },
        { "POST", "POST", "/" },
        { "  POST   /mcp   HTTP/1.1", "POST", "/mcp" },
        { "get /mcp/?a=b HTTP/1.1", "get", "/mcp/" },
        { "OPTIONS * HTTP/1.1", "OPTIONS", "*" },
    };
    for (const Case& c : cases) {
        const HTTPRequest r = HTTPRequest::parseHead(QString::fromLatin1(c.head));
        EXPECT_EQ(r.method.toStdString(), c.method) << c.head;
        EXPECT_EQ(r.path.toStdString(), c.path) << c.head;
    }
    // Blanks around both the header's name and its value are dropped. The head ends at the first
    // blank line, so the second one stays part of the body.
    const HTTPRequest r = HTTPRequest::parse("GET /mcp HTTP/1.1\r\n Content-Type :\tx \r\n\r\nA\r\n\r\nB");
    EXPECT_EQ(r.header("content-type").value_or(QString()), "x");
    EXPECT_EQ(r.body.value_or(QByteArray()), "A\r\n\r\nB");
    // Without a blank line the body is absent, not merely empty.
    EXPECT_FALSE(HTTPRequest::parse("GET /mcp HTTP/1.1\r\n").body);
}

TEST(MCPRequestGuard, OriginsAndHosts)
{
    struct OriginCase {
        const char* origin;
        bool loopback;
    };
    const OriginCase origins[] = {
        { "http://localhost:3000", true },  { "http://127.0.0.1", true },       { "https://127.0.0.2:8443", true },
        { "http://[::1]:5173", true },       { "http://LOCALHOST:1", true },      { "null", false },
        { "http://localhost.evil.test", false }, { "http://127.0.0.1.nip.io", false }, { "https://example.com", false },
        { "file://", false },                { "http://user@localhost", false }, { "", false },
        { "chrome-extension://abc", false }, { "http://192.168.1.2", false },
    };
    for (const OriginCase& c : origins)
        EXPECT_EQ(MCPRequestGuard::isLoopbackOrigin(QString::fromLatin1(c.origin)), c.loopback) << c.origin;

    struct HostCase {
        const char* host;
        bool allowed;
    };
    // Name and port must both match in full. A missing port, a longer one that begins with the
    // right digits, or an extra leading character refuses the host, and so does [::1], although it
    // passes as an origin.
    const HostCase hosts[] = {
        { "127.0.0.1:23816", true }, { "localhost:23816", true }, { "LocalHost:23816", true },
        { "127.0.0.1", false },      { "localhost:80", false },    { "evil.test:23816", false },
        { "127.0.0.1:238160", false }, { "[::1]:23816", false },   { "x127.0.0.1:23816", false },
    };
    for (const HostCase& c : hosts) EXPECT_EQ(MCPRequestGuard::isAllowedHost(QString::fromLatin1(c.host), 23816), c.allowed) << c.host;
}

TEST(HTTPResponse, HeadOfEveryResponse)
{
    // The whole response is compared byte for byte, so header order matters too. With no body the
    // length is still sent as 0, and without a session or origin their headers are left out.
    EXPECT_EQ(HTTPResponse({ 204, {}, std::nullopt, std::nullopt }).toBytes(),
              "HTTP/1.1 204 No Content\r\nContent-Type: application/json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // A given origin is echoed back together with Vary, which tells caches that the response
    // depends on it. Browser scripts from another origin can read the session header only because
    // it is listed as exposed.
    EXPECT_EQ(HTTPResponse({ 200, "{}", QStringLiteral("abc"), QStringLiteral("http://localhost:3000") }).toBytes(),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nMcp-Session-Id: abc\r\n"
              "Access-Control-Allow-Origin: http://localhost:3000\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
              "Access-Control-Allow-Headers: Content-Type, Mcp-Session-Id, Mcp-Protocol-Version\r\n"
              "Access-Control-Expose-Headers: Mcp-Session-Id\r\nVary: Origin\r\nConnection: close\r\n\r\n{}");
}
