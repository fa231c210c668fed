// The patience of an MCP write that waits for the store: it is fixed at the
// write's first wait, and the wait for the write lock that follows rows
// written apart is what is left of it, never a fresh patience.
#include "McpTestSupport.h"

#include "mcp/MCPServer.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "platform/UuidText.h"
#include "platform/store/BackgroundInsert.h"
#include "peer/LogRecorder.h"
#include "support/HeldStore.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// One request over a socket of the main thread, whose answer comes in while
// the test runs the event loop for other things.
class PendingCall {
public:
    PendingCall(quint16 port, const QByteArray& request)
    {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { answer_ += socket_.readAll(); });
        QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { answered_ = true; });
        QObject::connect(&socket_, &QTcpSocket::connected, [this, request] { socket_.write(request); });
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }
    bool answered() const { return answered_; }
    const QByteArray& answer() const { return answer_; }

private:
    QTcpSocket socket_;
    QByteArray answer_;
    bool answered_ = false;
};

class McpWritePatience : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        ada = store.addContact(store.addEvent(QStringLiteral("Expo"), now), QStringLiteral("Ada"),
                               QStringLiteral("Lovelace"), QStringLiteral("Acme"));
        ASSERT_TRUE(store.context()->save());
        server = std::make_unique<MCPServer>(store.container(), 0);
        server->start();
        ASSERT_TRUE(server->isRunning());
        port = server->listeningPort();
        const RawResponse r = exchange(port, { postRequest(port, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Writer"}}})") });
        ASSERT_EQ(r.status(), 200);
        session = r.header("Mcp-Session-Id");
    }
    QByteArray noteRequest(const QByteArray& text) const
    {
        const QByteArray call = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"create_note","arguments":{"contact_id":")"
            + uuidText(ada->id()).toUtf8() + R"(","text":")" + text + R"("}}})";
        return postRequest(port, call, { "Mcp-Session-Id: " + session });
    }

    TempStore store;
    Contact* ada = nullptr;
    std::unique_ptr<MCPServer> server;
    quint16 port = 0;
    QByteArray session;
    HeldStore holder;
};

// A write waits behind rows written apart with a patience of ten minutes;
// meanwhile the context's patience is made a millisecond. When the rows are
// written the store's lock is known held: the write waits for it with what
// is left of its ten minutes, and is stored once the lock is let go, well
// after a fresh patience of a millisecond would have refused it.
TEST_F(McpWritePatience, TheWaitForTheLockAfterRowsWrittenApartIsWhatIsLeftOfThePatienceOfTheFirstWait)
{
    qm::test::LogRecorder log;
    ASSERT_TRUE(holder.hold(store.path()));
    store.context()->setWriteLockPatience(1);
    const RawResponse refused = exchange(port, { noteRequest("First") });
    ASSERT_TRUE(refused.body.contains("nothing was saved")) << refused.body.toStdString();
    ASSERT_TRUE(store.context()->isWriteLockHeldElsewhere());

    auto* loose = new Event(QUuid::createUuid(), QStringLiteral("Fair"), {}, {}, {}, {}, QDateTime::currentDateTimeUtc(),
                            QDateTime::currentDateTimeUtc());
    new Contact(Contact::Fields{ .id = QUuid::createUuid(), .event = loose, .syncID = QUuid::createUuid(),
                                 .firstName = QStringLiteral("Pat") });
    BackgroundInsert writer(store.context(), loose, BackgroundInsert::Start::Held);

    store.context()->setWriteLockPatience(600'000);
    PendingCall call(port, noteRequest("Call back"));
    const auto released = qScopeGuard([&] {
        holder.letGo();
        writer.release();
        spinUntil([&] { return call.answered(); }, 15000);
    });
    ASSERT_TRUE(spinUntil([&] { return log.mentions(QStringLiteral("for the rows written apart")); }));
    // A wait begun from now on would be a millisecond long.
    store.context()->setWriteLockPatience(1);

    // An edit made meanwhile is saved once the rows are written: that save
    // meets the lock, which is known held when the write goes on. (The
    // writer meets it too, and fails after its busy time.)
    ada->setEmail(QStringLiteral("ada@acme.test"));
    ASSERT_EQ(store.context()->saveOrPutOff(), ModelContext::SaveOutcome::PutOff);
    writer.release();
    ASSERT_TRUE(spinUntil([&] { return log.mentions(QStringLiteral("for another program to let go")); }, 15000))
        << log.texts().join('\n').toStdString();
    // A timer of the test's own, started after the write's wait began and
    // longer than a millisecond, fires after a wait of a millisecond would
    // have ended: the lock is let go only then.
    bool pastAFreshPatience = false;
    QTimer past;
    past.setSingleShot(true);
    past.setTimerType(Qt::PreciseTimer);
    QObject::connect(&past, &QTimer::timeout, [&] { pastAFreshPatience = true; });
    past.start(20);
    ASSERT_TRUE(spinUntil([&] { return pastAFreshPatience; }));
    EXPECT_FALSE(call.answered()) << call.answer().toStdString();

    holder.letGo();
    ASSERT_TRUE(spinUntil([&] { return call.answered(); }, 15000));
    EXPECT_TRUE(call.answer().contains("noteId")) << call.answer().toStdString();
    EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), 1);
    EXPECT_EQ(writer.outcome(), BackgroundInsert::Outcome::Failed);
    EXPECT_EQ(log.texts().filter(QStringLiteral("for another program to let go")).size(), 1);
}

} // namespace
