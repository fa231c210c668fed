// A caller's own compact index of the records of one type, made from chosen
// properties: filled by one projecting query the first time it is brought
// up to date, then kept current from the context's notices. A record
// written in one of those properties is read again from its object (which a
// write always holds in memory), an inserted one is added, a deleted one
// dropped; records that stop or start matching where leave or join. The
// search index, the dashboards' figures and the contact list keep their
// per-record values this way instead of reading every record again.
//
// A subclass says what it keeps: put() is handed each row (the properties in
// the order given, as a projection reads them), remove() each key that goes,
// clear() before a fill.
#pragma once

#include "platform/store/Projection.h"

#include <QObject>
#include <QSet>
#include <QPointer>
#include <functional>
#include <vector>

namespace qm {

class ModelContext;
class Record;

class RecordIndex : public QObject {
    Q_OBJECT
public:
    RecordIndex(ModelContext* context, const EntityDescription& entity, std::vector<int> properties,
                PredicateRef where = {}, QObject* parent = nullptr);
    ~RecordIndex() override;

    // Applies what changed since the last call (the first call fills the
    // index). True when any row was put or removed. A record whose values
    // could not be read is not put (nor removed): it stays to be read again
    // by the next call, and error says why (so does a fill that failed,
    // which the next call makes again). While such records wait, the
    // context's retryReads() makes that call: put() and remove() may then
    // come between the owner's own calls.
    bool update(QString* error = nullptr);
    // The next update() fills the index anew.
    void invalidate();
    // Follows the context's notices from now on as if the index were filled,
    // without reading: for a caller that fills it itself from a snapshot of
    // the stored rows taken after this call (on a connection of its own),
    // while the context has no unsaved change. The next update() applies
    // what the notices named since.
    void followFromHere();
    // Whether update() has work to do.
    bool isCurrent() const { return filled_ && dirty_.isEmpty() && removed_.isEmpty(); }
    ModelContext* context() const { return context_; }

protected:
    virtual void clear() = 0;
    virtual void put(const ProjectedRow& row) = 0;
    virtual void remove(qint64 key) = 0;

private:
    void written(Record* r, int property);

    QPointer<ModelContext> context_;
    const EntityDescription* entity_;
    std::vector<int> properties_;
    PredicateRef where_;
    std::vector<bool> watched_; // per property: a write to it changes a row
    bool filled_ = false;
    QSet<qint64> dirty_; // keys of records to read again
    bool readAgain_ = false; // some of them because their read failed
    QSet<qint64> removed_;
};

} // namespace qm

namespace qm {

// A RecordIndex whose three steps are functions.
class RecordIndexOf : public RecordIndex {
public:
    struct Steps {
        std::function<void()> clear;
        std::function<void(const ProjectedRow&)> put;
        std::function<void(qint64)> remove;
    };
    RecordIndexOf(ModelContext* context, const EntityDescription& entity, std::vector<int> properties, Steps steps,
                  PredicateRef where = {}, QObject* parent = nullptr)
        : RecordIndex(context, entity, std::move(properties), std::move(where), parent), steps_(std::move(steps))
    {
    }

protected:
    void clear() override { steps_.clear(); }
    void put(const ProjectedRow& row) override { steps_.put(row); }
    void remove(qint64 key) override { steps_.remove(key); }

private:
    Steps steps_;
};

} // namespace qm
