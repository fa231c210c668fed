// Notes, voice transcripts and captures: list_notes, list_captures,
// get_voice_transcript.
#include "mcp/MCPToolHandlers.h"

#include "mcp/MCPToolConventions.h"
#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "platform/UuidText.h"

#include <algorithm>

namespace qm {

using namespace detail;

// The type decides which text is read and under which key: text and handwriting notes answer with
// "content", voice notes with "transcript" and "language". A new note type needs its own case
// here, or its row carries no text.
MCPToolHandlers::Row MCPToolHandlers::noteRow(ContactNote* note) const
{
    const ContactNote::NoteType type = note->noteTypeValue();
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(note->id())) },
        { QStringLiteral("type"), JSONValue(toRaw(type)) },
        { QStringLiteral("created_at"), JSONValue(iso8601(note->createdAt())) },
        { QStringLiteral("updated_at"), JSONValue(iso8601(note->updatedAt())) },
    };
    switch (type) {
    case ContactNote::NoteType::text: putNonEmpty(row, QStringLiteral("content"), note->textContent()); break;
    case ContactNote::NoteType::voice: {
        // The processed transcript is preferred whenever it is set, even if empty; the raw one
        // stands in only when there is none.
        const auto processed = note->transcriptionProcessed();
        putNonEmpty(row, QStringLiteral("transcript"), processed ? processed : note->transcriptionRaw());
        putNonEmpty(row, QStringLiteral("language"), note->transcriptionLanguage());
        break;
    }
    case ContactNote::NoteType::handwriting: {
        // The same preference as for voice: the cleaned text if set, else the raw OCR text.
        const auto cleaned = note->cleanedText();
        putNonEmpty(row, QStringLiteral("content"), cleaned ? cleaned : note->rawOCRText());
        break;
    }
    }
    putNonEmpty(row, QStringLiteral("created_by"), note->createdByName());
    return row;
}

// Gives the image's file name, not its data. The contact fields appear only when the capture has a
// contact.
MCPToolHandlers::Row MCPToolHandlers::captureRow(CaptureMedia* capture) const
{
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(capture->id())) },
        { QStringLiteral("capture_type"), JSONValue(toRaw(capture->captureTypeValue())) },
        { QStringLiteral("captured_at"), JSONValue(iso8601(capture->capturedAt())) },
        { QStringLiteral("image_file_name"), JSONValue(capture->imageFileName()) },
    };
    putNonEmpty(row, QStringLiteral("caption"), capture->caption());
    putNonEmpty(row, QStringLiteral("ocr_extracted_text"), capture->ocrExtractedText());
    if (Contact* c = capture->contact()) {
        row.emplace(QStringLiteral("contact_id"), JSONValue(uuidText(c->id())));
        row.emplace(QStringLiteral("contact_name"), JSONValue(c->fullName()));
    }
    return row;
}

// Reads the notes through the contact instead of querying for them, so an unknown contact is
// answered as a failure, while a known one without notes gives an empty list with count 0.
MCPToolOutput MCPToolHandlers::listNotes(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("contact_id");
    if (!id) return missing("contact_id");
    Contact* contact = fetchById<Contact>(*id);
    if (!contact) return failure(QStringLiteral("Contact not found"));
    // A list of its own: sorting it leaves the order of the contact's list untouched.
    QList<ContactNote*> notes = contact->notes();
    // Newest first; the stable sort keeps notes of the same time in the order the contact gave
    // them. The comparison must stay strict, as >= would break what the sort requires.
    std::stable_sort(notes.begin(), notes.end(),
                     [](ContactNote* a, ContactNote* b) { return a->createdAt() > b->createdAt(); });
    std::vector<Row> rows;
    rows.reserve(notes.size());
    for (ContactNote* n : notes) rows.push_back(noteRow(n));
    const qint64 n = qint64(rows.size());
    return rowsOutput(std::move(rows), n);
}

// Follows the same path as listNotes(), but sorts by the time of capture instead of creation.
MCPToolOutput MCPToolHandlers::listCaptures(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("contact_id");
    if (!id) return missing("contact_id");
    Contact* contact = fetchById<Contact>(*id);
    if (!contact) return failure(QStringLiteral("Contact not found"));
    QList<CaptureMedia*> captures = contact->captures();
    // Captures of the same moment keep the contact's order, so repeated calls on an unchanged list
    // agree.
    std::stable_sort(captures.begin(), captures.end(),
                     [](CaptureMedia* a, CaptureMedia* b) { return a->capturedAt() > b->capturedAt(); });
    std::vector<Row> rows;
    rows.reserve(captures.size());
    for (CaptureMedia* c : captures) rows.push_back(captureRow(c));
    const qint64 n = qint64(rows.size());
    return rowsOutput(std::move(rows), n);
}

// Accepts the note's own id, not the contact's, and refuses notes of other types. Unlike
// noteRow(), which picks one text for "transcript", it gives the processed and the cleaned text
// under separate keys.
MCPToolOutput MCPToolHandlers::getVoiceTranscript(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("note_id");
    if (!id) return missing("note_id");
    ContactNote* note = fetchById<ContactNote>(*id);
    if (!note) return failure(QStringLiteral("Note not found"));
    // Must come before the row is built, since "type" is written below as the fixed text "voice".
    if (note->noteTypeValue() != ContactNote::NoteType::voice) return failure(QStringLiteral("Note is not a voice note"));
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(note->id())) },
        { QStringLiteral("type"), JSONValue("voice") },
        { QStringLiteral("created_at"), JSONValue(iso8601(note->createdAt())) },
    };
    putNonEmpty(row, QStringLiteral("transcription_processed"), note->transcriptionProcessed());
    // The cleaned text is given only when the note is marked as cleaned by AI; a text present
    // without that mark is not shown.
    if (note->isAICleaned()) putIfSet(row, QStringLiteral("transcription_cleaned"), note->cleanedText());
    putNonEmpty(row, QStringLiteral("language"), note->transcriptionLanguage());
    // A note without a contact is still answered, just without the two contact fields.
    if (Contact* c = note->contact()) {
        row.emplace(QStringLiteral("contact_id"), JSONValue(uuidText(c->id())));
        row.emplace(QStringLiteral("contact_name"), JSONValue(c->fullName()));
    }
    return output(JSONValue(std::move(row)), 1);
}

} // namespace qm
