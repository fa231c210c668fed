// A list model over stored records that follows the store. It re-runs its
// query when records of the types it watches are inserted, deleted or
// written, and reports the difference as removed, moved, inserted and changed
// rows, so that a view over it keeps its selection, scroll position and
// focus. It never resets itself after it was first filled.
//
// A run of the query during which a read of the store failed is no answer:
// the rows stay those of the last run that read whole (none before one
// did), readFailed() says so, and the query runs again on each of the
// context's retryReads() until it reads whole. Once reads recover, every
// row is told changed, so that values a row could not read show.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QStringList>
#include <functional>

namespace qm {

class ModelContext;
class Record;

class LiveListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The record behind a row, as a Record*.
    static constexpr int RecordRole = Qt::UserRole + 100;

    using Query = std::function<QList<Record*>()>;
    using Data = std::function<QVariant(Record*, int role)>;

    // Watches the record types named in watchedTypes (their entity names);
    // an empty list watches every type.
    LiveListModel(ModelContext* context, QStringList watchedTypes, QObject* parent = nullptr);

    // Sets the query and applies its result at once.
    void setQuery(Query query);
    // How a row answers data(); Qt::DisplayRole and RecordRole are answered
    // without it when it is unset.
    void setData(Data data) { data_ = std::move(data); }

    // Re-runs the query now and applies the difference; keeps the rows when
    // a read failed during the run.
    void refresh();
    // Whether the last run met a failed read (the rows are not current),
    // and SQLite's words for it.
    bool readFailed() const { return readFailed_; }
    QString readError() const { return readError_; }
    // Whether a run ever read whole: the rows are then what the store held
    // at that run, else they are none only because nothing could be read.
    bool hasRead() const { return hasRead_; }
    // Tells the views that every row's data changed, for data that depends
    // on more than the records (a time relative to now).
    void reportAllChanged();

    Record* recordAt(int row) const;
    template <class T> T* at(int row) const { return static_cast<T*>(recordAt(row)); }
    // The row of a record, or -1.
    int rowOf(const Record* record) const;
    // Every row's record; not to be asked while a difference is applied.
    const QList<Record*>& records() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // After every run of the query, whether anything moved or not, and
    // whether it read whole or not (see readFailed()).
    void refreshed();

private:
    void apply(const QList<Record*>& next);
    void removeLeaving(const QSet<Record*>& nextSet);
    void insertArriving(const QList<Record*>& next, const QSet<Record*>& kept);
    // While a difference is applied, rows_ holds a gap of unused entries at
    // gapBegin_ that moves only forward (inserting) or only backward
    // (removing), so that applying many runs moves each row at most once.
    void moveGapTo(qsizetype row);

    ModelContext* context_;
    QSet<QString> watched_;
    Query query_;
    Data data_;
    QList<Record*> rows_;
    bool readFailed_ = false;
    bool hasRead_ = false;
    QString readError_;
    qsizetype gapBegin_ = 0;
    qsizetype gapSize_ = 0;
};

} // namespace qm
