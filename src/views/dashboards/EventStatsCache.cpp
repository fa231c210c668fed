/*
 * Keeps one Part for each contact of an event and the running sums of those parts, so that a
 * refresh need not read every contact. Change notices from the context only collect keys in
 * changed_ or set stale_; the counting waits for fill(). There countAll() rebuilds everything in
 * SQL when stale_ is set, and otherwise countAgain() replaces the parts of the named contacts.
 * Both rely on one invariant: sums_ equals the sum of the parts in parts_. Callers ask holds()
 * before fill(), which uses the context without testing it.
 */
#include "views/dashboards/EventStatsCache.h"

#include "views/dashboards/EventStats.h"
#include "model/Contact.h"
#include "model/EnrichmentConflict.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreQuery.h"

#include <algorithm>
#include <limits>

namespace qm {

namespace {

// The lowest possible value, so that contacts without a date fall to the end of a newest-first
// order with no special case. It equals the default of Part::activity.
constexpr qint64 undated = std::numeric_limits<qint64>::min();
// More changed contacts than this are counted with the rest, afresh.
constexpr qsizetype countAgainLimit = 2000;

// What sets each flag of a contact, as SQL and the evaluation of unsaved
// records both test it. A data issue is also a conflict text that decodes
// to at least one conflict.
struct Terms {
    Predicate<Contact> met = Contact::statusKey == QStringLiteral("met");
    // The exact opposite of the e-mail condition inside crmReady, so no contact can carry both
    // flags.
    Predicate<Contact> missingEmail = Contact::emailKey.isNil() || Contact::emailKey == QString();
    Predicate<Contact> target = Contact::isTargetKey == true;
    Predicate<Contact> tierA = Contact::tierKey.in({ QStringLiteral("A"), QStringLiteral("a") });
    Predicate<Contact> crmReady = Contact::tierKey.in({ QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("B"),
                                                         QStringLiteral("b") })
        && !Contact::emailKey.isNil() && Contact::emailKey != QString()
        && Contact::enrichmentStatusKey == QStringLiteral("complete");
    // Has no flag of its own: it sets DataIssue, as a decodable conflict does.
    Predicate<Contact> partial = Contact::enrichmentStatusKey == QStringLiteral("partial");
    Predicate<Contact> unownedMet =
        (Contact::statusKey == QStringLiteral("met") || !Contact::alsoMetByKey.isEmpty()) && Contact::ownedByKey.isNil();

    // Built once, on the first call, and used by countAll() and partOf() alike. A contact
    // therefore gets the same flags whether it is counted in SQL or in memory.
    static const Terms& shared()
    {
        static const Terms terms;
        return terms;
    }
};

bool conflictsIn(const QString& json)
{
    return !EnrichmentConflict::decodeList(json).value_or(QList<EnrichmentConflict>()).isEmpty();
}

qint64 millisecondsOf(const std::optional<QDateTime>& date)
{
    return date ? date->toMSecsSinceEpoch() : undated;
}

} // namespace

// A sign of 1 puts a part in and -1 takes it out. A part has to be taken out with the very values
// it was put in with, or the sums drift. A met tier A contact with 2 approved drafts and no other
// flag moves contacts, met and tierA by 1 and approvedDrafts by 2, and leaves tierANotMet alone.
void EventStatsCache::Sums::add(const Part& p, int sign)
{
    contacts += sign;
    if (p.flags & Met) met += sign;
    if (p.flags & MissingEmail) missingEmail += sign;
    if (p.flags & Target) targets += sign;
    if (p.flags & TierA) tierA += sign;
    if ((p.flags & TierA) && !(p.flags & Met)) tierANotMet += sign;
    if (p.flags & CRMReady) crmReady += sign;
    if (p.flags & DataIssue) dataIssues += sign;
    if (p.flags & UnownedMet) unownedMet += sign;
    approvedDrafts += sign * qint64(p.approvedDrafts);
}

EventStatsCache::EventStatsCache(Event* event)
    : context_(event ? event->modelContext() : nullptr), event_(event), eventKey_(event ? event->persistentID() : 0)
{
    // Without a context there is nothing to listen to, and holds() answers false from then on.
    if (!context_) return;
    const EntityDescription* contact = &Contact::entity();
    const EntityDescription* draft = &FollowUpDraft::entity();
    const EntityDescription* eventType = &Event::entity();
    // Record types are told apart by the address of their entity description; records of other
    // types are ignored.
    const auto noted = [=, this](Record* r) {
        const EntityDescription* type = &r->entityDescription();
        if (type == contact) noteContact(r);
        else if (type == draft) noteDraft(r);
    };
    connections_.push_back(QObject::connect(context_, &ModelContext::recordInserted, noted));
    connections_.push_back(QObject::connect(context_, &ModelContext::recordRemoved, [=, this](Record* r) {
        // The removal of this event itself makes all parts void. A removed contact takes the usual
        // way: its key is noted, and countAgain() takes its part off.
        if (&r->entityDescription() == eventType && r->persistentID() == eventKey_) stale_ = true;
        else noted(r);
    }));
    // A contact moved between events is named with its new event; it is
    // still among the parts of the event it left. The events' own lists of
    // contacts add nothing to that.
    connections_.push_back(QObject::connect(context_, &ModelContext::recordChanged, [noted](Record* r, int) { noted(r); }));
    // This notice is used for its type alone and does not lead to single contacts, so everything
    // is counted again.
    connections_.push_back(QObject::connect(context_, &ModelContext::rowsAdded,
                                            [=, this](const EntityDescription* type, qint64, qint64) {
                                                if (type == contact || type == draft) stale_ = true;
                                            }));
}

EventStatsCache::~EventStatsCache()
{
    // The connections were made with plain lambdas and no receiver object, so Qt does not end them
    // when this object goes. Left connected, they would call into a destroyed cache.
    for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
}

// The event is dereferenced only once it is known to equal event_, which is not null when context_
// is set. The key is compared too, so a match of the pointer alone is not enough.
bool EventStatsCache::holds(const Event* event, const ModelContext* context) const
{
    return context_ && event == event_ && context == context_ && event->persistentID() == eventKey_;
}

void EventStatsCache::noteContact(Record* contact)
{
    // A full count is due anyway and will cover this contact.
    if (stale_) return;
    const qint64 key = contact->persistentID();
    const PropertyDescription& eventEnd = Contact::entity().properties[size_t(Contact::P_event)];
    // The two tests catch the two directions of a move: a contact that left is still in parts_,
    // and one that arrived already points to this event.
    if (parts_.contains(key) || PredicateEvaluator::relatedKey(*contact, eventEnd) == eventKey_) changed_.insert(key);
}

// A draft counts with its contact; one that leaves a contact is named on that
// contact's list of drafts as well.
void EventStatsCache::noteDraft(Record* draft)
{
    if (stale_) return;
    const PropertyDescription& contactEnd = FollowUpDraft::entity().properties[size_t(FollowUpDraft::P_contact)];
    const qint64 key = PredicateEvaluator::relatedKey(*draft, contactEnd);
    // A key of 0 means the draft has no contact. A contact without a part needs no note here,
    // because its own notice brings it in and countAgain() then counts its drafts.
    if (key != 0 && parts_.contains(key)) changed_.insert(key);
}

void EventStatsCache::fill(EventStats& s)
{
    // Read before the counting, so that a change arriving meanwhile leaves a different number for
    // the next fill() to notice. On the first fill() the kept value is empty, which differs from
    // any number.
    const qint64 unannounced = context_->unannouncedChanges();
    if (unannounced_ != unannounced || changed_.size() > countAgainLimit) stale_ = true;
    unannounced_ = unannounced;
    if (stale_) countAll();
    else if (!changed_.isEmpty()) countAgain(changed_);
    // The names can go whichever way was taken: a full count covered them, and a failed read has
    // set stale_.
    changed_.clear();

    s.contactCount = sums_.contacts;
    s.metContactCount = sums_.met;
    s.missingEmailCount = sums_.missingEmail;
    s.targetCount = sums_.targets;
    s.priorityContactCount = sums_.tierA;
    s.highPriorityCount = sums_.tierANotMet;
    s.crmReadyCount = sums_.crmReady;
    s.dataIssueCount = sums_.dataIssues;
    s.unownedMetCount = sums_.unownedMet;
    s.draftsToReviewCount = sums_.approvedDrafts;
    // Only keys are kept between refreshes; the records are asked of the context each time, and
    // just for the listed contacts.
    s.priorityContacts = context_->records<Contact>(priorityKeys());
    s.recentActivityContacts = context_->records<Contact>(recentKeys());
}

// Every contact of the event, flag by flag, in SQL: each query walks the
// event's entries of a narrow contact index and returns only keys.
void EventStatsCache::countAll()
{
    // Has to exist before the first query, since its failed() decides at the end whether the
    // figures may be kept.
    const ReadWatch watch(context_);
    const Terms& t = Terms::shared();
    const Predicate<Contact> ofEvent = Contact::eventKey == event_;
    // Parts and sums are emptied together, because the sums are built anew from the parts below.
    parts_.clear();
    sums_ = {};
    FetchDescriptor<Contact> d;
    d.where = ofEvent;
    Projection<Contact> dates;
    const auto metAt = dates.add(Contact::metAtKey);
    const auto lastSyncedAt = dates.add(Contact::lastSyncedAtKey);
    // This query alone creates parts. The later ones look keys up and skip those they do not find,
    // so no contact ends up with a flag but no date.
    context_->project(d, dates, [&](const ProjectedRow& row) {
        Part& p = parts_[row.key()];
        // The meeting date wins even when the sync is later: met at 1000 and synced at 5000 gives
        // 1000.
        p.activity = !row.isNil(metAt) ? row.integer(metAt) : !row.isNil(lastSyncedAt) ? row.integer(lastSyncedAt) : undated;
    });
    // The empty projection asks for no columns, as the row's key is all that is needed to set the
    // flag.
    const auto flag = [&](const Predicate<Contact>& where, Flag f) {
        FetchDescriptor<Contact> matching;
        matching.where = ofEvent && where;
        context_->project(matching, Projection<Contact>(), [&](const ProjectedRow& row) {
            if (auto it = parts_.find(row.key()); it != parts_.end()) it->flags |= f;
        });
    };
    flag(t.met, Met);
    flag(t.missingEmail, MissingEmail);
    flag(t.target, Target);
    flag(t.crmReady, CRMReady);
    flag(t.partial, DataIssue);
    flag(t.unownedMet, UnownedMet);
    // Flag and score come from one query. Other tiers keep the score 0, which priorityKeys() does
    // not look at.
    FetchDescriptor<Contact> tierA;
    tierA.where = ofEvent && t.tierA;
    Projection<Contact> scored;
    const auto score = scored.add(Contact::overallScoreKey);
    context_->project(tierA, scored, [&](const ProjectedRow& row) {
        if (auto it = parts_.find(row.key()); it != parts_.end()) {
            it->flags |= TierA;
            it->score = row.isNil(score) ? 0 : row.value(score).toDouble();
        }
    });
    FetchDescriptor<Contact> withConflicts;
    // Partial contacts already carry DataIssue, so leaving them out only saves decoding their
    // texts.
    withConflicts.where = ofEvent && !Contact::enrichmentConflictsKey.isNil() && !t.partial;
    Projection<Contact> conflicting;
    const auto conflicts = conflicting.add(Contact::enrichmentConflictsKey);
    context_->project(withConflicts, conflicting, [&](const ProjectedRow& row) {
        if (auto it = parts_.find(row.key()); it != parts_.end() && conflictsIn(row.text(conflicts))) it->flags |= DataIssue;
    });
    Aggregates<FollowUpDraft> draftFigures;
    const auto drafts = draftFigures.count();
    // Covers the approved drafts of all contacts, grouped by contact; the lookup below drops the
    // groups that belong to other events.
    const AggregateResult approved = context_->aggregate<FollowUpDraft>(
        FollowUpDraft::statusKey == QStringLiteral("approved"), FollowUpDraft::contactKey, draftFigures);
    for (qint64 key : approved.groups())
        if (auto it = parts_.find(key); it != parts_.end()) it->approvedDrafts = qint32(approved.count(key, drafts));
    // Must come after all the queries, because add() reads the finished flags and draft counts.
    for (const Part& p : std::as_const(parts_)) sums_.add(p, 1);
    // Counts that could not be read are no figures to keep: all are counted
    // again next time.
    stale_ = watch.failed();
    ++fullCounts_;
}

// The named contacts alone: their old parts taken off, and those still in
// the event (changed records are in memory) tested as SQL would test them.
void EventStatsCache::countAgain(const QSet<qint64>& keys)
{
    const ReadWatch watch(context_);
    // All old parts go before any new one is added. With 10 contacts and three keys, one edited,
    // one moved away and one new, the count falls to 8 here and returns to 10 below. The new one
    // has no part yet and is skipped.
    for (qint64 key : keys) {
        if (auto it = parts_.find(key); it != parts_.end()) {
            sums_.add(*it, -1);
            parts_.erase(it);
        }
    }
    const PropertyDescription& eventEnd = Contact::entity().properties[size_t(Contact::P_event)];
    QList<Contact*> members;
    // A contact that now belongs to another event is left out here, so its part stays removed.
    for (Contact* c : context_->records<Contact>(std::vector<qint64>(keys.begin(), keys.end())))
        if (PredicateEvaluator::relatedKey(*c, eventEnd) == eventKey_) members.append(c);
    // The order of these three steps matters: the parts must exist before the drafts can be
    // written into them, and the sums must be added after that. Added earlier, they would miss the
    // drafts, and the next removal would take off more than was put in.
    for (Contact* c : members) parts_.insert(c->persistentID(), partOf(c));
    countApprovedDrafts(members);
    for (Contact* c : members) sums_.add(parts_[c->persistentID()], 1);
    // Counts the keys asked for, including contacts that turned out to have left the event.
    contactsRecounted_ += keys.size();
    // A part that could not be read is not known: the event is counted afresh next time.
    if (watch.failed()) stale_ = true;
}

// Gives everything but approvedDrafts, which stays 0 until countApprovedDrafts() fills it in.
EventStatsCache::Part EventStatsCache::partOf(Contact* c) const
{
    const Terms& t = Terms::shared();
    const auto is = [c](const Predicate<Contact>& p) { return PredicateEvaluator::matches(*p.node(), *c); };
    Part p;
    if (is(t.met)) p.flags |= Met;
    if (is(t.missingEmail)) p.flags |= MissingEmail;
    if (is(t.target)) p.flags |= Target;
    if (is(t.crmReady)) p.flags |= CRMReady;
    if (is(t.unownedMet)) p.flags |= UnownedMet;
    if (is(t.partial)) p.flags |= DataIssue;
    else if (const auto conflicts = c->enrichmentConflicts(); conflicts && conflictsIn(*conflicts)) p.flags |= DataIssue;
    if (is(t.tierA)) {
        p.flags |= TierA;
        p.score = c->overallScore().value_or(0);
    }
    const qint64 met = millisecondsOf(c->metAt());
    // The same precedence as in countAll(): the sync date counts only when there is no meeting
    // date.
    p.activity = met != undated ? met : millisecondsOf(c->lastSyncedAt());
    return p;
}

// Expects the parts to be in place with a draft count of 0: a contact without approved drafts has
// no group in the result and simply keeps that 0.
void EventStatsCache::countApprovedDrafts(const QList<Contact*>& contacts)
{
    if (contacts.isEmpty()) return;
    Aggregates<FollowUpDraft> draftFigures;
    const auto drafts = draftFigures.count();
    const AggregateResult approved = context_->aggregate<FollowUpDraft>(
        FollowUpDraft::statusKey == QStringLiteral("approved") && FollowUpDraft::contactKey.in(contacts),
        FollowUpDraft::contactKey, draftFigures);
    for (qint64 key : approved.groups())
        if (auto it = parts_.find(key); it != parts_.end()) it->approvedDrafts = qint32(approved.count(key, drafts));
}

// Tier A, best score first (none as 0), key order among equals.
std::vector<qint64> EventStatsCache::priorityKeys() const
{
    std::vector<std::pair<double, qint64>> tierA;
    tierA.reserve(size_t(sums_.tierA));
    for (auto it = parts_.cbegin(); it != parts_.cend(); ++it)
        if (it->flags & TierA) tierA.emplace_back(it->score, it.key());
    // The key settles ties because QHash yields its entries in no fixed order; without it, equal
    // scores could change places between refreshes.
    const auto better = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; };
    const size_t n = std::min(tierA.size(), size_t(EventStats::priorityLimit));
    // Only the first n places are put in order, which is all that is read below. With 3 tier A
    // contacts n is 3, and with 40 it is 5.
    std::partial_sort(tierA.begin(), tierA.begin() + qsizetype(n), tierA.end(), better);
    std::vector<qint64> keys;
    for (size_t i = 0; i < n; ++i) keys.push_back(tierA[i].second);
    return keys;
}

// The newest activity first, key order among equals, contacts without a
// date last.
std::vector<qint64> EventStatsCache::recentKeys() const
{
    const size_t limit = size_t(EventStats::recentActivityLimit);
    std::vector<std::pair<qint64, qint64>> best; // (date, key), kept sorted, at most limit
    // One place more than the limit, because a candidate is inserted before the last entry is
    // dropped.
    best.reserve(limit + 1);
    const auto newer = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; };
    for (auto it = parts_.cbegin(); it != parts_.cend(); ++it) {
        const std::pair<qint64, qint64> candidate(it->activity, it.key());
        // Once the list is full, a contact that does not beat its last entry cannot enter. With 8
        // entries ending at date 500, a date of 400 is skipped, while 600 is inserted in its place
        // and the 500 falls off.
        if (best.size() == limit && !newer(candidate, best.back())) continue;
        best.insert(std::upper_bound(best.begin(), best.end(), candidate, newer), candidate);
        if (best.size() > limit) best.pop_back();
    }
    std::vector<qint64> keys;
    for (const auto& b : best) keys.push_back(b.second);
    return keys;
}

} // namespace qm
