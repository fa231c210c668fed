// The texts of the notes panel: order (newest first, stable), title, the
// main text of each note type, voice status, recording length and
// handwriting confidence.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace qm {

class ContactNote;

namespace ContactNotesRules {

enum class VoiceStatus { none, failed, listenOnIPhone };

QList<ContactNote*> sortedNotes(const QList<ContactNote*>& notes);
// "Notes (3)".
QString title(int count);
QString typeLabel(const ContactNote& note);
Symbol typeSymbol(const ContactNote& note);
QColor typeColor(const ContactNote& note);
// The note's main text by type; none when the chosen field is absent.
std::optional<QString> displayText(const ContactNote& note);
// Voice notes only; none for the other types.
VoiceStatus voiceStatus(const ContactNote& note);
// Minutes and two-digit seconds ("62:05"); a length that is not a finite
// number in range reads "0:00".
QString formatDuration(double seconds);
// Handwriting notes with a confidence only: "OCR confidence: 87%".
std::optional<QString> confidenceText(const ContactNote& note);
// "by <name>" when the author's name is present and not empty.
std::optional<QString> authorText(const ContactNote& note);

} // namespace ContactNotesRules

} // namespace qm
