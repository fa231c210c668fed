// What a fetch asks for: a predicate over a record's properties, sort
// descriptors applied in order (stable), and an optional limit.
//
// `where` is a predicate the store runs in SQL (see Predicate.h); `predicate`
// is a C++ closure for the rare rule SQL cannot say, tested on the records
// that `where` lets through. A sort made from an attribute (by a key or by an
// attribute's accessor) is sorted over that attribute's values alone; a sort
// made from any other function loads what the function reads.
#pragma once

#include "platform/store/Predicate.h"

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
int compareText(QStringView a, QStringView b);
inline int compareText(const QString& a, const QString& b) { return compareText(QStringView(a), QStringView(b)); }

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
    std::function<int(const T*, const T*)> compare{};
    int property = -1; // the attribute sorted by, when the sort is by one
    bool reverse = false;

    template <class V> static SortDescriptor by(V (T::*getter)() const, SortOrder order = SortOrder::Forward)
    {
        const bool reverse = order == SortOrder::Reverse;
        SortDescriptor d{ [getter, reverse](const T* a, const T* b) {
            const int c = compareValues((a->*getter)(), (b->*getter)());
            return reverse ? -c : c;
        } };
        if constexpr (requires { T::propertyOf(getter); }) d.property = T::propertyOf(getter);
        d.reverse = reverse;
        return d;
    }
    template <Kind K> static SortDescriptor by(AttributeKey<T, K> key, SortOrder order = SortOrder::Forward)
    {
        using Value = typename KindTraits<K>::type;
        const int index = key.index;
        const bool reverse = order == SortOrder::Reverse;
        return { [index, reverse](const T* a, const T* b) {
                    const int c = compareValues(KindTraits<K>::from(a->value(index)), KindTraits<K>::from(b->value(index)));
                    (void)sizeof(Value);
                    return reverse ? -c : c;
                },
                 index, reverse };
    }
};

template <class T> struct FetchDescriptor {
    std::function<bool(const T*)> predicate{};
    std::vector<SortDescriptor<T>> sortBy{};
    std::optional<int> fetchLimit{};
    Predicate<T> where{};
};

} // namespace qm
