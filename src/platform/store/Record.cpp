/*
 * Carries the property reads and writes of records and keeps both ends of a relationship in step.
 * An attribute read goes from value() through peek(), which has the context fetch a value still
 * unread, to the sorted entries of the value set. A write first loads what is unread, then
 * replaces the entry and tells the record's observers before its context. Relationship edits go
 * through linkToOne() on the record that has the to-one end, since that end decides which to-many
 * list a record belongs to.
 */
#include "platform/store/Record.h"

#include "platform/store/ModelContext.h"

#include <QSet>
#include <algorithm>

namespace qm {

namespace {
// The innermost scope alive on this thread, null when there is none. Being per thread, it keeps
// reads on one thread out of a scope opened on another.
thread_local ObservationScope* currentScope = nullptr;
}

// Binary search for the first entry not below property, so the caller must still check what it
// got: with entries 1, 4 and 7, asking for 5 gives the entry of 7, and asking for 9 gives the end.
QList<ValueSet::Entry>::const_iterator ValueSet::find(int property) const
{
    return std::lower_bound(entries_.begin(), entries_.end(), property,
                            [](const Entry& e, int p) { return e.property < p; });
}

const QVariant& ValueSet::operator[](size_t property) const
{
    // One shared invalid value lets a missing property be answered by reference too.
    static const QVariant none;
    const auto it = find(int(property));
    return it != entries_.end() && it->property == int(property) ? it->value : none;
}

void ValueSet::set(int property, QVariant v) { exchange(property, std::move(v)); }

// Keeps the entries sorted and free of invalid values. With entries 1 and 4, a valid value for 6
// is appended, one for 3 is inserted between them, one for 4 is swapped in, and an invalid one for
// 4 removes that entry. The result is invalid when nothing was held.
QVariant ValueSet::exchange(int property, QVariant v)
{
    // Rows are read in property order: the common case appends.
    if (entries_.empty() || entries_.back().property < property) {
        if (v.isValid()) entries_.push_back({ property, std::move(v) });
        return {};
    }
    // An index rather than an iterator: the non-const accesses below may detach a list shared with
    // a copy, and an iterator would still point into the old one.
    const qsizetype at = find(property) - entries_.cbegin();
    const bool held = at < entries_.size() && entries_[at].property == property;
    if (held && v.isValid()) {
        std::swap(entries_[at].value, v);
        return v;
    }
    if (held) {
        QVariant old = std::move(entries_[at].value);
        entries_.remove(at);
        return old;
    }
    if (v.isValid()) entries_.insert(at, Entry{ property, std::move(v) });
    return {};
}

bool ValueSet::same(const QVariant& a, const QVariant& b)
{
    // Types are compared first because QVariant's own comparison converts between numbers, so an
    // int 1 would equal a double 1.0.
    if (a.metaType() != b.metaType()) return false;
    // A text copied and not written since shares its characters.
    if (a.metaType() == QMetaType::fromType<QString>()) {
        const QString& x = *static_cast<const QString*>(a.constData());
        const QString& y = *static_cast<const QString*>(b.constData());
        return (x.size() == y.size() && x.constData() == y.constData()) || x == y;
    }
    return a == b;
}

void ValueSet::keepOnly(int keep)
{
    // A new list instead of erasing in place, so the room reserved for the dropped values is given
    // up with them.
    QList<Entry> kept;
    for (Entry& e : entries_)
        if (e.property == keep) kept.push_back(std::move(e));
    entries_ = std::move(kept);
}

BackingData BackingData::create(const EntityDescription& entity)
{
    BackingData d;
    // relationSlot indexes this vector directly, so it needs a slot for each relationship from the
    // start.
    d.relations.resize(size_t(entity.relationshipCount));
    return d;
}

// Scopes form a stack through outer_, and a read is noted in the innermost one only. They must end
// in reverse order on the thread that opened them, or the destructor would restore the wrong
// scope.
ObservationScope::ObservationScope() : outer_(currentScope) { currentScope = this; }
ObservationScope::~ObservationScope() { currentScope = outer_; }

bool ObservationScope::contains(const Record* r, int property) const
{
    return std::find(accesses_.begin(), accesses_.end(), Access{ r, property }) != accesses_.end();
}

void ObservationScope::noteAccess(const Record* r, int property)
{
    if (!currentScope) return;
    Access a{ r, property };
    if (std::find(currentScope->accesses_.begin(), currentScope->accesses_.end(), a) == currentScope->accesses_.end())
        currentScope->accesses_.push_back(a);
}

Record::Record(const EntityDescription& entity) : entity_(&entity), data_(BackingData::create(entity))
{
    // A record made here is about to be given its values one by one: room for
    // all of them at once spares the value set a chain of reallocations (and
    // the heap the scattered blocks they free, which slow every later malloc
    // when many records are built).
    data_.values.reserve(entity.properties.size() - size_t(entity.relationshipCount));
    linkFromRegistry(entity);
    for (const PropertyDescription& p : entity.properties)
        if (p.hasDefault()) data_.values.set(p.index, p.makeDefault());
}

Record::Record(const EntityDescription& entity, BackingData&& data) : entity_(&entity), data_(std::move(data))
{
    // Adds empty slots where the data brought fewer than the type has; those it did bring are
    // kept. Declared defaults are not applied here, as a missing value may be none or simply
    // unread.
    data_.relations.resize(size_t(entity.relationshipCount));
    stored_ = data_.key != 0;
}

Record::~Record() = default;

int Record::addObserver(RecordObserver observer)
{
    if (!observers_) observers_ = std::make_unique<std::vector<ObserverEntry>>();
    // Tokens count upwards and are not handed out again, so removing one twice does nothing the
    // second time.
    const int token = nextObserverToken_++;
    observers_->push_back({ token, std::move(observer) });
    return token;
}

void Record::removeObserver(int token)
{
    if (!observers_) return;
    observers_->erase(std::remove_if(observers_->begin(), observers_->end(),
                                     [token](const ObserverEntry& e) { return e.token == token; }),
                      observers_->end());
}

void Record::noteRead(int property) const { ObservationScope::noteAccess(this, property); }

void Record::notifyWrite(int property)
{
    if (observers_) {
        // Copy: an observer may remove itself while being told.
        const auto entries = *observers_;
        // The copy also means that an observer removed by an earlier one is still called in this
        // round, and one added meanwhile first hears of the next write.
        for (const auto& e : entries) e.fn(this, property);
    }
    if (context_) context_->noteWrite(this, property);
}

void Record::fire() const
{
    if (data_.unread.any() && context_) context_->readAllValues(const_cast<Record*>(this));
}

const QVariant& Record::peek(int property) const
{
    if (context_) {
        // Asks for this one property only, while fire() asks for all that are unread.
        if (data_.unread.test(property)) context_->readValue(const_cast<Record*>(this), property);
        const_cast<Record*>(this)->readStamp_ = context_->readRound_;
    }
    return data_.values[size_t(property)];
}

QVariant Record::value(int property) const
{
    noteRead(property);
    return peek(property);
}

void Record::setValue(int property, const QVariant& v)
{
    const PropertyDescription& p = entity_->properties[size_t(property)];
    Q_ASSERT(!p.isRelationship());
    // Before the exchange, so that old is the stored value and not the blank of an unread
    // property.
    fire();
    if (context_) context_->keepStored(this);
    QVariant old = data_.values.exchange(property, v);
    // Written now, whether or not the stored values could be read: a later
    // read of the others must not bring the stored one back over it.
    data_.unread.reset(property);
    if (context_ && p.isUnique()) context_->uniqueValueChanged(this, old);
    notifyWrite(property);
}

QVariant Record::valueForKey(const QString& name) const
{
    const PropertyDescription* p = entity_->property(name);
    // An unknown name and a relationship both answer an invalid value, the same as an attribute
    // that holds none.
    if (!p || p->isRelationship()) return {};
    return value(p->index);
}

Record* Record::relatedRecord(int property) const
{
    noteRead(property);
    const PropertyDescription& p = entity_->properties[size_t(property)];
    Q_ASSERT(p.kind == Kind::ToOne);
    const RelationSlot& s = data_.relations[size_t(p.relationSlot)];
    if (!s.one && s.pendingKey && context_ && p.target) context_->resolveToOne(const_cast<Record*>(this), p);
    return s.one;
}

void Record::ensureListReady(int property) const
{
    const PropertyDescription& p = entity_->properties[size_t(property)];
    const RelationSlot& s = data_.relations[size_t(p.relationSlot)];
    if (!s.manyReady && context_ && p.target) context_->loadList(const_cast<Record*>(this), p);
}

bool Record::holdsInList(int property, const Record* child) const
{
    // Looks at the child's own end instead of searching the list, so the cost does not grow with
    // the list. A key still pending there is not resolved and counts as pointing elsewhere.
    const PropertyDescription& p = entity_->properties[size_t(property)];
    const PropertyDescription& inv = child->entity_->properties[size_t(p.inverseIndex)];
    return !child->deleted_ && child->data_.relations[size_t(inv.relationSlot)].one == this;
}

QList<Record*>& Record::currentList(int property) const
{
    ensureListReady(property);
    const PropertyDescription& p = entity_->properties[size_t(property)];
    RelationSlot& s = const_cast<RelationSlot&>(data_.relations[size_t(p.relationSlot)]);
    // The count does not say which entries are stale, so one pass checks them all, however many
    // removals came before.
    if (s.stale > 0) {
        s.many.removeIf([&](Record* child) { return !holdsInList(property, child); });
        s.stale = 0;
    }
    return s.many;
}

// The result is the live list: copy it before editing the relationship in a loop over it.
const QList<Record*>& Record::relatedRecords(int property) const
{
    noteRead(property);
    return currentList(property);
}

// Sets this record's to-one end to target and moves this record from the old
// target's list to the new one's. Observers of both inverse lists are told.
void Record::linkToOne(int property, Record* target, bool notifyInverse)
{
    const PropertyDescription& p = entity_->properties[size_t(property)];
    RelationSlot& s = data_.relations[size_t(p.relationSlot)];
    // The old target must be known here, or its list would keep this record.
    if (!s.one && s.pendingKey && context_ && p.target) context_->resolveToOne(this, p);
    if (context_) context_->keepStored(this);
    Record* old = s.one;
    if (old && old != target) old->unlinkFromList(p.inverseIndex, this);
    // This record is in no list of target (its end points elsewhere), so it
    // is appended without a search; a stale entry for it is dropped first.
    QList<Record*>* targetList = nullptr;
    if (target && old != target) {
        const PropertyDescription& inv = target->entity_->properties[size_t(p.inverseIndex)];
        if (target->data_.relations[size_t(inv.relationSlot)].manyReady) targetList = &target->currentList(p.inverseIndex);
    }
    // Set only after currentList() has run above: once this end points at target, a stale entry
    // for this record would pass as valid and the append would add it a second time.
    s.one = target;
    // Cleared for a null target as well, or the next read would resolve the stored target again.
    s.pendingKey = 0;
    if (target && old != target) {
        if (targetList) targetList->append(this);
        // Callers that edit from the list side pass false, as they report the list's change
        // themselves.
        if (notifyInverse && target->observers_) {
            const auto entries = *target->observers_;
            for (const auto& e : entries) e.fn(target, p.inverseIndex);
        }
        if (notifyInverse && target->context_) Q_EMIT target->context_->recordChanged(target, p.inverseIndex);
    }
    // A new record related to a stored one joins its context, and the other way round.
    if (target && context_ && !target->context_) context_->insert(target);
    else if (target && !context_ && target->context_) target->context_->insert(this);
}

void Record::unlinkFromList(int property, Record* child)
{
    const PropertyDescription& p = entity_->properties[size_t(property)];
    RelationSlot& s = data_.relations[size_t(p.relationSlot)];
    // From a, b, c, taking out c shortens the list at once; taking out a leaves all three entries
    // with stale at 1 until currentList() runs.
    if (s.manyReady && !s.many.isEmpty()) {
        if (s.many.last() == child) s.many.removeLast();
        else ++s.stale;
    }
    if (observers_) {
        const auto entries = *observers_;
        for (const auto& e : entries) e.fn(this, property);
    }
    if (context_) Q_EMIT context_->recordChanged(this, property);
}

void Record::setRelatedRecord(int property, Record* target)
{
    Q_ASSERT(entity_->properties[size_t(property)].kind == Kind::ToOne);
    linkToOne(property, target, true);
    notifyWrite(property);
}

void Record::setRelatedRecords(int property, const QList<Record*>& targets)
{
    const PropertyDescription& p = entity_->properties[size_t(property)];
    Q_ASSERT(p.kind == Kind::ToMany);
    // A copy, since unlinking the children changes the live list during the loop.
    const QList<Record*> old = currentList(property);
    const QSet<Record*> kept(targets.begin(), targets.end());
    for (Record* child : old) {
        if (!kept.contains(child)) {
            child->linkToOne(p.inverseIndex, nullptr, false);
            child->notifyWrite(p.inverseIndex);
        }
    }
    for (Record* child : targets) {
        // Children that already point here are neither linked nor reported again.
        if (child->data_.relations[size_t(child->entity_->properties[size_t(p.inverseIndex)].relationSlot)].one != this) {
            child->linkToOne(p.inverseIndex, this, false);
            child->notifyWrite(p.inverseIndex);
        }
    }
    RelationSlot& s = data_.relations[size_t(p.relationSlot)];
    // Replaces what the appends built, to give the order asked for: from a, b to c, b the steps
    // above leave b, c.
    s.many = targets;
    s.stale = 0;
    notifyWrite(property);
}

void Record::appendRelated(int property, Record* target)
{
    const PropertyDescription& p = entity_->properties[size_t(property)];
    Q_ASSERT(p.kind == Kind::ToMany && target);
    // Must come first, because linkToOne() appends only to a list that is ready.
    ensureListReady(property);
    target->linkToOne(p.inverseIndex, this, false);
    target->notifyWrite(p.inverseIndex);
    notifyWrite(property);
}

void Record::removeRelated(int property, Record* target)
{
    const PropertyDescription& p = entity_->properties[size_t(property)];
    Q_ASSERT(p.kind == Kind::ToMany && target);
    ensureListReady(property);
    // Without this check, a target that belongs to another record would be cut from that one.
    if (!holdsInList(property, target)) return;
    target->linkToOne(p.inverseIndex, nullptr, false);
    target->notifyWrite(p.inverseIndex);
    notifyWrite(property);
}

} // namespace qm
