// What the draft list of an event derives from the store and the sync
// service: the event's drafts, grouped into the four status sections newest
// first, the texts and limits of the batch bar and the progress banner, and
// the drafts the export row writes.
#pragma once

#include "views/kit/SymbolTable.h"

#include "model/FollowUpDraft.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace qm {

class Event;

struct DraftListRules {
    static constexpr int batchLimit = 10;

    struct Section {
        FollowUpDraft::Status status;
        QString title;
        Symbol icon = Symbol::None;
        QString colorHex;
        QList<FollowUpDraft*> drafts;
    };

    // The drafts of the event, in the order given: those with a contact that
    // is not deleted and belongs to the event; none for a deleted event.
    static QList<FollowUpDraft*> eventDrafts(const QList<FollowUpDraft*>& allDrafts, const Event* event);
    // The drafts of one status (an unknown status text counts as draft),
    // newest first; equal times keep their order.
    static QList<FollowUpDraft*> draftsWithStatus(const QList<FollowUpDraft*>& drafts, FollowUpDraft::Status status);
    // The sections that have drafts, in the fixed order draft, approved, sent, dismissed.
    static QList<Section> sections(const QList<FollowUpDraft*>& eventDrafts);
    // The drafts in the order the list shows them, section after section.
    static QList<FollowUpDraft*> listOrder(const QList<FollowUpDraft*>& eventDrafts);
    static QString sectionHeader(const QString& title, int count);

    // The batch bar, for n contacts needing a draft.
    static QString batchBarText(int n);
    static bool batchBarEnabled(bool paired, int n, bool generating);
    static QString batchBarToolTip(bool paired);
    static QList<QUuid> batchContacts(const QList<QUuid>& eligible);

    // The progress banner.
    static QString progressText(int completed, int total);
    static QString currentlyText(const QString& contactName);

    // The export row: every draft of the event that is not dismissed, in the given order.
    static QList<FollowUpDraft*> exportDrafts(const QList<FollowUpDraft*>& eventDrafts);
    static QString exportRowText(int n);

    // "Owner: Jane D." for a set owner, else none.
    static std::optional<QString> ownerText(const std::optional<QString>& ownedBy);
};

} // namespace qm
