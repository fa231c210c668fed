// Helpers of the MCP tests: a store in a temporary folder with a small
// fixture, a raw HTTP client over a real loopback socket, and a way to make
// the store refuse its next save.
#pragma once

#include "platform/json/JSONValue.h"
#include "platform/store/ModelContainer.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace qm {
class Event;
class Contact;
} // namespace qm

namespace qm::test {

// Runs the event loop until done() holds or the time is up; true when done.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000);
void spinFor(int ms);

// A real store file in a fresh temporary folder, no automatic saving, and an
// in-memory keychain.
class TempStore {
public:
    TempStore();
    ~TempStore();
    ModelContainer* container() const { return container_.get(); }
    ModelContext* context() const { return container_->mainContext(); }
    QString path() const;

    Event* addEvent(const QString& name, const QDateTime& createdAt);
    Contact* addContact(Event* event, const QString& first, const QString& last, const QString& company);

    // Makes every later insert into, update of or delete from the table of
    // that record type fail with the given SQLite message, through a second
    // connection.
    void failWrites(const QString& entityName, const QString& message);
    void allowWrites(const QString& entityName);
    // Runs SQL on a connection of its own, as another writer of the store.
    void execOnAnotherConnection(const QString& sql);

    // Rows of a record type's table as another connection sees them: what
    // has been saved, whatever the context still holds.
    qint64 storedRows(const QString& entityName) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<ModelContainer> container_;
};

struct RawResponse {
    QByteArray raw;
    QByteArray statusLine;
    QList<QPair<QByteArray, QByteArray>> headers; // in order, as sent
    QByteArray body;
    bool closedByServer = false;

    int status() const;
    QByteArray header(const QByteArray& name) const; // case-insensitive, empty when absent
    JSONValue json() const;
};

// Connects to 127.0.0.1:port, writes the chunks one after the other (spinning
// the event loop pauseMs between them), and reads until the server closes.
// With closeSending, the client shuts down its sending side after the last
// chunk (a half-close) and goes on reading.
RawResponse exchange(quint16 port, const QList<QByteArray>& chunks, int pauseMs = 0, int timeoutMs = 5000,
                     bool closeSending = false);

// A POST /mcp with the right Host and length, plus extra header lines.
QByteArray postRequest(quint16 port, const QByteArray& body, const QList<QByteArray>& extraHeaders = {});

// The same for any store file.
qint64 storedRows(const QString& storePath, const QString& entityName);
// Runs SQL on a connection of its own to any store file, as another program would.
void execOnStore(const QString& storePath, const QString& sql);

JSONValue parseJson(const QByteArray& text);
JSONValue parseJson(const QString& text);

// What a write tool's answer starts with when its write is not stored
// ("Failed to save note: " for create_note), before the refusal's words.
inline QString mcpWriteFailurePrefix(const QString& tool)
{
    if (tool == QLatin1String("create_note")) return QStringLiteral("Failed to save note: ");
    if (tool == QLatin1String("update_contact_status")) return QStringLiteral("Failed to save contact: ");
    return QStringLiteral("Failed to save opportunity: ");
}

} // namespace qm::test
