// The AI proxy client against a real HTTPS server on loopback.
#include "platform/Keychain.h"
#include "support/TestHttpsServer.h"
#include "sync/MacProxyService.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using qm::MacProxyError;
using qm::MacProxyService;

// Drives the AI proxy client through whole requests to a local TLS server, and its parsing
// functions directly on JSON literals. The fixture stores a credential and points the client at
// the server; a test then sets the server's handler, runs call(), and looks at the returned
// variant, the requests the server recorded, or both. The handler must be in place before call(),
// since the answer is produced while call() waits. The parsing tests need no fixture and build
// their input with obj(), which yields an empty object when the literal is not a JSON object.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

class MacProxyServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend is swapped before the token is saved, so the test token goes into the memory
        // store and not into the one in use before. The backend is global state, hence the reset
        // in TearDown().
        qm::setKeychainBackend(qm::makeMemoryKeychainBackend());
        qm::saveKeychainString(QStringLiteral("secret-token"), QLatin1String(MacProxyService::credentialAccount));
        // A fatal failure here makes gtest skip the test body, so no test runs against a server
        // that did not start; TearDown() still runs.
        ASSERT_TRUE(server.start());
        client.setBaseUrlOverride(server.baseUrl());
        client.setTrustedCertificates({ server.certificate() });
    }
    void TearDown() override { qm::setKeychainBackend(nullptr); }

    // Turns the callback interface into a blocking one: a local event loop runs until the callback
    // stores the result and quits it. Without a callback in 20 seconds the test is marked failed,
    // yet the caller still gets an error value to inspect.
    MacProxyService::Result call(std::optional<int> maxTokens = std::nullopt, std::optional<double> temperature = std::nullopt)
    {
        std::optional<MacProxyService::Result> result;
        QEventLoop loop;
        client.sendAIRequest(QStringLiteral("followup_plan"),
                             QJsonArray{ QJsonObject{ { QStringLiteral("role"), QStringLiteral("user") },
                                                      { QStringLiteral("content"), QStringLiteral("Hello") } } },
                             maxTokens, temperature, [&](const MacProxyService::Result& r) {
                                 result = r;
                                 loop.quit();
                             });
        // The loop is the timer's context object, so when call() returns early the loop's
        // destruction cancels the pending shot.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(result.has_value());
        return result.value_or(MacProxyError::serverError(QStringLiteral("no answer")));
    }

    // Declared before the client, so it is destroyed after it: the server outlives whatever the
    // client still holds open.
    qmtest::TestHttpsServer server;
    MacProxyService client;
};

TEST_F(MacProxyServiceTest, SendsThePromptWithItsHeaders)
{
    server.handler = [](const qmtest::HttpRequest&) {
        return qmtest::HttpResponse{ 200, R"({"data":{"text":"Hi"},"provider":"claude"})" };
    };
    const auto result = call();
    // Fatal, because first() below needs a non-empty list; exactly one also shows that the request
    // was not repeated.
    ASSERT_EQ(server.requests.size(), 1);
    const auto& req = server.requests.first();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/api/proxy/ai");
    EXPECT_EQ(req.headers.value("authorization"), "Bearer secret-token");
    EXPECT_EQ(req.headers.value("content-type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(req.body).object();
    // keys() comes back sorted, so the expected names are in alphabetical order. Comparing the
    // whole list also proves that maxTokens and temperature are absent when call() passes no
    // value.
    EXPECT_EQ(body.keys(), (QStringList{ QStringLiteral("messages"), QStringLiteral("task") }));
    EXPECT_EQ(body.value(QStringLiteral("task")).toString(), QStringLiteral("followup_plan"));

    const auto* reply = std::get_if<qm::AIProxyReply>(&result);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->provider, QStringLiteral("claude"));
    EXPECT_EQ(std::get<QString>(MacProxyService::replyText(*reply)), QStringLiteral("Hi"));
}

TEST_F(MacProxyServiceTest, OptionalMembersOnlyWhenGiven)
{
    // The answer does not matter here: the test reads only the recorded request and drops the
    // result.
    server.handler = [](const qmtest::HttpRequest&) { return qmtest::HttpResponse{ 200, "{}" }; };
    call(400, 0.5);
    const QJsonObject body = QJsonDocument::fromJson(server.requests.first().body).object();
    EXPECT_EQ(body.value(QStringLiteral("maxTokens")).toInt(), 400);
    EXPECT_EQ(body.value(QStringLiteral("temperature")).toDouble(), 0.5);
}

TEST_F(MacProxyServiceTest, StatusAndBodyFailures)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        MacProxyError::Kind kind;
        QString description;
    };
    // A failing status takes its message from the body, except that 401 has its own text and
    // "nope" is dropped. An empty body is valid text and leaves the message empty, while bytes
    // that are not UTF-8 fall back to "HTTP 500". The array is well-formed JSON of the wrong
    // shape, hence parseError and not invalidJSON.
    const Case cases[] = {
        { "unauthorized", 401, "nope", MacProxyError::Kind::serverError, QStringLiteral("Proxy server error: Authentication failed (401)") },
        { "server text", 500, "overloaded", MacProxyError::Kind::serverError, QStringLiteral("Proxy server error: overloaded") },
        { "empty body", 503, "", MacProxyError::Kind::serverError, QStringLiteral("Proxy server error: ") },
        { "not utf-8", 500, QByteArray("\xff\xfe\x80", 3), MacProxyError::Kind::serverError, QStringLiteral("Proxy server error: HTTP 500") },
        { "redirect not followed", 302, "moved", MacProxyError::Kind::serverError, QStringLiteral("Proxy server error: moved") },
        { "array body", 200, "[1,2]", MacProxyError::Kind::parseError, QStringLiteral("Failed to parse AI response: Response is not a JSON object") },
    };
    for (const Case& c : cases) {
        // Captures c by reference, which holds because call() waits for the answer within the same
        // round and the next round sets a new handler.
        server.handler = [&](const qmtest::HttpRequest&) { return qmtest::HttpResponse{ c.status, c.body }; };
        const auto result = call();
        const auto* error = std::get_if<MacProxyError>(&result);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind, c.kind) << c.name;
        EXPECT_EQ(error->description(), c.description) << c.name;
    }
}

TEST_F(MacProxyServiceTest, EmptyOrBrokenJsonIsAJsonError)
{
    for (const QByteArray& body : { QByteArray(), QByteArray("{not json") }) {
        server.handler = [&](const qmtest::HttpRequest&) { return qmtest::HttpResponse{ 200, body }; };
        const auto result = call();
        const auto* error = std::get_if<MacProxyError>(&result);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, MacProxyError::Kind::invalidJSON);
    }
}

TEST_F(MacProxyServiceTest, EnvelopeWithoutDataObjectIsTheAnswer)
{
    server.handler = [](const qmtest::HttpRequest&) {
        // Here data is a string, so nothing is unwrapped and the whole body becomes the answer.
        // The number 7 is not accepted as a provider, so replyText() has no format to go by and
        // finds "C" under choices.
        return qmtest::HttpResponse{ 200, R"({"data":"text","provider":7,"choices":[{"message":{"content":"C"}}]})" };
    };
    const auto result = call();
    const auto& reply = std::get<qm::AIProxyReply>(result);
    EXPECT_FALSE(reply.provider.has_value());
    EXPECT_EQ(reply.answer.value(QStringLiteral("data")).toString(), QStringLiteral("text"));
    EXPECT_EQ(std::get<QString>(MacProxyService::replyText(reply)), QStringLiteral("C"));
}

TEST_F(MacProxyServiceTest, TimeOutAndRefusedConnectionAreTransportFailures)
{
    // Far below the 20 seconds call() waits, so it is the client's own limit that ends the
    // request.
    client.setTimeoutMsec(300);
    server.handler = [](const qmtest::HttpRequest&) {
        qmtest::HttpResponse r;
        r.neverAnswer = true;
        return r;
    };
    auto result = call();
    ASSERT_TRUE(std::holds_alternative<MacProxyError>(result));
    EXPECT_EQ(std::get<MacProxyError>(result).kind, MacProxyError::Kind::transport);

    // Nothing is expected to listen on port 1, so the connection itself fails; the caller sees the
    // same kind as for a time-out.
    client.setBaseUrlOverride(QStringLiteral("https://127.0.0.1:1"));
    result = call();
    ASSERT_TRUE(std::holds_alternative<MacProxyError>(result));
    EXPECT_EQ(std::get<MacProxyError>(result).kind, MacProxyError::Kind::transport);
}

TEST_F(MacProxyServiceTest, RefusesToSendWithoutHttpsOrCredential)
{
    // The credential is still stored at this point, so only the scheme can be the reason for the
    // refusal.
    client.setBaseUrlOverride(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    auto result = call();
    EXPECT_TRUE(std::holds_alternative<MacProxyError>(result));

    // The https address is restored before the credential is deleted, so the second refusal has
    // the missing credential as its one cause.
    client.setBaseUrlOverride(server.baseUrl());
    qm::deleteKeychainItem(QLatin1String(MacProxyService::credentialAccount));
    result = call();
    EXPECT_TRUE(std::holds_alternative<MacProxyError>(result));
    EXPECT_TRUE(server.requests.isEmpty()); // nothing was sent either time
}

TEST(MacProxyParsing, ProviderFormats)
{
    struct Case {
        const char* answer;
        QString provider;
        std::optional<QString> text;
        QString error;
    };
    // The provider selects where the text is looked for: content[0].text for claude,
    // choices[0].message.content for openai and mistral, candidates[0].content.parts[0].text for
    // gemini. An empty string there is a valid answer, whereas the number 5 is an error. Names are
    // case-sensitive: "Claude" is unknown even though its answer has the claude shape.
    const Case cases[] = {
        { R"({"content":[{"text":"claude text"}]})", QStringLiteral("claude"), QStringLiteral("claude text"), {} },
        { R"({"content":[]})", QStringLiteral("claude"), std::nullopt, QStringLiteral("Could not parse Claude response") },
        { R"({"choices":[{"message":{"content":""}}]})", QStringLiteral("openai"), QString(""), {} },
        { R"({"choices":[]})", QStringLiteral("openai"), std::nullopt, QStringLiteral("Could not parse openai response") },
        { R"({"choices":[{"message":{"content":5}}]})", QStringLiteral("mistral"), std::nullopt, QStringLiteral("Could not parse mistral response") },
        { R"({"candidates":[{"content":{"parts":[{"text":"g"}]}}]})", QStringLiteral("gemini"), QStringLiteral("g"), {} },
        { R"({"candidates":[{"content":{}}]})", QStringLiteral("gemini"), std::nullopt, QStringLiteral("Could not parse Gemini response") },
        { R"({"content":[{"text":"x"}]})", QStringLiteral("Claude"), std::nullopt, QStringLiteral("Unknown provider: Claude") },
    };
    for (const Case& c : cases) {
        const auto r = MacProxyService::parseAIResponse(obj(c.answer), c.provider);
        // Tests whether a text is expected, not whether it is non-empty, so the openai case with
        // an empty text takes this branch.
        if (c.text) {
            ASSERT_TRUE(std::holds_alternative<QString>(r)) << c.answer;
            EXPECT_EQ(std::get<QString>(r), *c.text);
        } else {
            ASSERT_TRUE(std::holds_alternative<MacProxyError>(r)) << c.answer;
            EXPECT_EQ(std::get<MacProxyError>(r), MacProxyError::parseError(c.error));
        }
    }
}

TEST(MacProxyParsing, UnknownFormatTriesChoicesThenContentThenCandidates)
{
    // Both formats are present and content is written first, yet "A" from choices wins: the order
    // of the look-ups decides, not the order in the JSON.
    EXPECT_EQ(std::get<QString>(MacProxyService::parseUnknownAIResponse(
                  obj(R"({"content":[{"text":"B"}],"choices":[{"message":{"content":"A"}}]})"))),
              QStringLiteral("A"));
    EXPECT_EQ(std::get<QString>(MacProxyService::parseUnknownAIResponse(
                  obj(R"({"candidates":[{"content":{"parts":[{"text":"G"}]}}]})"))),
              QStringLiteral("G"));
    // description() puts "Failed to parse AI response: " before the stored message, so this
    // expects the full text, unlike the provider cases, which compare error values.
    EXPECT_EQ(std::get<MacProxyError>(MacProxyService::parseUnknownAIResponse(obj(R"({"x":1})"))).description(),
              QStringLiteral("Failed to parse AI response: Could not parse AI response (unknown format)"));
    // "text" in the answer wins over any provider format.
    qm::AIProxyReply reply{ obj(R"({"text":"T","content":[{"text":"C"}]})"), QStringLiteral("claude") };
    // Read in the claude format, this answer would give "C".
    EXPECT_EQ(std::get<QString>(MacProxyService::replyText(reply)), QStringLiteral("T"));
}

} // namespace
