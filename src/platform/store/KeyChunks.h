// Reading rows by key in statements of a bounded size: the keys go in chunks
// of up to 256, each with its "?,?,…" marks for "Z_PK IN (…)" and the values
// to bind. Chunks of one size give the same SQL, so they share a prepared
// statement.
#pragma once

#include <QString>
#include <QVariantList>

#include <algorithm>
#include <vector>

namespace qm {

// Calls each(marks, binds) per chunk; stops and returns false as soon as a
// call returns false.
template <typename Each>
bool forEachKeyChunk(const std::vector<qint64>& keys, Each&& each)
{
    constexpr size_t chunk = 256;
    for (size_t start = 0; start < keys.size(); start += chunk) {
        const size_t n = std::min(chunk, keys.size() - start);
        QString marks = QStringLiteral("?");
        for (size_t i = 1; i < n; ++i) marks += QStringLiteral(",?");
        QVariantList binds;
        binds.reserve(qsizetype(n));
        for (size_t i = 0; i < n; ++i) binds.append(keys[start + i]);
        if (!each(marks, binds)) return false;
    }
    return true;
}

} // namespace qm
