// The fixed catalogue of the sixteen tools, in the order that "tools/list"
// announces them and that the dispatch compares names.
#include "mcp/MCPToolHandlers.h"

namespace qm {

namespace {

// One argument of a tool, as the entries below spell it. It holds bare pointers, which stay valid
// because each one given here is a string literal.
struct Arg {
    const char* name;
    // Written into the schema word for word. It has to agree with the reader of detail::Arguments
    // that the handler uses for this argument, since a member with another JSON type counts as
    // absent there.
    const char* type;
    const char* description;
};

// Builds one entry, with its schema as an object of "type", "properties" and "required". For
// get_event, the single argument gives "properties" one member, event_id, of type string, and
// "required" becomes an array holding just "event_id". The names in required aren't compared with
// those in args, so a misspelt one would be announced as it stands.
MCPTool tool(const char* name, const char* description, std::initializer_list<Arg> args,
             std::initializer_list<const char*> required)
{
    JSONValue::Object properties;
    // A property carries a type and a description and nothing else. Limits, defaults and permitted
    // words, such as "default 100, max 500" for a limit, reach the client only as prose, so the
    // schema doesn't enforce them.
    for (const Arg& a : args)
        properties.emplace(QString::fromLatin1(a.name),
                           JSONValue(JSONValue::Object{ { QStringLiteral("type"), JSONValue(a.type) },
                                                        { QStringLiteral("description"), JSONValue(a.description) } }));
    // Filled from its own list and not from the "(required)" in the descriptions: the two have to
    // be changed together.
    JSONValue::Array req;
    for (const char* r : required) req.push_back(JSONValue(r));
    // All three members are written even when there is nothing in them: list_events announces
    // empty "properties" and an empty "required" array.
    JSONValue schema(JSONValue::Object{ { QStringLiteral("type"), JSONValue("object") },
                                        { QStringLiteral("properties"), JSONValue(std::move(properties)) },
                                        { QStringLiteral("required"), JSONValue(std::move(req)) } });
    return MCPTool{ QString::fromUtf8(name), QString::fromUtf8(description), std::move(schema) };
}

// Makes one tool() call for each entry. A name here must be spelt exactly as dispatch() compares
// it, or a call to the announced tool is answered with "Unknown tool: ". A tool that writes also
// belongs in changesStore(), which decides whether a store failure is answered in the words of a
// refused change.
std::vector<MCPTool> buildCatalogue()
{
    // Shared by the tools that can't do without an event. list_opportunities and list_reports take
    // event_id as an optional filter and spell out their own argument, because this text says
    // "(required)".
    const Arg eventId{ "event_id", "string", "UUID of the event (required)" };
    // The same holds for contacts: list_drafts only filters by contact_id and so describes it
    // itself.
    const Arg contactId{ "contact_id", "string", "UUID of the contact (required)" };
    // In each entry the first braces hold the arguments and the second the names of the required
    // ones. The vector copies the entries out of the initializer list, whose elements are const
    // and can't be moved from.
    return {
        tool("list_events",
             "List all events with their name, dates, location, contact and opportunity counts, team code and "
             "met/target statistics.",
             {}, {}),
        tool("get_event",
             "Get full detail for a single event by ID: all list_events fields plus description, website, booth "
             "number, team details and computed statistics.",
             { eventId }, { "event_id" }),
        tool("get_event_stats",
             "Aggregate statistics for an event: contact counts, met/not-met, targets, average rating, enrichment "
             "stats, opportunity pipeline, draft status, tier/source breakdowns.",
             { eventId }, { "event_id" }),
        tool("list_contacts",
             "List contacts for an event. Supports filtering by query (name/company substring), status "
             "(met/notMet/declined/noShow), is_target (true/false), limit (default 100), and offset for pagination.",
             { eventId,
               { "query", "string", "Search by name or company (optional)" },
               { "status", "string", "Filter: met, notMet, declined, noShow (optional)" },
               { "is_target", "boolean", "Filter to target contacts only (optional)" },
               { "limit", "integer", "Max results, default 100, max 500 (optional)" },
               { "offset", "integer", "Skip first N results for pagination (optional, default 0)" } },
             { "event_id" }),
        tool("search_contacts",
             "Search contacts across all events by name, company, or email substring. Returns matching contacts "
             "with their event context.",
             { { "query", "string", "Search term for name, company, or email (required)" },
               { "limit", "integer", "Max results, default 25, max 100 (optional)" } },
             { "query" }),
        tool("get_contact",
             "Get full detail for a single contact by ID. Includes identity, scores, intelligence, company "
             "enrichment, AI action plan, CRM push state, capture/draft counts, review state, sync info, and all "
             "available fields.",
             { contactId }, { "contact_id" }),
        tool("list_notes",
             "List all notes for a contact, including type (text/voice/handwriting), content or transcript, "
             "author, and timestamps.",
             { contactId }, { "contact_id" }),
        tool("get_voice_transcript",
             "Get full voice transcript for a note: raw, processed, cleaned text, duration, language, and "
             "transcription engine.",
             { { "note_id", "string", "UUID of the note (required)" } }, { "note_id" }),
        tool("list_opportunities", "List sales opportunities. Filter by event_id or company name substring.",
             { { "event_id", "string", "Filter by event UUID (optional)" },
               { "company", "string", "Filter by company name substring (optional)" } },
             {}),
        tool("list_drafts",
             "List AI-generated follow-up email drafts. Filter by contact_id or status "
             "(draft/approved/sent/dismissed).",
             { { "contact_id", "string", "Filter by contact UUID (optional)" },
               { "status", "string", "Filter: draft, approved, sent, dismissed (optional)" } },
             {}),
        tool("list_captures", "List business card photos and OCR data for a contact.", { contactId },
             { "contact_id" }),
        tool("list_reports", "List AI-generated event reports (SavedReport). Optionally filter by event_id.",
             { { "event_id", "string", "Filter by event UUID (optional)" } }, {}),
        tool("create_note", "Create a text note on a contact.",
             { contactId,
               { "text", "string", "Note text content (required)" },
               { "type", "string", "Note type: text (default), voice, handwriting (optional)" } },
             { "contact_id", "text" }),
        tool("update_contact_status", "Update a contact's met/not-met status and optional star rating (1-5).",
             { contactId,
               { "status", "string", "New status: met or notMet (required)" },
               { "rating", "integer", "Interaction rating 1-5 (optional)" } },
             { "contact_id", "status" }),
        tool("create_opportunity", "Create a sales opportunity linked to an event.",
             { eventId,
               { "title", "string", "Opportunity title (required)" },
               { "company_name", "string", "Company name (required)" },
               { "value", "number", "Deal value (optional)" },
               { "currency", "string", "Currency code, default EUR (optional)" },
               { "stage", "string", "Pipeline stage, default Exploring (optional)" },
               { "notes", "string", "Additional notes (optional)" } },
             { "event_id", "title", "company_name" }),
        tool("update_opportunity", "Update an existing sales opportunity.",
             { { "opportunity_id", "string", "UUID of the opportunity (required)" },
               { "title", "string", "New title (optional)" },
               { "value", "number", "New deal value (optional)" },
               { "stage", "string", "New pipeline stage (optional)" },
               { "notes", "string", "New notes (optional)" },
               { "next_step", "string", "New next step (optional)" } },
             { "opportunity_id" }),
    };
}

} // namespace

// Hands every caller the same vector by reference, so no copy is made and the reference stays good
// until static objects are destroyed at exit.
const std::vector<MCPTool>& MCPToolHandlers::toolDefinitions()
{
    // Built on the first call and kept, so the copying in buildCatalogue() is paid for once. The
    // language makes a concurrent first call wait until the vector is complete, which is why no
    // lock is needed.
    static const std::vector<MCPTool> catalogue = buildCatalogue();
    return catalogue;
}

} // namespace qm
