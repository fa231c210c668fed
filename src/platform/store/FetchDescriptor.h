// What a fetch asks for: a predicate over a record's properties, sort
// descriptors applied in order (stable), and an optional limit.
#pragma once


#include <QDateTime>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

enum class SortOrder { Forward, Reverse };

// Ordering of single values as the store sorts them: texts in the localized
// standard order (case-insensitive, numbers by value), none before any value.
int compareText(const QString& a, const QString& b);

inline int compareValues(const QString& a, const QString& b) { return compareText(a, b); }
inline int compareValues(const QDateTime& a, const QDateTime& b) { return a < b ? -1 : (b < a ? 1 : 0); }
inline int compareValues(const QUuid& a, const QUuid& b)
{
    return compareText(a.toString(QUuid::WithoutBraces), b.toString(QUuid::WithoutBraces));
}
template <class T> int compareValues(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }
template <class T> int compareValues(const std::optional<T>& a, const std::optional<T>& b)
{
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    return compareValues(*a, *b);
}

template <class T> struct SortDescriptor {
    std::function<int(const T*, const T*)> compare;

    template <class V> static SortDescriptor by(V (T::*getter)() const, SortOrder order = SortOrder::Forward)
    {
        const bool reverse = order == SortOrder::Reverse;
        return { [getter, reverse](const T* a, const T* b) {
            const int c = compareValues((a->*getter)(), (b->*getter)());
            return reverse ? -c : c;
        } };
    }
};

template <class T> struct FetchDescriptor {
    std::function<bool(const T*)> predicate;
    std::vector<SortDescriptor<T>> sortBy;
    std::optional<int> fetchLimit;
};

} // namespace qm
