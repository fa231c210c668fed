/*
 * Merges contacts, notes and opportunities sent by the iPhone into stored records, or makes new
 * records for those that have no match. A caller finds a contact's stored counterpart with
 * findMatch(), then hands it to mergeContact(), or has createContact() make a new one; notes and
 * the event's opportunities are merged alongside. A MergeSession carries the desktop's name, the
 * answers about stored ids and an index of one event's opportunities from one contact to the next,
 * so lookUpIncomingIds() is best run before the first of them. The two delta methods take a single
 * note or opportunity, do their reading before their writing, and change nothing when a read
 * fails. Nothing is saved here: the caller owns the save and must insert the records returned by
 * the create methods.
 */
#include "sync/SyncMergeEngine.h"

#include <algorithm>

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/LogCategories.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContext.h"
#include "sync/ContactMatcher.h"
#include "sync/TextMatching.h"

#include <QSet>
#include <sqlite3.h>

namespace qm {

// ---------------------------------------------------------------- session

const QString& MergeSession::displayName()
{
    // Read once and kept, an empty name included, so that one session works with the same name
    // throughout even if the setting changes meanwhile.
    if (!displayName_) displayName_ = AppSettings::shared().displayName();
    return *displayName_;
}

const QString& MergeSession::deviceIdentifier()
{
    // The qualifier is needed: without it the name would resolve to this member, which would call
    // itself without end.
    if (!deviceIdentifier_) deviceIdentifier_ = qm::deviceIdentifier();
    return *deviceIdentifier_;
}

// Holds the index of one event at a time. A call for the same event keeps it as it is, so a record
// created later has to be added through noteOpportunity(); a call for another event throws it away
// and builds it anew.
void MergeSession::indexOpportunities(Event* event)
{
    if (indexedEvent_ == event) return;
    indexedEvent_ = event;
    opportunities_.clear();
    const QList<Opportunity*> stored = event->opportunities();
    opportunities_.reserve(stored.size());
    for (Opportunity* o : stored) {
        const QUuid id = o->id();
        // When two stored opportunities share an id, the first in the event's list wins, as it
        // would in a plain search from the front.
        if (!opportunities_.contains(id)) opportunities_.insert(id, o);
    }
}

// Null when the event holds no opportunity of that id, as far as the index knows.
Opportunity* MergeSession::opportunity(Event* event, const QUuid& id)
{
    indexOpportunities(event);
    return opportunities_.value(id, nullptr);
}

// If the index is first built by this call, the event's list may contain the new record already;
// the check then leaves the entry as it is.
void MergeSession::noteOpportunity(Event* event, Opportunity* opportunity)
{
    indexOpportunities(event);
    const QUuid id = opportunity->id();
    if (!opportunities_.contains(id)) opportunities_.insert(id, opportunity);
}

namespace {

// Which of ids a stored record of type T holds (pending inserts count),
// looked up in the id's unique index a bounded number at a time. An id whose
// look-up failed counts as held: a record made under it could take over the
// one that holds it (the change is refused whole anyway, see storeChange()).
template <class T>
void lookUpStoredIds(const QList<QUuid>& ids, ModelContext* context, QSet<QUuid>& lookedUp, QSet<QUuid>& stored)
{
    // Without a context nothing is marked as looked up, so the ids count as not stored for now and
    // a later call with a context can still ask for them.
    if (!context) return;
    QList<QUuid> wanted;
    for (const QUuid& id : ids)
        if (!lookedUp.contains(id)) {
            // Marked before the query runs, so an id repeated in the list is asked for once.
            lookedUp.insert(id);
            wanted.append(id);
        }
    // Keeps the id list of one query bounded: 600 new ids are asked for in parts of 256, 256 and
    // 88.
    constexpr qsizetype chunk = 256;
    for (qsizetype start = 0; start < wanted.size(); start += chunk) {
        const QList<QUuid> part = wanted.mid(start, chunk);
        FetchDescriptor<T> byId;
        byId.where = T::idKey.in(part);
        QString error;
        const QList<T*> found = context->fetch(byId, &error);
        if (!error.isEmpty()) {
            // Only the ids of this part are affected, and the remaining parts are still asked for.
            // The ids stay marked as looked up, so the session does not try them again.
            for (const QUuid& id : part) stored.insert(id);
            continue;
        }
        for (const T* r : found) stored.insert(r->id());
    }
}

} // namespace

// Ids asked for here are answered from memory by noteIdTaken() afterwards, even when that is
// called without a context.
void MergeSession::lookUpNoteIds(const QList<QUuid>& ids, ModelContext* context)
{
    lookUpStoredIds<ContactNote>(ids, context, notesLookedUp_, notesStored_);
}

void MergeSession::lookUpOpportunityIds(const QList<QUuid>& ids, ModelContext* context)
{
    lookUpStoredIds<Opportunity>(ids, context, opportunitiesLookedUp_, opportunitiesStored_);
}

bool MergeSession::noteIdTaken(const QUuid& id, ModelContext* context)
{
    // An id not asked for in advance costs a query of its own here. With a null context and no
    // earlier look-up the answer is false.
    if (!notesLookedUp_.contains(id)) lookUpNoteIds({ id }, context);
    return notesStored_.contains(id);
}

bool MergeSession::opportunityIdStored(const QUuid& id, ModelContext* context)
{
    if (!opportunitiesLookedUp_.contains(id)) lookUpOpportunityIds({ id }, context);
    return opportunitiesStored_.contains(id);
}

// ---------------------------------------------------------------- reads

MatchReads::MatchReads(const ModelContext* context) : watch_(context) {}

bool MatchReads::failed() const { return watch_.failed(); }

QString MatchReads::reason() const { return QStringLiteral("the store could not be read (%1)").arg(watch_.error()); }

// Brings a record's plain values into memory ahead of a change, so that a failing read shows up
// while the change can still be refused. The values themselves are thrown away. A null record is
// accepted and does nothing.
void MatchReads::readValues(const Record* record) const
{
    if (!record || failed()) return;
    // The first value read brings the record's other short values with it;
    // a long one is read on its own.
    for (const PropertyDescription& p : record->entityDescription().properties) {
        // Asked again for each property, since reading an earlier one may have brought this one
        // along.
        if (p.isRelationship() || record->holdsValue(p.index)) continue;
        record->value(p.index);
        if (failed()) return;
    }
}

void MatchReads::readContact(const Contact* contact) const
{
    readValues(contact);
    // Called for its effect: the list is loaded now, so that a failure is noticed before the merge
    // walks through the notes.
    if (contact && !failed()) contact->notes();
}

void MatchReads::readOpportunities(const Event* event) const
{
    if (!event || failed()) return;
    // Needs no check of its own in the loop: after a failure readValues() returns at once for the
    // remaining records.
    for (const Opportunity* o : event->opportunities()) readValues(o);
}

namespace {

// ---------------------------------------------------------------- helpers

template <class T, class W> std::optional<T> convert(const std::optional<W>& wire)
{
    // An absent wire value stays absent instead of turning into a zero of the target type.
    if (!wire) return std::nullopt;
    return T(*wire);
}

// Stores the wire value when the stored one is absent.
template <class T, class W>
void fillIfAbsent(Contact* c, std::optional<T> (Contact::*get)() const,
                  void (Contact::*set)(const std::optional<T>&), const std::optional<W>& wire, bool& changed)
{
    // Presence is what counts, not content: a stored 0 or empty text is a value and is kept. The
    // flag is only ever set, so one flag can gather the outcome of a long row of calls.
    if ((c->*get)().has_value() || !wire.has_value()) return;
    (c->*set)(convert<T>(wire));
    changed = true;
}

// Stores the wire value when it is present and the stored one is absent or differs.
void replaceIfDiffers(Contact* c, std::optional<QString> (Contact::*get)() const,
                      void (Contact::*set)(const std::optional<QString>&), const std::optional<QString>& wire,
                      bool& changed)
{
    // An absent wire value does not clear the stored one; the iPhone may simply not know it.
    if (!wire) return;
    const std::optional<QString> stored = (c->*get)();
    // A text that canonicallyEqual() takes for the same keeps its stored spelling and does not
    // count as a change.
    if (stored && canonicallyEqual(*stored, *wire)) return;
    (c->*set)(wire);
    changed = true;
}

void raiseToTrue(Contact* c, bool (Contact::*get)() const, void (Contact::*set)(const bool&),
                 const std::optional<bool>& wire, bool& changed)
{
    // A false or absent wire value leaves a stored true alone, so a flag once raised is not
    // lowered by a sync.
    if (!wire || !*wire || (c->*get)()) return;
    (c->*set)(true);
    changed = true;
}

qsizetype indexOfName(const QStringList& list, const QString& name)
{
    // Gives the first match, or -1 when the name is not in the list.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (canonicallyEqual(list[i], name)) return i;
    return -1;
}

bool isEnriched(const std::optional<QString>& status)
{
    // An absent status is read as "none". Only "complete" and "partial" count as enriched; a
    // status such as "failed" does not.
    const QString text = status.value_or(QStringLiteral("none"));
    return text == QLatin1String("complete") || text == QLatin1String("partial");
}

// Whether an incoming enrichment state replaces the stored one: the state
// only moves up.
bool takesOver(Contact::EnrichmentStatus stored, Contact::EnrichmentStatus incoming)
{
    using S = Contact::EnrichmentStatus;
    // For example, a stored failed gives way to an incoming partial, while a stored partial is not
    // replaced by an incoming failed.
    switch (stored) {
    case S::none:
        return true;
    case S::inProgress:
        return incoming == S::complete || incoming == S::partial || incoming == S::failed
            || incoming == S::awaitingDomainVerification;
    case S::partial:
        return incoming == S::complete;
    case S::failed:
        return incoming == S::complete || incoming == S::partial;
    // Both are end states for the merge: no incoming state replaces them.
    case S::complete:
    case S::awaitingDomainVerification:
        return false;
    }
    // Reached only with a stored value that is none of the enumerators; such a state is kept.
    return false;
}

ContactNote::NoteType noteTypeOf(const QString& raw)
{
    // A type this side does not know is stored as a text note, so the note is kept and not
    // dropped.
    return fromRaw<ContactNote::NoteType>(raw).value_or(ContactNote::NoteType::text);
}

void copyOpportunityFields(const SyncMergeEngine::OpportunitySyncModel& w, Opportunity* o)
{
    // Unlike the contact merge, this copies absence too: a value missing on the wire clears the
    // stored one. A timeline or confidence text that fromRaw() does not know is stored as absent.
    // Fields that are set only at creation are left to createOpportunity().
    o->setValue(convert<double>(w.value));
    o->setCurrency(w.currency);
    o->setStage(w.stage);
    o->setTimelineValue(w.timeline ? fromRaw<OpportunityTimeline>(*w.timeline) : std::nullopt);
    o->setNextStep(w.nextStep);
    o->setConfidenceValue(w.confidence ? fromRaw<OpportunityConfidence>(*w.confidence) : std::nullopt);
    o->setNotes(w.notes);
    o->setHubspotDealId(w.hubspotDealId);
    o->setExportedAt(w.exportedAt);
}

} // namespace

// ---------------------------------------------------------------- matching

Contact* SyncMergeEngine::findMatch(const ContactSyncModel& incoming, const QList<Contact*>& candidates)
{
    // Each criterion is tried on the whole list before the next, weaker one. If the first
    // candidate has the same email and the last has the same id, the last is returned. Among
    // candidates equal under one criterion the first wins.
    for (Contact* c : candidates)
        if (c->id() == incoming.id) return c;

    const QString email = emailMatchKey(incoming.email);
    // An empty key is skipped, or contacts whose email is blank would all match one another.
    if (!email.isEmpty())
        for (Contact* c : candidates)
            if (const auto stored = c->email(); stored && matchKey(*stored) == email) return c;

    const QString linkedin = emailMatchKey(incoming.linkedinURL);
    if (!linkedin.isEmpty())
        for (Contact* c : candidates)
            if (const auto stored = c->linkedinURL(); stored && matchKey(*stored) == linkedin) return c;

    // Two people without a name (say, two unnamed badge scans) are never
    // taken for one another by their company alone.
    const QString name = nameMatchKey(incoming.firstName, incoming.lastName);
    if (name.isEmpty()) return nullptr;
    // The company may be empty on both sides, in which case the name alone decides. An incoming
    // contact with a name but no company does not match a stored one of that name that has a
    // company.
    const QString company = matchKey(incoming.company);
    for (Contact* c : candidates)
        if (matchKey(c->fullName()) == name && matchKey(c->company()) == company) return c;
    return nullptr;
}

// Finds contacts that are already stored under the given ids but belong to another event, or to
// none, so that a caller can reuse the record (see moveToEvent()) instead of making a second one
// with the same id.
QHash<QUuid, Contact*> SyncMergeEngine::contactsOutsideEvent(const QList<QUuid>& ids, const Event* event,
                                                             ModelContext* context)
{
    QHash<QUuid, Contact*> found;
    if (ids.isEmpty()) return found;
    // Looked up in the id's unique index, a bounded number of ids per
    // question: only the rows of these contacts are read.
    constexpr qsizetype chunk = 256;
    for (qsizetype start = 0; start < ids.size(); start += chunk) {
        FetchDescriptor<Contact> byId;
        byId.where = Contact::idKey.in(ids.mid(start, chunk));
        // Applied on top of the id condition; a contact whose event is null passes as well, as it
        // differs from the given event.
        byId.predicate = [event](const Contact* c) { return c->event() != event; };
        for (Contact* c : context->fetch(byId))
            if (!found.contains(c->id())) found.insert(c->id(), c);
    }
    return found;
}

void SyncMergeEngine::moveToEvent(Contact* contact, Event* event)
{
    // The setter is called only for a real move, so a contact already in place gets no needless
    // write.
    if (contact->event() != event) contact->setEvent(event);
}

// ---------------------------------------------------------------- notes

ContactNote* SyncMergeEngine::createNote(const NoteSyncModel& w, Contact* contact, const QDateTime& now,
                                         MergeSession& session)
{
    std::optional<QString> author = w.authorName;
    // The desktop's name stands in for a missing author only when it is set; otherwise the author
    // stays absent and is not stored as an empty text.
    if (!author && !session.displayName().isEmpty()) author = session.displayName();
    // The absent and false arguments are note properties for which no wire value is passed on. The
    // constructor takes them by position, so a change to its parameter order must be followed
    // here.
    return new ContactNote(w.id, w.syncID, contact, w.createdAt, now, noteTypeOf(w.noteType), w.textContent,
                           w.audioFileName, std::nullopt, w.transcriptionRaw, std::nullopt, std::nullopt, false,
                           std::nullopt, std::nullopt, false, std::nullopt, w.cleanedText, w.cleanedAt, author,
                           session.deviceIdentifier());
}

SyncMergeEngine::NoteSyncModel SyncMergeEngine::withOwnId(const NoteSyncModel& wire, const Contact* contact)
{
    // Everything but the id is kept. The sync id above all must survive, because it is what
    // recognises the note when the iPhone sends it again.
    NoteSyncModel own = wire;
    own.id = QUuid::createUuid();
    qCWarning(lcSync, "The iPhone's note %s of %s has the id of another note: stored under the id %s",
              qUtf8Printable(uuidText(wire.syncID)), qUtf8Printable(contact->fullName()),
              qUtf8Printable(uuidText(own.id)));
    return own;
}

// Adds the wire notes whose id or sync id the contact does not hold yet (a
// note listed twice is added once); returns how many were added. A note whose id a
// stored note of another contact holds takes an id of its own and is known
// afterwards by its sync id: the stored note is never written over.
int SyncMergeEngine::addMissingNotes(Contact* contact, const QList<NoteSyncModel>& notes, const QDateTime& now,
                                     MergeSession& session, ModelContext* context)
{
    int added = 0;
    // The contact's notes are read anew in each round, because a note created in an earlier round
    // has to count as held; that is how a repeated note is added once.
    for (const NoteSyncModel& note : notes) {
        // Known by its id, or by its sync id (one stored under an id of its
        // own, whether or not the note that held its id is still there).
        const QList<ContactNote*> held = contact->notes();
        const bool known = std::any_of(held.begin(), held.end(), [&](const ContactNote* n) {
            // A null sync id is left out of the comparison, or two different notes that both lack
            // one would be taken for the same note.
            return n->id() == note.id || (!note.syncID.isNull() && n->syncID() == note.syncID);
        });
        if (known) continue;
        // The contact itself does not hold the id at this point, so a taken id means another
        // contact's note, or a look-up that failed.
        ContactNote* created = session.noteIdTaken(note.id, context) ? createNote(withOwnId(note, contact), contact, now, session)
                                                                     : createNote(note, contact, now, session);
        // Without a context, as when createContact() calls, the note is tied to its contact by the
        // constructor alone.
        if (context) context->insert(created);
        ++added;
    }
    return added;
}

// ---------------------------------------------------------------- merge

bool SyncMergeEngine::mergeContact(const ContactSyncModel& incoming, Contact* stored, const QString& senderName,
                                   ModelContext* context)
{
    // Suits a single merge. For many contacts a shared session saves reading the name and indexing
    // the event's opportunities again for each one.
    MergeSession session;
    return mergeContact(incoming, stored, senderName, context, session);
}

// Brings a stored contact up to date field by field, each group by its own rule, and tells whether
// anything but the bookkeeping changed. The order of the steps matters where one step reads what a
// later one writes: 1 before 10, 4 before 5, and 7 before 9. Neither contact pointer nor stored
// record is checked for null.
bool SyncMergeEngine::mergeContact(const ContactSyncModel& w, Contact* c, const QString& senderName,
                                   ModelContext* context, MergeSession& session)
{
    bool changed = false;
    // One moment serves the whole merge: the new notes, a missing meeting time and the sync time
    // agree.
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // 1. Contact data of an enriched contact replaces that of an unenriched one.
    if (isEnriched(w.enrichmentStatus) && !isEnriched(c->enrichmentStatus())) {
        // Has to run before step 10. Say the stored status is "none" with one phone number and the
        // incoming one is "complete" with another: the incoming number is taken. Had step 10
        // raised the status first, both sides would count as enriched and the old number would
        // stay.
        replaceIfDiffers(c, &Contact::phone, &Contact::setPhone, w.phone, changed);
        replaceIfDiffers(c, &Contact::email, &Contact::setEmail, w.email, changed);
        replaceIfDiffers(c, &Contact::linkedinURL, &Contact::setLinkedinURL, w.linkedinURL, changed);
        replaceIfDiffers(c, &Contact::title, &Contact::setTitle, w.title, changed);
        replaceIfDiffers(c, &Contact::companyWebsite, &Contact::setCompanyWebsite, w.companyWebsite, changed);
    }

    // 2. Absent values are filled.
    fillIfAbsent(c, &Contact::email, &Contact::setEmail, w.email, changed);
    fillIfAbsent(c, &Contact::phone, &Contact::setPhone, w.phone, changed);
    fillIfAbsent(c, &Contact::linkedinURL, &Contact::setLinkedinURL, w.linkedinURL, changed);
    fillIfAbsent(c, &Contact::companyWebsite, &Contact::setCompanyWebsite, w.companyWebsite, changed);
    fillIfAbsent(c, &Contact::title, &Contact::setTitle, w.title, changed);
    // Remembered before the fill, since afterwards a code that was just filled in looks the same
    // as one that was there before.
    const bool hadCountryCode = c->countryCode().has_value();
    fillIfAbsent(c, &Contact::countryCode, &Contact::setCountryCode, w.countryCode, changed);
    // The location source belongs to the country code it came with.
    if (!hadCountryCode && c->countryCode().has_value()) c->setLocationSource(w.locationSource);
    fillIfAbsent(c, &Contact::city, &Contact::setCity, w.city, changed);
    fillIfAbsent(c, &Contact::stateRegion, &Contact::setStateRegion, w.stateRegion, changed);
    fillIfAbsent(c, &Contact::postalCode, &Contact::setPostalCode, w.postalCode, changed);
    fillIfAbsent(c, &Contact::companyIndustry, &Contact::setCompanyIndustry, w.companyIndustry, changed);
    fillIfAbsent(c, &Contact::companySize, &Contact::setCompanySize, w.companySize, changed);
    fillIfAbsent(c, &Contact::companySummary, &Contact::setCompanySummary, w.companySummary, changed);
    fillIfAbsent(c, &Contact::whyMeet, &Contact::setWhyMeet, w.whyMeet, changed);
    fillIfAbsent(c, &Contact::approachAngle, &Contact::setApproachAngle, w.approachAngle, changed);
    fillIfAbsent(c, &Contact::watchOuts, &Contact::setWatchOuts, w.watchOuts, changed);
    fillIfAbsent(c, &Contact::whoTheyAre, &Contact::setWhoTheyAre, w.whoTheyAre, changed);
    fillIfAbsent(c, &Contact::companySnapshot, &Contact::setCompanySnapshot, w.companySnapshot, changed);
    fillIfAbsent(c, &Contact::personTalkingPoints, &Contact::setPersonTalkingPoints, w.personTalkingPoints, changed);
    fillIfAbsent(c, &Contact::companyTalkingPoints, &Contact::setCompanyTalkingPoints, w.companyTalkingPoints,
                 changed);
    // For numbers too only absence is filled: a stored score is not updated by a newer one from
    // the iPhone.
    fillIfAbsent(c, &Contact::rank, &Contact::setRank, w.rank, changed);
    fillIfAbsent(c, &Contact::overallScore, &Contact::setOverallScore, w.overallScore, changed);
    fillIfAbsent(c, &Contact::fitScore, &Contact::setFitScore, w.fitScore, changed);
    fillIfAbsent(c, &Contact::valueScore, &Contact::setValueScore, w.valueScore, changed);
    fillIfAbsent(c, &Contact::tier, &Contact::setTier, w.tier, changed);
    fillIfAbsent(c, &Contact::priorityTier, &Contact::setPriorityTier, w.priorityTier, changed);
    fillIfAbsent(c, &Contact::boothNumber, &Contact::setBoothNumber, w.boothNumber, changed);

    // 3. The owner follows the iPhone, absence included.
    if (w.ownedBy) {
        const std::optional<QString> owner = c->ownedBy();
        if (!owner || !canonicallyEqual(*owner, *w.ownedBy)) {
            c->setOwnedBy(w.ownedBy);
            changed = true;
        }
    } else if (c->ownedBy()) {
        c->setOwnedBy(std::nullopt);
        changed = true;
    }

    // 4. The higher rating wins.
    if (w.interactionRating) {
        // A stored 3 becomes 5 when 5 comes in, and stays 3 when 2 comes in. This precedes step 5,
        // so that taking back a meeting also clears a rating that was set just now.
        const std::optional<int> rating = c->interactionRating();
        if (!rating || *rating < *w.interactionRating) {
            c->setInteractionRating(convert<int>(w.interactionRating));
            changed = true;
        }
    }

    // 5. The meeting status only moves forward.
    if (const auto incoming = fromRaw<Contact::MeetingStatus>(w.status)) {
        using S = Contact::MeetingStatus;
        // A status text that is not known skips this whole step.
        const S stored = c->statusValue();
        switch (*incoming) {
        case S::met: {
            if (stored != S::met) {
                c->setStatusValue(S::met);
                // The iPhone's time is preferred, then one already stored, and the current time is
                // the last resort, so a contact that becomes met here has a meeting time.
                c->setMetAt(w.metAt ? w.metAt : (c->metAt() ? c->metAt() : std::optional<QDateTime>(now)));
                changed = true;
            }
            QStringList also = c->alsoMetBy();
            // Done even when the contact was met already: the list records who reported the
            // meeting, and the notMet case below relies on it.
            if (indexOfName(also, senderName) < 0) {
                also.append(senderName);
                c->setAlsoMetBy(also);
                changed = true;
            }
            break;
        }
        case S::notMet: {
            // A teammate who takes back a meeting undoes only a meeting that
            // this teammate alone had reported; one recorded here stays.
            QStringList also = c->alsoMetBy();
            const qsizetype at = indexOfName(also, senderName);
            // A sender who is not in the list never reported the meeting, so nothing is taken
            // back.
            if (at >= 0) {
                also.removeAt(at);
                c->setAlsoMetBy(also);
                changed = true;
                // With the sender as the list's only name, a stored met and no meeting time on the
                // wire, the contact returns to notMet and loses time and rating. With a second
                // name in the list only the sender's name goes and the contact stays met.
                if (stored == S::met && !w.metAt && also.isEmpty()) {
                    c->setStatusValue(S::notMet);
                    c->setMetAt(std::nullopt);
                    c->setInteractionRating(std::nullopt);
                }
            }
            break;
        }
        case S::declined:
        case S::noShow:
            // Taken only from notMet: a meeting is not overwritten, and a stored declined does not
            // turn into noShow or the reverse.
            if (stored == S::notMet) {
                c->setStatusValue(*incoming);
                changed = true;
            }
            break;
        }
    }

    // 6. AI summary.
    fillIfAbsent(c, &Contact::aiSummary, &Contact::setAiSummary, w.aiSummary, changed);

    // 7. A plan edited by a user replaces one that was not.
    if (w.aiActionPlan) {
        // A first plan is taken whoever wrote it. After that only an edited plan replaces an
        // unedited one; two edited plans leave the stored one in place.
        if (!c->aiActionPlan()) {
            c->setAiActionPlan(w.aiActionPlan);
            changed = true;
        } else if (!c->actionPlanEditedByUser() && w.actionPlanEditedByUser) {
            c->setAiActionPlan(w.aiActionPlan);
            // Reads and sets the flag before step 9 does. If step 9 came first, the stored plan
            // would already count as edited and the iPhone's edited plan would be refused.
            c->setActionPlanEditedByUser(true);
            changed = true;
        }
    }

    // 8. Follow-up priority.
    fillIfAbsent(c, &Contact::aiFollowUpPriority, &Contact::setAiFollowUpPriority, w.aiFollowUpPriority, changed);

    // 9. Plan edited flag.
    if (w.actionPlanEditedByUser && !c->actionPlanEditedByUser()) {
        // Still needed after step 7, for a first plan that arrives already edited and for a flag
        // that comes without a plan.
        c->setActionPlanEditedByUser(true);
        changed = true;
    }

    // 10. The enrichment state only moves up.
    if (w.enrichmentStatus) {
        if (const auto incoming = fromRaw<Contact::EnrichmentStatus>(*w.enrichmentStatus);
            incoming && takesOver(c->enrichmentStatusValue(), *incoming)) {
            // State, time and source change together, absence included, so that the time and
            // source of an earlier state do not remain beside the new one.
            c->setEnrichmentStatus(w.enrichmentStatus);
            c->setEnrichedAt(w.enrichedAt);
            c->setEnrichmentSource(w.enrichmentSource);
            changed = true;
        }
    }

    // 11. Verification, person and company data.
    fillIfAbsent(c, &Contact::verifiedEmail, &Contact::setVerifiedEmail, w.verifiedEmail, changed);
    fillIfAbsent(c, &Contact::verifiedPhone, &Contact::setVerifiedPhone, w.verifiedPhone, changed);
    raiseToTrue(c, &Contact::emailVerified, &Contact::setEmailVerified, w.emailVerified, changed);
    raiseToTrue(c, &Contact::phoneVerified, &Contact::setPhoneVerified, w.phoneVerified, changed);
    fillIfAbsent(c, &Contact::pdlPersonLikelihood, &Contact::setPdlPersonLikelihood, w.pdlPersonLikelihood, changed);
    fillIfAbsent(c, &Contact::pdlPersonJSON, &Contact::setPdlPersonJSON, w.pdlPersonJSON, changed);
    fillIfAbsent(c, &Contact::companyHQ, &Contact::setCompanyHQ, w.companyHQ, changed);
    fillIfAbsent(c, &Contact::companyFounded, &Contact::setCompanyFounded, w.companyFounded, changed);
    fillIfAbsent(c, &Contact::companyType, &Contact::setCompanyType, w.companyType, changed);
    fillIfAbsent(c, &Contact::companyRevenue, &Contact::setCompanyRevenue, w.companyRevenue, changed);
    fillIfAbsent(c, &Contact::companyFundingTotal, &Contact::setCompanyFundingTotal, w.companyFundingTotal, changed);
    fillIfAbsent(c, &Contact::companyFundingStage, &Contact::setCompanyFundingStage, w.companyFundingStage, changed);
    fillIfAbsent(c, &Contact::companyTags, &Contact::setCompanyTags, w.companyTags, changed);
    fillIfAbsent(c, &Contact::companyLinkedInURL, &Contact::setCompanyLinkedInURL, w.companyLinkedInURL, changed);
    fillIfAbsent(c, &Contact::linkedinMatchMethod, &Contact::setLinkedinMatchMethod, w.linkedinMatchMethod, changed);
    fillIfAbsent(c, &Contact::linkedinMatchScore, &Contact::setLinkedinMatchScore, w.linkedinMatchScore, changed);
    // Being a target can be switched on by the iPhone but not off.
    if (w.isTarget && !c->isTarget()) {
        c->setIsTarget(true);
        changed = true;
    }

    // 12. Notes not yet stored are added, keeping their identity.
    if (addMissingNotes(c, w.notes, now, session, context) > 0) changed = true;

    // 13. The opportunities of the contact's company.
    if (Event* event = c->event()) {
        // Opportunities hang on the event, not on the contact, so a contact without an event skips
        // them. One sent with several contacts of the event is found in the session's index the
        // second time and is not created again.
        if (mergeOpportunities(w.opportunities, event, context, session) > 0) changed = true;
    }

    // 14. Teammates who also met the person; the desktop user is not one.
    {
        const QString& me = session.displayName();
        QStringList also = c->alsoMetBy();
        bool grew = false;
        for (const QString& name : w.alsoMetBy) {
            // Checks the growing list, so a name repeated on the wire is added once.
            if (indexOfName(also, name) >= 0) continue;
            if (!me.isEmpty() && canonicallyEqual(name, me)) continue;
            also.append(name);
            grew = true;
        }
        if (grew) {
            c->setAlsoMetBy(also);
            changed = true;
        }
    }

    // 15. Bookkeeping, changed or not.
    c->setLastSyncedAt(now);
    // Both values are written even when the result is false, so false does not mean that the
    // record is untouched.
    c->setSyncCount(c->syncCount() + 1);

    return changed;
}

// ---------------------------------------------------------------- opportunities

void SyncMergeEngine::lookUpIncomingIds(const QList<ContactSyncModel>& contacts, ModelContext* context,
                                        MergeSession& session)
{
    // Gathers the ids of all contacts first, so that the store is asked in bulk: 100 contacts with
    // 3 different notes each cost two queries (256 and 44 ids) instead of up to 300.
    QList<QUuid> notes, opportunities;
    for (const ContactSyncModel& c : contacts) {
        for (const NoteSyncModel& n : c.notes) notes.append(n.id);
        for (const OpportunitySyncModel& o : c.opportunities) opportunities.append(o.id);
    }
    session.lookUpNoteIds(notes, context);
    session.lookUpOpportunityIds(opportunities, context);
}

bool SyncMergeEngine::mayCreateOpportunity(const OpportunitySyncModel& w, const Event* event, ModelContext* context,
                                           MergeSession& session)
{
    // Callers come here only after the event's own opportunities did not contain the id, which is
    // why a stored id is put down to another event. Unlike a note, the opportunity gets no id of
    // its own: it is recognised by its id alone, so a copy under a new one would not be found next
    // time and would be made again.
    if (!session.opportunityIdStored(w.id, context)) return true;
    const QString what = QStringLiteral("the opportunity \"%1\" was not stored: its id is that of an opportunity of "
                                        "another event")
                             .arg(w.title);
    qCCritical(lcSync, "The iPhone's opportunity %s for %s was left aside: its id is another event's opportunity's",
               qUtf8Printable(uuidText(w.id)), qUtf8Printable(event ? event->name() : QString()));
    // Kept in the session, from where the caller can pass the sentence on to the user.
    session.setAside(what);
    return false;
}

Opportunity* SyncMergeEngine::createOpportunity(const OpportunitySyncModel& w, Event* event)
{
    // The record is not inserted here; the caller does that where it has a context.
    auto* o = new Opportunity(w.title, w.companyName, event);
    // Takes the wire id in place of the constructor's, as this is the key by which the next sync
    // finds the record.
    o->setId(w.id);
    o->setCreatedAt(w.createdAt);
    o->setUpdatedAt(w.updatedAt);
    copyOpportunityFields(w, o);
    o->setSuggestedByAI(w.suggestedByAI);
    o->setSourceNoteID(w.sourceNoteID);
    return o;
}

void SyncMergeEngine::updateOpportunity(const OpportunitySyncModel& w, Opportunity* o)
{
    // The creation time, the AI mark and the source note are left as they were stored.
    o->setTitle(w.title);
    o->setCompanyName(w.companyName);
    copyOpportunityFields(w, o);
    // Storing the wire's time makes the same version, when it comes again, no longer newer, so it
    // is skipped.
    o->setUpdatedAt(w.updatedAt);
}

int SyncMergeEngine::mergeOpportunities(const QList<OpportunitySyncModel>& wires, Event* event,
                                        ModelContext* context)
{
    // The index in this session lasts for this one call.
    MergeSession session;
    return mergeOpportunities(wires, event, context, session);
}

int SyncMergeEngine::mergeOpportunities(const QList<OpportunitySyncModel>& wires, Event* event,
                                        ModelContext* context, MergeSession& session)
{
    if (wires.isEmpty() || !event) return 0;
    int count = 0;
    // The event's list as it was when the call began: an id repeated in the
    // wire list is not found among the records this call creates.
    QList<Opportunity*> created;
    for (const OpportunitySyncModel& w : wires) {
        if (Opportunity* stored = session.opportunity(event, w.id)) {
            // The newer side wins as a whole, with no merging by field. Equal times leave the
            // stored record alone, so a repeated snapshot counts no change.
            if (w.updatedAt > stored->updatedAt()) {
                updateOpportunity(w, stored);
                ++count;
            }
            continue;
        }
        if (!mayCreateOpportunity(w, event, context, session)) continue;
        Opportunity* o = createOpportunity(w, event);
        if (context) context->insert(o);
        created.append(o);
        ++count;
    }
    // From here on the session finds these records too, so the next contact that brings the same
    // opportunity updates it or skips it.
    for (Opportunity* o : created) session.noteOpportunity(event, o);
    return count;
}

// ---------------------------------------------------------------- creation

QStringList SyncMergeEngine::computeAlsoMetBy(const ContactSyncModel& wire, const QString& senderName)
{
    MergeSession session;
    return computeAlsoMetBy(wire, senderName, session);
}

QStringList SyncMergeEngine::computeAlsoMetBy(const ContactSyncModel& wire, const QString& senderName,
                                              MergeSession& session)
{
    QStringList list = wire.alsoMetBy;
    // Only a contact reported as met credits the sender, and an empty sender name is not added.
    if (wire.status == QLatin1String("met") && !senderName.isEmpty() && indexOfName(list, senderName) < 0)
        list.append(senderName);
    const QString& me = session.displayName();
    // Runs after the sender was added, so a sender who bears the desktop user's own name is
    // removed as well. Without a display name nobody is removed.
    if (!me.isEmpty())
        list.removeIf([&](const QString& name) { return canonicallyEqual(name, me); });
    return list;
}

Contact* SyncMergeEngine::createContact(const ContactSyncModel& wire, Event* event, const QString& senderName)
{
    // This form has neither a context nor earlier look-ups, so the notes keep their wire ids
    // unchecked. To have them checked, pass a session on which lookUpIncomingIds() has run.
    MergeSession session;
    return createContact(wire, event, senderName, session);
}

Contact* SyncMergeEngine::createContact(const ContactSyncModel& wire, Event* event, const QString& senderName,
                                        MergeSession& session)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Every member the contact has a property for is copied; the rest is
    // written out here.
    Contact::Fields fields;
    QM_CONTACT_WIRE_FIELDS(QM_WIRE_TO_FIELDS, QM_WIRE_BY_HAND)
    fields.event = event;
    // A source or status text that is not known falls back to scanned or notMet, so an unfamiliar
    // value does not keep the contact from being created.
    fields.source = fromRaw<Contact::ContactSource>(wire.source).value_or(Contact::ContactSource::scanned);
    fields.status = fromRaw<Contact::MeetingStatus>(wire.status).value_or(Contact::MeetingStatus::notMet);
    // A contact that does not say who captured it is credited to the sender.
    fields.capturedBy = wire.capturedBy ? wire.capturedBy : std::optional<QString>(senderName);
    fields.alsoMetBy = computeAlsoMetBy(wire, senderName, session);
    fields.lastSyncedAt = now;
    // Creation counts as the first sync; the next mergeContact() makes it 2.
    fields.syncCount = 1;
    auto* contact = new Contact(fields);

    // The notes that came with the contact are kept with it; a note listed
    // twice is added once.
    addMissingNotes(contact, wire.notes, now, session, nullptr);
    // The wire's opportunities are not made here, since they belong to the event; the caller
    // passes them to mergeOpportunities().
    return contact;
}

// ---------------------------------------------------------------- deltas

bool SyncMergeEngine::mergeDeltaNote(const NoteSyncModel& w, const QUuid& contactSyncID,
                                     const QList<Contact*>& contacts, ModelContext* context, QString* unread)
{
    // Set up ahead of the reads it has to judge, so that one check after them covers the whole
    // series.
    const MatchReads reads(context);
    Contact* contact = nullptr;
    for (Contact* c : contacts) {
        // The contact is looked for by its sync id here, whereas findMatch() starts from the
        // record id.
        if (c->syncID() == contactSyncID) {
            contact = c;
            break;
        }
    }
    // A note is known by its sync id; one already stored under the same
    // record id is the same note too, and is not overwritten. A delta only
    // ever adds: a note whose id another contact's note holds is stored
    // under an id of its own (its sync id finds it when it comes again).
    bool known = false;
    bool idTaken = false;
    MergeSession session;
    if (contact) {
        for (ContactNote* n : contact->notes()) {
            if (n->syncID() == w.syncID || n->id() == w.id) {
                known = true;
                break;
            }
        }
        if (!known) {
            // The bookkeeping below writes over the contact's values.
            reads.readValues(contact);
            // Skipped after a failure, as the delta is refused in any case.
            if (!reads.failed()) idTaken = session.noteIdTaken(w.id, context);
        }
    }
    // Tested before the result of the search is used: after a failed read, an empty note list
    // would look like a note that is not yet known. Nothing has been written so far.
    if (reads.failed()) {
        if (unread) *unread = reads.reason();
        return false;
    }
    // False with no reason in unread means there was nothing to do: the contact is not among those
    // given, or the note is there already.
    if (!contact || known) return false;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    ContactNote* note = createNote(idTaken ? withOwnId(w, contact) : w, contact, now, session);
    if (context) context->insert(note);
    // Counted as a sync of the contact just as in mergeContact(), but only when a note was really
    // added.
    contact->setLastSyncedAt(now);
    contact->setSyncCount(contact->syncCount() + 1);
    return true;
}

bool SyncMergeEngine::mergeDeltaOpportunity(const OpportunitySyncModel& w, const QUuid& eventID,
                                            ModelContext* context, QString* unread, QString* refusal)
{
    // False has several meanings: a failed read fills unread, a foreign id fills refusal, and with
    // neither filled there was nothing to apply.
    if (!context) return false;
    const MatchReads reads(context);
    Event* event = context->find<Event>(eventID);
    Opportunity* stored = nullptr;
    if (event) {
        for (Opportunity* o : event->opportunities()) {
            if (o->id() == w.id) {
                stored = o;
                break;
            }
        }
        // The values are fetched before updateOpportunity() writes over them; null, when no record
        // was found, is accepted.
        reads.readValues(stored);
    }
    MergeSession session;
    // Asked for now, while a failure can still be reported as unread; mayCreateOpportunity() below
    // then answers from the session without another read.
    if (event && !stored && !reads.failed()) session.lookUpOpportunityIds({ w.id }, context);
    // Has to come before the test for a missing event, since a failed look-up also yields no event
    // and would pass for one that is not stored.
    if (reads.failed()) {
        if (unread) *unread = reads.reason();
        return false;
    }
    if (!event) return false;

    if (stored) {
        // The same rule as in mergeOpportunities(): equal or older times change nothing.
        if (w.updatedAt <= stored->updatedAt()) return false;
        updateOpportunity(w, stored);
        return true;
    }
    if (!mayCreateOpportunity(w, event, context, session)) {
        // The session is new to this call, so its first sentence is the one just added.
        if (refusal) *refusal = session.setAside().value(0);
        return false;
    }
    context->insert(createOpportunity(w, event));
    return true;
}

} // namespace qm
