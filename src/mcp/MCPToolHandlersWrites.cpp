// The write tools: create_note, update_contact_status, create_opportunity,
// update_opportunity.
#include "mcp/MCPToolHandlers.h"

#include "mcp/MCPToolConventions.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/UuidText.h"
#include "platform/store/StoredChange.h"

namespace qm {

using namespace detail;

// Every check runs before anything changes. Each write is a change of its
// own (see storeChangeNow()): what the context held before is saved first,
// and a write whose save fails is taken back whole, so a failed call leaves
// no trace that a later save could store and a retry creates no duplicate.
// What a write reads of the records it changes is read inside its change,
// so that a read that fails there refuses the write whole. A save that
// commits is answered as saved (savedOutput()), whatever read of the store
// failed after it. A write not stored says "Failed to save <record>: ",
// then why and that nothing was saved, in the words every refused change uses.

MCPToolOutput MCPToolHandlers::createNote(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    const auto contactId = args.uuid("contact_id");
    if (!contactId) return missing("contact_id");
    const auto text = args.text("text");
    if (!text || text->isEmpty()) return missing("text");
    Contact* contact = fetchById<Contact>(*contactId);
    if (!contact) return failure(QStringLiteral("Contact not found"));

    ContactNote::NoteType type = ContactNote::NoteType::text;
    if (auto t = args.text("type"))
        if (auto parsed = fromRaw<ContactNote::NoteType>(*t)) type = *parsed;

    // Signed with the display name (when set) and this Mac's device.
    const QString author = AppSettings::shared().displayName();
    const QString device = deviceIdentifier();
    QUuid noteId;
    const ChangeOutcome saved = storeChangeNow(*context(), [&](QString*) {
        // Made with the contact's other changes saved: a note made with a
        // stored contact joins its context at once.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto* note = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), contact, now, now, type, *text);
        if (!author.isEmpty()) note->setCreatedByName(author);
        note->setCreatedByDeviceID(device);
        noteId = note->id();
        context()->insert(note);
        return true;
    });
    if (!saved.stored()) return failure(QStringLiteral("Failed to save note: ") + saved.error);
    return savedOutput(Row{ { QStringLiteral("success"), JSONValue(true) },
                            { QStringLiteral("noteId"), JSONValue(uuidText(noteId)) } });
}

MCPToolOutput MCPToolHandlers::updateContactStatus(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    const auto contactId = args.uuid("contact_id");
    if (!contactId) return missing("contact_id");
    const auto statusText = args.text("status");
    if (!statusText) return missing("status");
    const auto status = fromRaw<Contact::MeetingStatus>(*statusText);
    if (!status) return failure(QStringLiteral("Invalid status. Use: met, notMet, declined, noShow"));
    Contact* contact = fetchById<Contact>(*contactId);
    if (!contact) return failure(QStringLiteral("Contact not found"));
    const auto rating = args.integer("rating");
    if (rating && (*rating < 1 || *rating > 5)) return failure(QStringLiteral("rating must be between 1 and 5"));

    // What the contact holds (its stored meeting time, the rating the answer
    // gives) is read inside the change: a read that fails there refuses the
    // change whole, where outside it would be taken for none and replaced.
    std::optional<int> storedRating;
    const ChangeOutcome saved = storeChangeNow(*context(), [&](QString*) {
        contact->setStatusValue(*status);
        if (*status == Contact::MeetingStatus::met && !contact->metAt())
            contact->setMetAt(QDateTime::currentDateTimeUtc());
        if (rating) contact->setInteractionRating(int(*rating));
        storedRating = contact->interactionRating();
        return true;
    });
    if (!saved.stored()) return failure(QStringLiteral("Failed to save contact: ") + saved.error);
    Row row{ { QStringLiteral("success"), JSONValue(true) }, { QStringLiteral("status"), JSONValue(toRaw(*status)) } };
    if (storedRating) row.emplace(QStringLiteral("rating"), JSONValue(qint64(*storedRating)));
    return savedOutput(std::move(row));
}

MCPToolOutput MCPToolHandlers::createOpportunity(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    const auto eventId = args.uuid("event_id");
    if (!eventId) return missing("event_id");
    const auto title = args.text("title");
    if (!title || title->isEmpty()) return missing("title");
    const auto companyName = args.text("company_name");
    if (!companyName || companyName->isEmpty()) return missing("company_name");
    Event* event = fetchById<Event>(*eventId);
    if (!event) return failure(QStringLiteral("Event not found"));

    std::optional<QUuid> opportunityId;
    const ChangeOutcome saved = storeChangeNow(*context(), [&](QString*) {
        // Made with the event's other changes saved: the new opportunity
        // joins the event's list only now.
        auto* opportunity = new Opportunity(*title, *companyName, event);
        opportunity->setCurrency(args.text("currency").value_or(QStringLiteral("EUR")));
        opportunity->setStage(args.text("stage").value_or(QStringLiteral("Exploring")));
        opportunity->setValue(args.number("value"));
        opportunity->setNotes(args.text("notes"));
        opportunityId = opportunity->id();
        context()->insert(opportunity);
        return true;
    });
    if (!saved.stored()) return failure(QStringLiteral("Failed to save opportunity: ") + saved.error);
    return savedOutput(Row{ { QStringLiteral("success"), JSONValue(true) },
                            { QStringLiteral("opportunityId"), JSONValue(uuidText(*opportunityId)) } });
}

MCPToolOutput MCPToolHandlers::updateOpportunity(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    const auto id = args.uuid("opportunity_id");
    if (!id) return missing("opportunity_id");
    Opportunity* o = fetchById<Opportunity>(*id);
    if (!o) return failure(QStringLiteral("Opportunity not found"));

    const ChangeOutcome saved = storeChangeNow(*context(), [&](QString*) {
        if (auto t = args.text("title")) o->setTitle(*t);
        if (auto v = args.number("value")) o->setValue(*v);
        if (auto s = args.text("stage")) o->setStage(*s);
        if (auto n = args.text("notes")) o->setNotes(*n);
        if (auto s = args.text("next_step")) o->setNextStep(*s);
        o->setUpdatedAt(QDateTime::currentDateTimeUtc());
        return true;
    });
    if (!saved.stored()) return failure(QStringLiteral("Failed to save opportunity: ") + saved.error);
    return savedOutput(Row{ { QStringLiteral("success"), JSONValue(true) } });
}

} // namespace qm
