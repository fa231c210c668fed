/*
 * Derives from a single note the label, symbol, colour, text and details the notes panel draws,
 * and sorts the notes. The functions keep no state and change no note; an absent optional means
 * there is nothing to draw.
 */
#include "views/contacts/ContactNotesRules.h"

#include "views/kit/BrandColor.h"
#include "model/ContactNote.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace qm {

namespace {
constexpr TextContext trContactNotesPanel{ "ContactNotesPanel" };
using T = ContactNote::NoteType;
} // namespace

QList<ContactNote*> ContactNotesRules::sortedNotes(const QList<ContactNote*>& notes)
{
    // Sorts a copy of the pointer list, so the caller's order stays. The sort is stable: notes
    // with equal times keep their incoming order, and the rows do not swap between refreshes of
    // the same list.
    QList<ContactNote*> out = notes;
    std::stable_sort(out.begin(), out.end(),
                     [](const ContactNote* a, const ContactNote* b) { return a->createdAt() > b->createdAt(); });
    return out;
}

QString ContactNotesRules::title(int count)
{
    return trContactNotesPanel(qPrintable(QStringLiteral("Notes (%1)").arg(count)));
}

QString ContactNotesRules::typeLabel(const ContactNote& n)
{
    switch (n.noteTypeValue()) {
    case T::text: return QStringLiteral("Text");
    case T::voice: return QStringLiteral("Voice");
    case T::handwriting: return QStringLiteral("Handwriting");
    }
    return {};
}

Symbol ContactNotesRules::typeSymbol(const ContactNote& n)
{
    switch (n.noteTypeValue()) {
    case T::text: return Symbol::noteText;
    case T::voice: return Symbol::waveform;
    case T::handwriting: return Symbol::pencilAndOutline;
    }
    return {};
}

QColor ContactNotesRules::typeColor(const ContactNote& n)
{
    switch (n.noteTypeValue()) {
    case T::text: return BrandColor::accent();
    case T::voice: return BrandColor::highlight();
    case T::handwriting: return BrandColor::warning();
    }
    return BrandColor::accent();
}

std::optional<QString> ContactNotesRules::displayText(const ContactNote& n)
{
    switch (n.noteTypeValue()) {
    case T::text: return n.textContent();
    // The fallback to the raw text depends on presence, not content: a processed text that is
    // present but empty is still the one returned.
    case T::voice: return n.transcriptionProcessed() ? n.transcriptionProcessed() : n.transcriptionRaw();
    case T::handwriting: return n.cleanedText() ? n.cleanedText() : n.rawOCRText();
    }
    return std::nullopt;
}

ContactNotesRules::VoiceStatus ContactNotesRules::voiceStatus(const ContactNote& n)
{
    if (n.noteTypeValue() != T::voice) return VoiceStatus::none;
    // Failure is tested first, so a failed note without any transcription reports failed, not
    // listenOnIPhone.
    if (n.transcriptionFailed()) return VoiceStatus::failed;
    if (!n.transcriptionProcessed() && !n.transcriptionRaw()) return VoiceStatus::listenOnIPhone;
    return VoiceStatus::none;
}

QString ContactNotesRules::formatDuration(double seconds)
{
    qint64 t = 0;
    // Converting NaN, infinity or a value beyond qint64 would be undefined, so those stay at 0 and
    // give "0:00". Fractions are cut: 125.9 becomes 125, then 2 minutes and 5 seconds, "2:05".
    // There is no hour part, so 3725 gives "62:05".
    if (std::isfinite(seconds) && std::fabs(seconds) < 9.2e18) t = qint64(std::trunc(seconds));
    const qint64 minutes = t / 60;
    const qint64 secs = t - minutes * 60;
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
}

std::optional<QString> ContactNotesRules::confidenceText(const ContactNote& n)
{
    if (n.noteTypeValue() != T::handwriting || !n.handwritingConfidence()) return std::nullopt;
    const float product = *n.handwritingConfidence() * 100.0f;
    qint64 percent = 0;
    // Truncated, not rounded: 0.876 gives 87. The result is not clamped, so 1.5 would read 150%.
    if (std::isfinite(product) && std::fabs(product) < 9.2e18f) percent = qint64(std::trunc(product));
    return trContactNotesPanel("OCR confidence: %1%").arg(percent);
}

std::optional<QString> ContactNotesRules::authorText(const ContactNote& n)
{
    // An empty name counts as no name, so the panel draws no chip for it.
    if (!n.createdByName() || n.createdByName()->isEmpty()) return std::nullopt;
    return trContactNotesPanel("by %1").arg(*n.createdByName());
}

} // namespace qm
