/*
 * Filters, groups and words the drafts it is handed, without fetching or changing a record.
 * eventDrafts narrows a list to one event, sections splits the result by status, and listOrder
 * joins the sections again, so rows and headers come from the same grouping. The other functions
 * turn counts and flags into texts and limits.
 */
#include "views/drafts/DraftListRules.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/ShortDisplayName.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>
#include <algorithm>

namespace qm {

namespace {

constexpr TextContext trDraftList{ "DraftList" };

} // namespace

// Events are compared by id, not by pointer. Null entries are dropped here, and the functions
// below dereference their drafts unchecked, so a raw list should pass through this one first.
QList<FollowUpDraft*> DraftListRules::eventDrafts(const QList<FollowUpDraft*>& allDrafts, const Event* event)
{
    QList<FollowUpDraft*> out;
    if (!event || event->isDeleted()) return out;
    for (FollowUpDraft* d : allDrafts) {
        if (!d || d->isDeleted()) continue;
        const Contact* c = d->contact();
        if (!c || c->isDeleted() || !c->event() || c->event()->id() != event->id()) continue;
        out.append(d);
    }
    return out;
}

QList<FollowUpDraft*> DraftListRules::draftsWithStatus(const QList<FollowUpDraft*>& drafts,
                                                       FollowUpDraft::Status status)
{
    QList<FollowUpDraft*> out;
    for (FollowUpDraft* d : drafts)
        if (d->statusValue() == status) out.append(d);
    // The sort must be stable: drafts generated at 9:00, 11:00 and 9:00 come out as 11:00, then
    // the two from 9:00 in their given order.
    std::stable_sort(out.begin(), out.end(),
                     [](const FollowUpDraft* a, const FollowUpDraft* b) { return a->generatedAt() > b->generatedAt(); });
    return out;
}

QList<DraftListRules::Section> DraftListRules::sections(const QList<FollowUpDraft*>& eventDrafts)
{
    using S = FollowUpDraft::Status;
    // The order of this table is the order on screen. Colours are stored without the leading #,
    // which the caller has to add.
    const Section all[] = {
        { S::draft, trDraftList("Needs Review"), Symbol::vovavivs, QStringLiteral("D97706"), {} },
        { S::approved, trDraftList("Approved"), Symbol::checkmarkCircleFill, QStringLiteral("D4953D"), {} },
        { S::sent, trDraftList("Sent"), Symbol::paperplaneFill, QStringLiteral("2D5F3F"), {} },
        { S::dismissed, trDraftList("Dismissed"), Symbol::xmarkCircle, QStringLiteral("4B5563"), {} },
    };
    QList<Section> out;
    // Taken by value because the table is const and each entry gets its drafts filled in.
    for (Section s : all) {
        s.drafts = draftsWithStatus(eventDrafts, s.status);
        if (!s.drafts.isEmpty()) out.append(s);
    }
    return out;
}

QList<FollowUpDraft*> DraftListRules::listOrder(const QList<FollowUpDraft*>& eventDrafts)
{
    QList<FollowUpDraft*> out;
    for (const Section& s : sections(eventDrafts)) out.append(s.drafts);
    return out;
}

QString DraftListRules::sectionHeader(const QString& title, int count)
{
    return trDraftList("%1 (%2)").arg(title).arg(count);
}

// With 11 contacts this reads "Generate for 10 of 11 contacts", with 10 still "Generate for 10
// contacts". The 10 is written into the text and has to change together with batchLimit.
QString DraftListRules::batchBarText(int n)
{
    if (n > batchLimit) return trDraftList("Generate for 10 of %1 contacts").arg(n);
    return n == 1 ? trDraftList("Generate for %1 contact").arg(n) : trDraftList("Generate for %1 contacts").arg(n);
}

bool DraftListRules::batchBarEnabled(bool paired, int n, bool generating) { return paired && n > 0 && !generating; }

QString DraftListRules::batchBarToolTip(bool paired)
{
    return paired ? trDraftList("Generate AI follow-up drafts for all met contacts without existing drafts")
                  : trDraftList("Pair with iPhone to generate drafts");
}

// Keeps the first ten in the given order; a shorter list comes back whole.
QList<QUuid> DraftListRules::batchContacts(const QList<QUuid>& eligible) { return eligible.mid(0, batchLimit); }

QString DraftListRules::progressText(int completed, int total)
{
    return trDraftList("Generating drafts... %1 of %2").arg(completed).arg(total);
}

QString DraftListRules::currentlyText(const QString& contactName) { return trDraftList("Currently: %1").arg(contactName); }

QList<FollowUpDraft*> DraftListRules::exportDrafts(const QList<FollowUpDraft*>& eventDrafts)
{
    QList<FollowUpDraft*> out;
    for (FollowUpDraft* d : eventDrafts)
        if (d->statusValue() != FollowUpDraft::Status::dismissed) out.append(d);
    return out;
}

QString DraftListRules::exportRowText(int n)
{
    return n == 1 ? trDraftList("Export %1 draft as .eml").arg(n) : trDraftList("Export %1 drafts as .eml").arg(n);
}

std::optional<QString> DraftListRules::ownerText(const std::optional<QString>& ownedBy)
{
    // An owner that is set but empty counts as none, so no bare "Owner:" is produced.
    if (!ownedBy || ownedBy->isEmpty()) return std::nullopt;
    return trDraftList("Owner: %1").arg(shortDisplayName(*ownedBy));
}

} // namespace qm
