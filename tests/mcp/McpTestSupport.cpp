/*
 * Drives a store and an HTTP server from the test's own thread, so waiting here means pumping the
 * Qt event loop rather than blocking. Objects are added to the main context and reach the file
 * only on a save, while the row counts and raw SQL go through short-lived SQLite connections of
 * their own and so see what was committed. The HTTP side sends bytes as given, collects the reply
 * until the peer closes, and then cuts it into status line, headers and body.
 */
#include "McpTestSupport.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/Keychain.h"
#include "support/RefusedWrites.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>

namespace qm::test {

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds without
    // handling any event, even with a timeout of 0.
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void spinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TempStore::TempStore()
{
    setKeychainBackend(makeMemoryKeychainBackend());
    QString error;
    container_ = makeContainer(dir_.filePath(QStringLiteral("QuillmereMac.store")), &error);
    // A constructor cannot use the ASSERT macros, which return from the function, so the failure
    // is recorded and the container stays null.
    if (!container_) ADD_FAILURE() << "store: " << error.toStdString();
    else container_->mainContext()->setAutosaveInterval(0);
}

TempStore::~TempStore()
{
    // Closed, the store is its one file: the last connection to close takes
    // the log files with it.
    container_.reset();
    for (const char* suffix : { "-wal", "-shm" })
        EXPECT_FALSE(QFile::exists(path() + QLatin1String(suffix))) << "left behind: " << suffix;
}

QString TempStore::path() const
{
    return dir_.filePath(QStringLiteral("QuillmereMac.store"));
}

Event* TempStore::addEvent(const QString& name, const QDateTime& createdAt)
{
    auto* e = new Event(QUuid::createUuid(), name, std::nullopt, std::nullopt, std::nullopt, std::nullopt, createdAt,
                        createdAt);
    // With autosave off, the event stays in the context until the test saves; storedRows() does
    // not count it before that.
    context()->insert(e);
    return e;
}

Contact* TempStore::addContact(Event* event, const QString& first, const QString& last, const QString& company)
{
    Contact::Fields f;
    f.id = QUuid::createUuid();
    f.syncID = QUuid::createUuid();
    f.event = event;
    f.firstName = first;
    f.lastName = last;
    f.company = company;
    auto* c = new Contact(f);
    context()->insert(c);
    return c;
}

namespace {

void execOnSecondConnection(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    // ASSERT_EQ returns from the function on failure, which is why this helper has to return void.
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 2000);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

} // namespace

void TempStore::failWrites(const QString& entityName, const QString& message)
{
    execOnSecondConnection(path(), refuseWritesSql(entityName, message));
}

void TempStore::allowWrites(const QString& entityName)
{
    execOnSecondConnection(path(), allowWritesSql(entityName));
}

void TempStore::execOnAnotherConnection(const QString& sql)
{
    execOnSecondConnection(path(), sql);
}

void execOnStore(const QString& storePath, const QString& sql)
{
    execOnSecondConnection(storePath, sql);
}

qint64 TempStore::storedRows(const QString& entityName) const
{
    // The qualifier is needed: plain storedRows would find this member and hide the free function.
    return test::storedRows(path(), entityName);
}

qint64 storedRows(const QString& storePath, const QString& entityName)
{
    sqlite3* db = nullptr;
    // Stays -1 when the file or table cannot be read, which keeps that case apart from an empty
    // table's 0.
    qint64 n = -1;
    if (sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = "SELECT COUNT(*) FROM \"" + entityName.toUtf8() + "\"";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        // The statement must be finalized before the close, since sqlite3_close refuses a
        // connection that still has one. Finalizing null does nothing.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

int RawResponse::status() const
{
    // "HTTP/1.1 200 OK" splits into three parts and gives 200; an empty status line gives one
    // part, hence 0.
    const QList<QByteArray> parts = statusLine.split(' ');
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

QByteArray RawResponse::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

JSONValue RawResponse::json() const
{
    return parseJson(body);
}

RawResponse exchange(quint16 port, const QList<QByteArray>& chunks, int pauseMs, int timeoutMs, bool closeSending)
{
    RawResponse r;
    QTcpSocket socket;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { r.raw += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Without a connection the response comes back empty, so its status() is 0 and closedByServer
    // is false.
    if (!spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs)) return r;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        if (closed) break;
        socket.write(chunks[i]);
        // Hands the chunk to the system now, so that it can go out before the pause instead of
        // waiting in Qt's buffer.
        socket.flush();
        if (pauseMs > 0 && i + 1 < chunks.size()) spinFor(pauseMs);
    }
    if (closeSending && !closed) {
        // The shutdown acts on the descriptor beneath Qt's buffer, so bytes still queued there
        // could no longer be sent.
        spinUntil([&] { return socket.bytesToWrite() == 0; }, timeoutMs);
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    }
    // Each wait gets the full timeoutMs anew, so the whole exchange can last longer than that.
    spinUntil([&] { return closed; }, timeoutMs);
    r.raw += socket.readAll();
    r.closedByServer = closed;

    const qsizetype headEnd = r.raw.indexOf("\r\n\r\n");
    // A reply cut off before the blank line keeps only its raw bytes; status line, headers and
    // body stay empty.
    if (headEnd < 0) return r;
    const QList<QByteArray> lines = r.raw.left(headEnd).split('\n');
    r.statusLine = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) r.headers.append({ line.left(colon), line.mid(colon + 1).trimmed() });
    }
    // Skips the four bytes of the blank line; the rest is taken as it came, without regard to
    // Content-Length.
    r.body = r.raw.mid(headEnd + 4);
    return r;
}

QByteArray postRequest(quint16 port, const QByteArray& body, const QList<QByteArray>& extraHeaders)
{
    QByteArray out = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Extra headers are passed without a line ending, which is added here; the empty line that
    // ends the head follows the last one.
    for (const QByteArray& h : extraHeaders) out += h + "\r\n";
    return out + "\r\n" + body;
}

JSONValue parseJson(const QByteArray& text)
{
    QString error;
    auto v = JSONValue::fromJson(text, &error);
    EXPECT_TRUE(v.has_value()) << "not JSON (" << error.toStdString() << "): " << text.toStdString();
    // Bad JSON fails the test but still yields a default value, so the caller can carry on.
    return v.value_or(JSONValue());
}

JSONValue parseJson(const QString& text)
{
    return parseJson(text.toUtf8());
}

} // namespace qm::test
