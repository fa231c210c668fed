#include "views/kit/LiveListModel.h"

#include "platform/store/ModelContext.h"
#include "platform/store/Record.h"

#include <QHash>

#include <algorithm>

namespace qm {

LiveListModel::LiveListModel(ModelContext* context, QStringList watchedTypes, QObject* parent)
    : QAbstractListModel(parent), context_(context), watched_(watchedTypes.begin(), watchedTypes.end())
{
    if (!context_) return;
    connect(context_, &ModelContext::entitiesChanged, this, [this](const QSet<QString>& types) {
        if (watched_.isEmpty() || watched_.intersects(types)) refresh();
    });
    connect(context_, &ModelContext::retryReads, this, [this] {
        if (readFailed_) refresh();
    });
    // A row painted while its values could not be read showed none of them.
    connect(context_, &ModelContext::readsRecovered, this, &LiveListModel::reportAllChanged);
}

void LiveListModel::setQuery(Query query)
{
    query_ = std::move(query);
    refresh();
}

void LiveListModel::refresh()
{
    if (!query_) {
        apply({});
        Q_EMIT refreshed();
        return;
    }
    const ReadWatch watch(context_);
    const QList<Record*> next = query_();
    if (watch.failed()) {
        // What was read is not all there is: the rows stay as last read.
        readFailed_ = true;
        readError_ = watch.error();
        Q_EMIT refreshed();
        return;
    }
    readFailed_ = false;
    readError_.clear();
    hasRead_ = true;
    apply(next);
    Q_EMIT refreshed();
}

void LiveListModel::apply(const QList<Record*>& next)
{
    QSet<Record*> nextSet;
    nextSet.reserve(next.size());
    for (Record* r : next) nextSet.insert(r);

    // 1. Rows that left.
    removeLeaving(nextSet);

    // 2. The rows that stayed, in their new relative order.
    QSet<Record*> kept(rows_.begin(), rows_.end());
    QList<Record*> keptOrder;
    keptOrder.reserve(rows_.size());
    for (Record* r : next)
        if (kept.contains(r)) keptOrder.append(r);
    // Compared element by element: QList's own comparison hands a null
    // pointer to memcmp when one side is empty and never allocated.
    const bool sameOrder = keptOrder.size() == rows_.size() &&
                           std::equal(keptOrder.cbegin(), keptOrder.cend(), rows_.cbegin());
    if (!sameOrder) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        QHash<Record*, int> newRow;
        for (int i = 0; i < keptOrder.size(); ++i) newRow.insert(keptOrder[i], i);
        const QModelIndexList persistent = persistentIndexList();
        QModelIndexList to;
        to.reserve(persistent.size());
        for (const QModelIndex& from : persistent) {
            Record* r = from.row() < rows_.size() ? rows_[from.row()] : nullptr;
            to.append(r ? index(newRow.value(r), from.column()) : QModelIndex());
        }
        rows_ = keptOrder;
        changePersistentIndexList(persistent, to);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // 3. New rows.
    insertArriving(next, kept);

    // 4. Whatever stayed may show new values.
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
}

void LiveListModel::moveGapTo(qsizetype row)
{
    if (gapSize_ > 0) {
        Record** d = rows_.data();
        if (row < gapBegin_) std::move_backward(d + row, d + gapBegin_, d + gapBegin_ + gapSize_);
        else if (row > gapBegin_) std::move(d + gapBegin_ + gapSize_, d + row + gapSize_, d + gapBegin_);
    }
    gapBegin_ = row;
}

// Removed from the bottom up in contiguous runs; each run widens the gap.
void LiveListModel::removeLeaving(const QSet<Record*>& nextSet)
{
    gapBegin_ = rows_.size();
    gapSize_ = 0;
    for (qsizetype i = rows_.size() - 1; i >= 0;) {
        if (nextSet.contains(recordAt(int(i)))) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !nextSet.contains(recordAt(int(first - 1)))) --first;
        beginRemoveRows({}, int(first), int(i));
        moveGapTo(i + 1);
        gapBegin_ = first;
        gapSize_ += i - first + 1;
        endRemoveRows();
        i = first - 1;
    }
    const qsizetype remaining = rows_.size() - gapSize_;
    moveGapTo(remaining);
    rows_.resize(remaining);
    gapBegin_ = gapSize_ = 0;
}

// Inserted from the top down in contiguous runs at their places; each run
// fills the front of a gap that starts as wide as all of them.
void LiveListModel::insertArriving(const QList<Record*>& next, const QSet<Record*>& kept)
{
    const qsizetype stayed = rows_.size();
    if (next.size() <= stayed) return; // the kept rows already stand in order
    rows_.resize(next.size());
    Record** d = rows_.data();
    std::move_backward(d, d + stayed, d + next.size());
    gapBegin_ = 0;
    gapSize_ = next.size() - stayed;
    for (qsizetype i = 0; i < next.size();) {
        if (i < rowCount() && recordAt(int(i)) == next[i]) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < next.size() && !kept.contains(next[end])) ++end;
        if (end == i) { // cannot happen: the kept rows already stand in order
            ++i;
            continue;
        }
        beginInsertRows({}, int(i), int(end - 1));
        moveGapTo(i);
        std::copy(next.cbegin() + i, next.cbegin() + end, rows_.begin() + i);
        gapBegin_ = end;
        gapSize_ -= end - i;
        endInsertRows();
        i = end;
    }
    Q_ASSERT(gapSize_ == 0);
    gapBegin_ = gapSize_ = 0;
}

Record* LiveListModel::recordAt(int row) const
{
    if (row < 0 || row >= rows_.size() - gapSize_) return nullptr;
    return row < gapBegin_ ? rows_[row] : rows_[row + gapSize_];
}

int LiveListModel::rowOf(const Record* record) const
{
    Record* r = const_cast<Record*>(record);
    qsizetype i = rows_.indexOf(r);
    if (i >= gapBegin_ && i < gapBegin_ + gapSize_) i = rows_.indexOf(r, gapBegin_ + gapSize_);
    return int(i < gapBegin_ ? i : i - gapSize_);
}

void LiveListModel::reportAllChanged()
{
    if (rows_.isEmpty()) return;
    Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
}

int LiveListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size() - gapSize_);
}

QVariant LiveListModel::data(const QModelIndex& index, int role) const
{
    Record* r = recordAt(index.row());
    if (!r || index.column() != 0) return {};
    if (role == RecordRole) return QVariant::fromValue(static_cast<void*>(r));
    if (data_) return data_(r, role);
    return {};
}

} // namespace qm
