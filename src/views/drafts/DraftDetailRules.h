// What the draft detail view derives from a draft and its contact: the
// rows of the "Generated from" card (rating, priority, notes, matched
// opportunities) with the excerpt of the newest note, the owner label, the
// status badge colour and the state of the Regenerate button.
#pragma once

#include "views/kit/SymbolTable.h"

#include "model/FollowUpDraft.h"
#include "model/RecordTypes.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace qm {

struct DraftDetailRules {
    static constexpr int excerptLength = 140;

    struct ContextRow {
        Symbol symbol = Symbol::None;
        QString text;
    };
    struct Owner {
        Symbol symbol = Symbol::None;
        QString text;
        bool assigned = false;
    };
    enum class Regenerate { idle, busy, disabled };

    // The event's opportunities whose company, trimmed and lower-cased,
    // equals the contact's; none for an empty company.
    static QList<Opportunity*> matchedOpportunities(const Contact* contact);
    static std::optional<QString> noteText(const ContactNote* note);
    // The contact's newest note (stable: of equal times the first stored).
    static const ContactNote* latestNote(const Contact* contact);
    // "“…”" of the first 140 user-perceived characters, "…" added when cut.
    static QString excerpt(const QString& text);
    static bool hasGenerationContext(const Contact* contact);
    static QList<ContextRow> contextRows(const Contact* contact);
    // The quoted excerpt of the newest note, when its text is not empty.
    static std::optional<QString> contextExcerpt(const Contact* contact);

    static std::optional<Owner> owner(const Contact* contact);
    static QString statusColorHex(FollowUpDraft::Status status);
    static Regenerate regenerateState(const FollowUpDraft* draft, const std::optional<QUuid>& generatingFor,
                                      bool batchRunning);
};

} // namespace qm
