/*
 * Builds contact notes and converts their type between the enumeration and the stored raw text.
 * The constructor passes its arguments to the property setters one by one and does not compare
 * them with the note type, so matching the audio, transcript or handwriting values to the type is
 * up to the caller. Typed reads and writes of the type share one table.
 */
#include "model/ContactNote.h"

#include "model/Contact.h"
#include "model/RawEnumTable.h"

namespace qm {

QM_RECORD_DEFINE(ContactNote, QM_CONTACT_NOTE_PROPERTIES)

namespace {

// The stored spellings; a record whose text is not among them reads as a text note.
const std::pair<ContactNote::NoteType, const char*> noteTypeTable[] = {
    { ContactNote::NoteType::text, "text" },
    { ContactNote::NoteType::voice, "voice" },
    { ContactNote::NoteType::handwriting, "handwriting" },
};

} // namespace

ContactNote::ContactNote(const QUuid& id, const QUuid& syncID, Contact* contact, const QDateTime& createdAt,
                         const QDateTime& updatedAt, NoteType noteType, const std::optional<QString>& textContent,
                         const std::optional<QString>& audioFileName,
                         const std::optional<double>& audioDurationSeconds,
                         const std::optional<QString>& transcriptionRaw,
                         const std::optional<QString>& transcriptionProcessed,
                         const std::optional<QString>& transcriptionLanguage, bool transcriptionFailed,
                         const std::optional<QString>& transcriptionEngine,
                         const std::optional<float>& handwritingConfidence, bool isAICleaned,
                         const std::optional<QString>& rawOCRText, const std::optional<QString>& cleanedText,
                         const std::optional<QDateTime>& cleanedAt, const std::optional<QString>& createdByName,
                         const std::optional<QString>& createdByDeviceID)
    : ContactNote()
{
    setId(id);
    setSyncID(syncID);
    setContact(contact);
    // Both times come from the caller and neither is derived from the clock, so a note rebuilt
    // from existing data keeps its original times.
    setCreatedAt(createdAt);
    setUpdatedAt(updatedAt);
    // Goes through the typed setter because the attribute holds text: voice is stored as "voice".
    setNoteTypeValue(noteType);
    setTextContent(textContent);
    setAudioFileName(audioFileName);
    setAudioDurationSeconds(audioDurationSeconds);
    setTranscriptionRaw(transcriptionRaw);
    setTranscriptionProcessed(transcriptionProcessed);
    setTranscriptionLanguage(transcriptionLanguage);
    setTranscriptionFailed(transcriptionFailed);
    setTranscriptionEngine(transcriptionEngine);
    setHandwritingConfidence(handwritingConfidence);
    setIsAICleaned(isAICleaned);
    setRawOCRText(rawOCRText);
    setCleanedText(cleanedText);
    setCleanedAt(cleanedAt);
    // Author name and device are set only when given; otherwise the state left by the default
    // constructor stays.
    if (createdByName) setCreatedByName(createdByName);
    if (createdByDeviceID) setCreatedByDeviceID(createdByDeviceID);
}

ContactNote::NoteType ContactNote::noteTypeValue() const
{
    // The fallback applies to the result only and leaves the stored text as it is.
    return qm::fromRaw<NoteType>(noteType()).value_or(NoteType::text);
}

void ContactNote::setNoteTypeValue(NoteType v) { setNoteType(qm::toRaw(v)); }

QString toRaw(ContactNote::NoteType v) { return rawenum::toRaw(noteTypeTable, v); }

template <> std::optional<ContactNote::NoteType> fromRaw<ContactNote::NoteType>(const QString& raw)
{
    return rawenum::fromRaw(noteTypeTable, raw);
}

} // namespace qm
