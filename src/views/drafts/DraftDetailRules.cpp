/*
 * Turns a contact's stored records into the texts and symbols that the detail of a draft shows,
 * keeping nothing between calls. latestNote and matchedOpportunities do the searching;
 * hasGenerationContext, contextRows and contextExcerpt build on them, so the card's visibility,
 * its lines and its quotation rest on the same choice of note and opportunities. Regenerate's
 * state is worked out from the values handed in, not from the sync service itself.
 */
#include "views/drafts/DraftDetailRules.h"

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "model/ShortDisplayName.h"
#include "services/UnicodeText.h"
#include "views/drafts/ReportViewerRules.h"
#include "views/kit/CompanyKey.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>
#include <algorithm>

namespace qm {

namespace {

constexpr TextContext trDraftDetail{ "DraftDetail" };

} // namespace

QList<Opportunity*> DraftDetailRules::matchedOpportunities(const Contact* contact)
{
    // Both names go through companyKeyOf before they are compared. The empty key returns early
    // because it would otherwise equal the key of every opportunity that names no company.
    QList<Opportunity*> out;
    if (!contact || !contact->event()) return out;
    const QString key = companyKeyOf(contact->company());
    if (key.isEmpty()) return out;
    for (Opportunity* o : contact->event()->opportunities())
        if (o && !o->isDeleted() && companyKeyOf(o->companyName()) == key) out.append(o);
    return out;
}

std::optional<QString> DraftDetailRules::noteText(const ContactNote* note)
{
    // For voice and handwriting the revised text is preferred, and the raw one is the fallback
    // while no revised text is set.
    switch (note->noteTypeValue()) {
    case ContactNote::NoteType::text: return note->textContent();
    case ContactNote::NoteType::voice:
        return note->transcriptionProcessed() ? note->transcriptionProcessed() : note->transcriptionRaw();
    case ContactNote::NoteType::handwriting: return note->cleanedText() ? note->cleanedText() : note->rawOCRText();
    }
    return std::nullopt;
}

const ContactNote* DraftDetailRules::latestNote(const Contact* contact)
{
    // The contact must not be null here, so callers test it first. Deleted notes are passed over,
    // and a contact with no other notes gives null.
    const ContactNote* latest = nullptr;
    for (const ContactNote* n : contact->notes())
        if (n && !n->isDeleted() && (!latest || n->createdAt() > latest->createdAt())) latest = n;
    return latest;
}

QString DraftDetailRules::excerpt(const QString& text)
{
    const QString head = UnicodeText::leadingGraphemes(text, excerptLength);
    // The cut is found by comparing lengths: 150 plain letters give a head of 140, and 140 < 150
    // adds the ellipsis, while a text of exactly 140 is quoted whole.
    const bool cut = head.size() < text.size();
    return QStringLiteral("\u201C") + head + (cut ? QStringLiteral("\u2026") : QString()) + QStringLiteral("\u201D");
}

bool DraftDetailRules::hasGenerationContext(const Contact* contact)
{
    // These four conditions are the ones contextRows makes rows from, so true means at least one
    // row. Change both together, or the card can appear empty.
    if (!contact) return false;
    const auto priority = contact->aiFollowUpPriority();
    return latestNote(contact) || contact->interactionRating() || (priority && !priority->isEmpty())
        || !matchedOpportunities(contact).isEmpty();
}

QList<DraftDetailRules::ContextRow> DraftDetailRules::contextRows(const Contact* contact)
{
    QList<ContextRow> rows;
    if (!contact) return rows;
    if (const auto rating = contact->interactionRating())
        rows.append({ Symbol::starFill, trDraftDetail("%1-star meeting").arg(*rating) });
    if (const auto priority = contact->aiFollowUpPriority(); priority && !priority->isEmpty())
        rows.append({ Symbol::flagFill,
                      trDraftDetail("%1-priority follow-up plan").arg(ReportViewerRules::capitalizedWords(*priority)) });
    // However many notes there are, they make one row, whereas each matched opportunity makes its
    // own.
    if (latestNote(contact)) rows.append({ Symbol::noteText, trDraftDetail("Latest meeting notes") });
    for (const Opportunity* o : matchedOpportunities(contact))
        rows.append({ Symbol::target, trDraftDetail("Opportunity: %1").arg(o->title()) });
    return rows;
}

std::optional<QString> DraftDetailRules::contextExcerpt(const Contact* contact)
{
    const ContactNote* latest = contact ? latestNote(contact) : nullptr;
    if (!latest) return std::nullopt;
    const auto text = noteText(latest);
    if (!text || text->isEmpty()) return std::nullopt;
    return excerpt(*text);
}

std::optional<DraftDetailRules::Owner> DraftDetailRules::owner(const Contact* contact)
{
    // No contact or no event gives no label at all, which differs from an event's contact without
    // an owner: that one is labelled "No owner".
    if (!contact || !contact->event()) return std::nullopt;
    const auto owned = contact->ownedBy();
    if (owned && !owned->isEmpty())
        return Owner{ Symbol::personBadgeKeyFill, trDraftDetail("Owner: %1").arg(shortDisplayName(*owned)), true };
    return Owner{ Symbol::personBadgeKey, trDraftDetail("No owner"), false };
}

QString DraftDetailRules::statusColorHex(FollowUpDraft::Status status)
{
    switch (status) {
    case FollowUpDraft::Status::draft: return QStringLiteral("D97706");
    case FollowUpDraft::Status::approved: return QStringLiteral("D4953D");
    case FollowUpDraft::Status::sent: return QStringLiteral("2D5F3F");
    case FollowUpDraft::Status::dismissed: return QStringLiteral("4B5563");
    }
    return {};
}

DraftDetailRules::Regenerate DraftDetailRules::regenerateState(const FollowUpDraft* draft,
                                                               const std::optional<QUuid>& generatingFor,
                                                               bool batchRunning)
{
    // A single generation outranks the batch flag. If contact A is being written, drafts of A are
    // busy and those of contact B are disabled; with nothing generating, a running batch disables
    // them all.
    if (generatingFor) {
        const Contact* c = draft ? draft->contact() : nullptr;
        return c && c->id() == *generatingFor ? Regenerate::busy : Regenerate::disabled;
    }
    return batchRunning ? Regenerate::disabled : Regenerate::idle;
}

} // namespace qm
