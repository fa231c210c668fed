// One note on a contact: typed text, a voice recording with its transcript,
// or handwriting with the text recognised from it, with its author.
#pragma once

#include "model/RawEnum.h"
#include "model/RecordTypes.h"
#include "platform/store/RecordMacros.h"

#define QM_CONTACT_NOTE_PROPERTIES(A, R)                                                              \
    A(Uuid, id, Id, QM_NONE, qm::Unique)                                                              \
    A(Uuid, syncID, SyncID, QM_NONE, 0)                                                               \
    R(ToOne, contact, Contact, Contact, notes, Nullify, qm::ExplicitRule | qm::InverseDeclared)       \
    A(Date, createdAt, CreatedAt, QM_NONE, 0)                                                         \
    A(Date, updatedAt, UpdatedAt, QM_NONE, 0)                                                         \
    A(Text, noteType, NoteType, QM_NONE, 0)                                                           \
    A(OptText, textContent, TextContent, QM_NONE, 0)                                                  \
    A(OptText, audioFileName, AudioFileName, QM_NONE, 0)                                              \
    A(OptDouble, audioDurationSeconds, AudioDurationSeconds, QM_NONE, 0)                              \
    A(OptText, transcriptionRaw, TranscriptionRaw, QM_NONE, 0)                                        \
    A(OptText, transcriptionProcessed, TranscriptionProcessed, QM_NONE, 0)                            \
    A(OptText, transcriptionLanguage, TranscriptionLanguage, QM_NONE, 0)                              \
    A(Bool, transcriptionFailed, TranscriptionFailed, QM_NONE, 0)                                     \
    A(OptText, transcriptionEngine, TranscriptionEngine, QM_NONE, 0)                                  \
    A(OptFloat, handwritingConfidence, HandwritingConfidence, QM_NONE, 0)                             \
    A(Bool, isAICleaned, IsAICleaned, QM_VAL(false), 0)                                               \
    A(OptText, rawOCRText, RawOCRText, QM_NONE, 0)                                                    \
    A(OptText, cleanedText, CleanedText, QM_NONE, 0)                                                  \
    A(OptDate, cleanedAt, CleanedAt, QM_NONE, 0)                                                      \
    A(OptText, createdByName, CreatedByName, QM_NONE, 0)                                              \
    A(OptText, createdByDeviceID, CreatedByDeviceID, QM_NONE, 0)

namespace qm {

class ContactNote : public qm::Record {
    QM_RECORD(ContactNote, QM_CONTACT_NOTE_PROPERTIES)

    // The kind of note; kept in `noteType` as its raw text.
    enum class NoteType { text, voice, handwriting };

    // A new, unattached note. The author's name and device are kept as given:
    // whoever makes a note on this Mac passes the display-name setting and
    // this Mac's device identifier itself.
    ContactNote(const QUuid& id, const QUuid& syncID, Contact* contact, const QDateTime& createdAt,
                const QDateTime& updatedAt, NoteType noteType,
                const std::optional<QString>& textContent = std::nullopt,
                const std::optional<QString>& audioFileName = std::nullopt,
                const std::optional<double>& audioDurationSeconds = std::nullopt,
                const std::optional<QString>& transcriptionRaw = std::nullopt,
                const std::optional<QString>& transcriptionProcessed = std::nullopt,
                const std::optional<QString>& transcriptionLanguage = std::nullopt,
                bool transcriptionFailed = false,
                const std::optional<QString>& transcriptionEngine = std::nullopt,
                const std::optional<float>& handwritingConfidence = std::nullopt,
                bool isAICleaned = false,
                const std::optional<QString>& rawOCRText = std::nullopt,
                const std::optional<QString>& cleanedText = std::nullopt,
                const std::optional<QDateTime>& cleanedAt = std::nullopt,
                const std::optional<QString>& createdByName = std::nullopt,
                const std::optional<QString>& createdByDeviceID = std::nullopt);

    // `noteType` as its enumeration; a stored text that names no case reads as text.
    NoteType noteTypeValue() const;
    void setNoteTypeValue(NoteType type);
};

QString toRaw(ContactNote::NoteType v);
template <> std::optional<ContactNote::NoteType> fromRaw<ContactNote::NoteType>(const QString& raw);

} // namespace qm
