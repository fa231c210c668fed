// Indexes a record type asks the store for beside its own (those on the
// to-one ends and on the unique property): a narrow index over the few
// columns that counts and sorts read, so that SQLite answers them from the
// index alone instead of stepping through wide rows. A store file made
// before an index was asked for gets it when it is next opened.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace qm {

struct StoreIndex {
    QString entity;      // the record type's name
    QString name;        // unique within the store
    QStringList columns; // stored property names, in index order
};

// Asks for an index; call before the store is opened. Asking again for an
// index of the same name replaces it.
void registerStoreIndex(const StoreIndex& index);

// Every index asked for, in the order asked.
std::vector<StoreIndex> registeredStoreIndexes();

} // namespace qm
