/*
 * Collects what the detail of one company shows into a plain value, so that the caller can read
 * everything before it changes a widget. The members are found and sorted first, because the
 * drafts, counts, owners, next action and facts are all worked out from that list. The remaining
 * functions turn counts and an opportunity into display text.
 */
#include "views/companies/CompanyDetailData.h"

#include "views/kit/CompanyKey.h"
#include "views/kit/LinkTarget.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "views/kit/LocaleCount.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>
#include <algorithm>

namespace qm {

namespace {

constexpr TextContext trCompanyDetail{ "CompanyDetail" };

// Narrower than isMetByAnyone(): a meeting held by a team mate does not count here, neither for
// the badge count nor for the next action.
bool isMet(const Contact* c) { return c->statusValue() == Contact::MeetingStatus::met; }

std::optional<CompanyLink> linkOf(const std::optional<QString>& stored)
{
    // An absent and an empty text both mean no link at all. Any other text is kept even if no URL
    // can be made from it.
    if (!stored || stored->isEmpty()) return std::nullopt;
    return CompanyLink{ *stored, LinkTarget::web(*stored) };
}

void addFact(QList<CompanyFact>& facts, const char* label, const std::optional<QString>& value)
{
    if (value && !value->isEmpty()) facts.append({ QString::fromLatin1(label), *value });
}

} // namespace

CompanyDetailData CompanyDetailData::make(const Event* event, const QString& companyName,
                                          const QList<FollowUpDraft*>& allDrafts)
{
    CompanyDetailData d;
    // The default value goes back: empty lists, zero counts and no next action.
    if (!event || event->isDeleted()) return d;
    const QString key = companyKeyOf(companyName);
    for (Contact* c : event->contacts())
        if (companyKeyOf(c->company()) == key) d.contacts.append(c);
    // Members with equal names keep the event's order. The order matters beyond display: the first
    // member supplies the facts, links and summary, and the searches for a next action take the
    // first match.
    std::stable_sort(d.contacts.begin(), d.contacts.end(),
                     [](const Contact* a, const Contact* b) { return scalarLess(a->fullName(), b->fullName()); });
    for (Opportunity* o : event->opportunities())
        if (companyKeyOf(o->companyName()) == key) d.opportunities.append(o);

    QSet<const Contact*> members(d.contacts.begin(), d.contacts.end());
    QSet<const Contact*> withDraft;
    for (FollowUpDraft* draft : allDrafts) {
        Contact* c = draft->contact();
        // Drafts without a contact are dropped here, which is why the next action below can use
        // draft->contact() unchecked.
        if (!c || !members.contains(c)) continue;
        d.drafts.append(draft);
        // Recorded whatever the draft's status, so a member who already has one is not proposed
        // for another.
        withDraft.insert(c);
        const FollowUpDraft::Status s = draft->statusValue();
        if (s == FollowUpDraft::Status::draft || s == FollowUpDraft::Status::approved) ++d.openDraftCount;
    }
    for (const Contact* c : d.contacts) {
        if (c->isTarget()) ++d.targetCount;
        if (isMet(c)) ++d.metCount;
    }
    d.owners = ownerSummary(d.contacts);

    // Review a waiting draft, else write one for a met member, else prepare
    // for a target not yet met.
    for (FollowUpDraft* draft : d.drafts)
        if (draft->statusValue() == FollowUpDraft::Status::draft) {
            // Takes the first waiting draft in the order of allDrafts, not in the order of member
            // names.
            d.nextAction = CompanyNextAction{ trCompanyDetail("Review %1\u2019s follow-up draft").arg(draft->contact()->fullName()),
                                       draft->contact() };
            break;
        }
    // An approved draft does not satisfy the search above, yet it still excludes its contact here.
    // With A met and holding an approved draft, and B met without one, B is proposed.
    if (!d.nextAction)
        for (Contact* c : d.contacts)
            if (isMet(c) && !withDraft.contains(c)) {
                d.nextAction = CompanyNextAction{ trCompanyDetail("Generate a follow-up draft for %1").arg(c->fullName()), c };
                break;
            }
    // Reached when no draft waits for review and each met member already has a draft.
    if (!d.nextAction)
        for (Contact* c : d.contacts)
            if (c->isTarget() && !isMet(c)) {
                d.nextAction = CompanyNextAction{ trCompanyDetail("Prepare for meeting with %1").arg(c->fullName()), c };
                break;
            }

    if (!d.contacts.isEmpty()) {
        // The first member by name, not the first in the event. If one of its fields is empty, the
        // fact is left out and no other member is asked.
        const Contact* first = d.contacts.first();
        addFact(d.facts, "Industry", industryOf(first));
        addFact(d.facts, "Size", first->companySize());
        addFact(d.facts, "Employees", first->companyEmployeeCount());
        addFact(d.facts, "HQ", first->companyHQ());
        addFact(d.facts, "Founded", first->companyFounded());
        addFact(d.facts, "Type", first->companyType());
        d.website = linkOf(first->companyWebsite());
        d.linkedIn = linkOf(first->companyLinkedInURL());
        d.summary = first->companySummary().value_or(QString());
    }
    return d;
}

QString CompanyDetailData::contactBadge(qsizetype n)
{
    // Only exactly 1 takes the singular, so 0 reads "0 contacts".
    return n == 1 ? trCompanyDetail("%1 contact").arg(localeCount(n)) : trCompanyDetail("%1 contacts").arg(localeCount(n));
}

QString CompanyDetailData::metBadge(int n) { return trCompanyDetail("%1 met").arg(localeCount(n)); }

QString CompanyDetailData::draftBadge(int n)
{
    return n == 1 ? trCompanyDetail("%1 draft").arg(localeCount(n)) : trCompanyDetail("%1 drafts").arg(localeCount(n));
}

QString CompanyDetailData::unownedLine(int n)
{
    return n == 1 ? trCompanyDetail("%1 contact unowned").arg(localeCount(n)) : trCompanyDetail("%1 contacts unowned").arg(localeCount(n));
}

QString CompanyDetailData::contactsTitle(qsizetype n)
{
    // Built first and then looked up whole.
    return QCoreApplication::translate("CompanyDetail",
                                       qPrintable(QStringLiteral("Contacts (%1)").arg(qint64(n))));
}

QString CompanyDetailData::opportunityLine(const Opportunity* o)
{
    const std::optional<OpportunityConfidence> c = o->confidenceValue();
    const QString label = c ? toRaw(*c) : QStringLiteral("Unknown");
    // Both values go into one arg() call, so a "%2" inside the stage text is not taken for a
    // placeholder.
    return trCompanyDetail("%1 \u00B7 %2").arg(o->stage(), label);
}

} // namespace qm
