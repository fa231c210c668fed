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
}

void LiveListModel::setQuery(Query query)
{
    query_ = std::move(query);
    refresh();
}

void LiveListModel::refresh()
{
    apply(query_ ? query_() : QList<Record*>{});
    Q_EMIT refreshed();
}

void LiveListModel::apply(const QList<Record*>& next)
{
    QSet<Record*> nextSet;
    nextSet.reserve(next.size());
    for (Record* r : next) nextSet.insert(r);

    // 1. Rows that left, removed from the bottom up in contiguous runs.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        if (nextSet.contains(rows_[i])) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !nextSet.contains(rows_[first - 1])) --first;
        beginRemoveRows({}, first, i);
        rows_.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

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

    // 3. New rows, inserted in contiguous runs at their places.
    for (int i = 0; i < next.size();) {
        if (i < rows_.size() && rows_[i] == next[i]) {
            ++i;
            continue;
        }
        int end = i;
        while (end < next.size() && !kept.contains(next[end])) ++end;
        if (end == i) { // cannot happen: the kept rows already stand in order
            ++i;
            continue;
        }
        // One insertion per run: the rows behind it move once, not once per new row.
        beginInsertRows({}, i, end - 1);
        rows_.insert(i, end - i, nullptr);
        std::copy(next.cbegin() + i, next.cbegin() + end, rows_.begin() + i);
        endInsertRows();
        i = end;
    }

    // 4. Whatever stayed may show new values.
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
}

Record* LiveListModel::recordAt(int row) const
{
    return row >= 0 && row < rows_.size() ? rows_[row] : nullptr;
}

int LiveListModel::rowOf(const Record* record) const
{
    return int(rows_.indexOf(const_cast<Record*>(record)));
}

void LiveListModel::reportAllChanged()
{
    if (rows_.isEmpty()) return;
    Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
}

int LiveListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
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
