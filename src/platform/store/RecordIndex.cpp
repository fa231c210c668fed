#include "platform/store/RecordIndex.h"

#include "platform/store/ModelContext.h"
#include "platform/store/StoreQuery.h"

namespace qm {

RecordIndex::RecordIndex(ModelContext* context, const EntityDescription& entity, std::vector<int> properties,
                         PredicateRef where, QObject* parent)
    : QObject(parent), context_(context), entity_(&entity), properties_(std::move(properties)), where_(std::move(where)),
      watched_(entity.properties.size(), false)
{
    for (int p : properties_) watched_[size_t(p)] = true;
    if (where_) {
        // A write to what where tests can move a record in or out.
        std::vector<const PredicateNode*> nodes{ where_.get() };
        while (!nodes.empty()) {
            const PredicateNode* n = nodes.back();
            nodes.pop_back();
            if (n->property >= 0) watched_[size_t(n->property)] = true;
            for (const PredicateRef& c : n->children) nodes.push_back(c.get());
        }
    }
    if (!context_) return;
    connect(context_, &ModelContext::recordChanged, this, &RecordIndex::written);
    connect(context_, &ModelContext::recordInserted, this, [this](Record* r) {
        if (filled_ && &r->entityDescription() == entity_) dirty_.insert(r->persistentID());
    });
    // Rows added on another connection have no objects: the next update
    // reads them all in one projection instead of one record at a time.
    connect(context_, &ModelContext::rowsAdded, this, [this](const EntityDescription* e, qint64, qint64) {
        if (filled_ && e == entity_) invalidate();
    });
    // Keys this index holds, its records' own or those they point at, may
    // have been temporary: it is filled anew.
    connect(context_, &ModelContext::keysReassigned, this, [this] {
        if (filled_) invalidate();
    });
    // Rows whose read failed are read again as the context retries its reads
    // (between fills only: a fill is the owner's to ask for).
    connect(context_, &ModelContext::retryReads, this, [this] {
        if (filled_ && readAgain_) update();
    });
    connect(context_, &ModelContext::recordRemoved, this, [this](Record* r) {
        if (!filled_ || &r->entityDescription() != entity_) return;
        dirty_.remove(r->persistentID());
        removed_.insert(r->persistentID());
    });
}

RecordIndex::~RecordIndex() = default;

void RecordIndex::written(Record* r, int property)
{
    if (!filled_ || &r->entityDescription() != entity_ || !watched_[size_t(property)]) return;
    dirty_.insert(r->persistentID());
}

void RecordIndex::invalidate()
{
    filled_ = false;
    readAgain_ = false;
    dirty_.clear();
    removed_.clear();
}

void RecordIndex::followFromHere()
{
    filled_ = true;
    readAgain_ = false;
    dirty_.clear();
    removed_.clear();
}

bool RecordIndex::update(QString* error)
{
    if (!context_) return false;
    if (!filled_) {
        clear();
        dirty_.clear();
        removed_.clear();
        filled_ = context_->project(*entity_, where_, {}, std::nullopt, properties_,
                                    [this](const ProjectedRow& row) { put(row); }, error);
        return true;
    }
    if (dirty_.isEmpty() && removed_.isEmpty()) return false;
    bool changed = !removed_.isEmpty();
    for (qint64 key : std::as_const(removed_)) remove(key);
    removed_.clear();
    ProjectedRow row(*entity_, properties_);
    const QSet<qint64> dirty = std::exchange(dirty_, {});
    QString unread;
    for (qint64 key : dirty) {
        // A value whose read failed answers none: such a row is neither put
        // nor taken out; it stays to be read again by a later update.
        const ReadWatch reads(context_);
        Record* r = context_->recordForKey(*entity_, key);
        const bool matches = r && (!where_ || PredicateEvaluator::matches(*where_, *r));
        if (matches) {
            // Read now, before anything is put: the row reads its record as it is asked.
            row.fromRecord(r);
            for (size_t i = 0; i < properties_.size(); ++i) (void)row.isNil(int(i));
        }
        if (reads.failed()) {
            dirty_.insert(key);
            unread = reads.error();
            continue;
        }
        changed = true;
        if (matches) put(row);
        else remove(key);
    }
    readAgain_ = !unread.isEmpty();
    if (readAgain_ && error) *error = unread;
    return changed;
}

} // namespace qm
