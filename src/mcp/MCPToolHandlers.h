// The sixteen MCP tools over the store's main context: the fixed catalogue
// that "tools/list" announces, the dispatch of "tools/call", and each tool's
// reading of its arguments and writing of its compact JSON result text.
#pragma once

#include "model/RecordTypes.h"
#include "platform/json/JSONValue.h"
#include "mcp/MCPTool.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class ModelContainer;
class ModelContext;
class SearchIndex;

// What a tool answers: its whole result text, whether it is an error, and
// how many records it carries (0 for every error).
struct MCPToolCallResult {
    QString text;
    bool isError = false;
    qint64 count = 0;
};

// The same as a tool writes it: the text as UTF-8 in the placement that the
// call asked for, on its own (callTool) or as the content of the "text"
// string of the JSON-RPC answer (answerTool), where every value of the text
// is escaped once, for that string, as the text is written.
struct MCPToolOutput {
    QByteArray text;
    bool isError = false;
    qint64 count = 0;
};

class MCPToolHandlers {
public:
    using Row = JSONValue::Object;

    explicit MCPToolHandlers(ModelContainer* container);
    ~MCPToolHandlers();
    MCPToolHandlers(const MCPToolHandlers&) = delete;
    MCPToolHandlers& operator=(const MCPToolHandlers&) = delete;

    // The catalogue, in its fixed order; built once.
    static const std::vector<MCPTool>& toolDefinitions();

    // Whether the tool of that name may change the store (the four write tools).
    static bool changesStore(const QString& name);
    // Whether the store was found damaged (every call is then refused).
    bool isStoreDamaged() const;
    // The error text of a call on a store found damaged (damage is SQLite's words).
    static QString damagedStoreText(const QString& damage);

    // Whether the tool of that name reads the store's search texts (which may
    // still be being read on a worker: the call then waits for them).
    static bool readsSearchTexts(const QString& name);

    // Runs the tool of that exact name; an unknown name is an error result.
    // A tool never answers from a store it could not read: on a store found
    // damaged every call is refused up front with the damage named (without
    // reading), and a call during which a read of the store failed, or after
    // which the store is found damaged, answers an error naming why, never
    // the rows or figures read so far. A write whose save committed is the
    // exception: it answers that it is saved (a retry would write it twice),
    // with a "warning" naming what could not be read.
    MCPToolCallResult callTool(const QString& name, const std::optional<JSONValue>& arguments);
    // The same, the text written for the content of the answer's "text" string.
    MCPToolOutput answerTool(const QString& name, const std::optional<JSONValue>& arguments);

    // Result texts: sorted keys, no whitespace, "\/"; "null" as an error when
    // the value cannot be written.
    static MCPToolCallResult jsonText(const JSONValue& value, qint64 count);
    static MCPToolCallResult jsonRowsText(std::vector<Row> rows, qint64 count);
    static MCPToolCallResult errorText(const QString& message);

    // Identifiers: 36-character hyphenated UUID text, digits in either case;
    // written upper-case.
    static std::optional<QUuid> parseUUID(const QString& text);
    // Dates: ISO-8601 in UTC without fractional seconds.
    static QString iso8601(const QDateTime& date);

    // The tools; each writes its text in the placement of the current call.
    MCPToolOutput listEvents();
    MCPToolOutput getEvent(const std::optional<JSONValue>& arguments);
    MCPToolOutput getEventStats(const std::optional<JSONValue>& arguments);
    MCPToolOutput listContacts(const std::optional<JSONValue>& arguments);
    MCPToolOutput searchContactsAcrossEvents(const std::optional<JSONValue>& arguments);
    MCPToolOutput getContact(const std::optional<JSONValue>& arguments);
    MCPToolOutput listNotes(const std::optional<JSONValue>& arguments);
    MCPToolOutput getVoiceTranscript(const std::optional<JSONValue>& arguments);
    MCPToolOutput listOpportunities(const std::optional<JSONValue>& arguments);
    MCPToolOutput listDrafts(const std::optional<JSONValue>& arguments);
    MCPToolOutput listCaptures(const std::optional<JSONValue>& arguments);
    MCPToolOutput listReports(const std::optional<JSONValue>& arguments);
    MCPToolOutput createNote(const std::optional<JSONValue>& arguments);
    MCPToolOutput updateContactStatus(const std::optional<JSONValue>& arguments);
    MCPToolOutput createOpportunity(const std::optional<JSONValue>& arguments);
    MCPToolOutput updateOpportunity(const std::optional<JSONValue>& arguments);

    Row eventRow(Event* event);
    Row noteRow(ContactNote* note) const;
    Row captureRow(CaptureMedia* capture) const;
    Row opportunityRow(Opportunity* opportunity) const;
    Row reportRow(SavedReport* report) const;

private:
    // The text of a value, of rows, of an error object, and of a missing
    // argument's error, in the placement of the current call.
    MCPToolOutput output(const JSONValue& value, qint64 count) const;
    MCPToolOutput rowsOutput(std::vector<Row> rows, qint64 count) const;
    MCPToolOutput failure(const QString& message) const;
    MCPToolOutput missing(const char* argument) const;
    // The answer of a write tool once its save has committed: row, and a
    // "warning" when a read of the store failed during the call.
    MCPToolOutput savedOutput(Row row);
    // The answer of a call whose read of the store failed with error.
    MCPToolOutput storeUnreadable(const QString& error) const;
    // Runs the tool unless the store is damaged, and answers an error for a
    // call whose reads failed (see callTool).
    MCPToolOutput guardedDispatch(const QString& name, const std::optional<JSONValue>& arguments);
    MCPToolOutput dispatch(const QString& name, const std::optional<JSONValue>& arguments);

    ModelContext* context() const;
    template <class T> T* fetchById(const QUuid& id) const;
    // The contacts of an event in list order (rank, no rank last, then full
    // name, then store order), each with its key, the values the filters
    // test and, once it has been listed, its row's JSON text in the placement
    // it was written for; read by projection, without record objects. Kept
    // until any contact or event of the context changes, or another
    // connection changes the store.
    struct ListedContact {
        qint64 key;
        QString fullName;
        QString company;
        QString status;
        bool isTarget;
        mutable QByteArray row;
        mutable JsonText::Placement rowPlacement = JsonText::Placement::OnItsOwn;
    };
    // Null when the store could not be read (error says why); a failed
    // read is never kept.
    std::shared_ptr<const std::vector<ListedContact>> contactOrder(Event* event, QString* error);

    // Per event key: its contacts, met contacts, targets and opportunities,
    // counted in SQL (grouped by event) over the given events, or over every
    // event into the kept figures below when none is given.
    struct EventFigures {
        qint64 contacts = 0;
        qint64 met = 0;
        qint64 targets = 0;
        qint64 opportunities = 0;
    };
    // Figures that could not be counted are not kept (error says why).
    QHash<qint64, EventFigures> eventFigures(const QList<Event*>& only = {}, QString* error = nullptr);
    Row eventRowWith(Event* event, const EventFigures& figures) const;

    ModelContainer* container_;
    // Every event's figures as last counted, kept while the context names
    // every change (an inserted, deleted or written contact, opportunity or
    // event drops them, as does a change it does not name).
    std::optional<QHash<qint64, EventFigures>> allEventFigures_;
    qint64 figuresUnannounced_ = -1;
    std::vector<QMetaObject::Connection> figureWatch_;
    JsonText::Placement placement_ = JsonText::Placement::OnItsOwn;
    // Of the current call: the context's failed reads before it, and whether
    // a write tool's save has committed (savedOutput()).
    quint64 failedReadsBeforeCall_ = 0;
    bool savedInCall_ = false;
    QHash<const Event*, std::shared_ptr<const std::vector<ListedContact>>> contactOrders_;
    qint64 ordersUnannounced_ = -1;
    // The folded texts that search_contacts matches against, kept current
    // by the store's change reports.
    std::unique_ptr<SearchIndex> searchIndex_;
    QMetaObject::Connection invalidation_;
};

} // namespace qm
