// Table-driven implementation helpers for string-backed enumerations; used
// by the .cpp files that define toRaw(), fromRaw<E>() and allCases<E>().
#pragma once

#include <QList>
#include <QString>
#include <iterator>
#include <optional>
#include <utility>

namespace qm::rawenum {

template <class E, std::size_t N> QString toRaw(const std::pair<E, const char*> (&table)[N], E value)
{
    for (const auto& [v, raw] : table)
        if (v == value) return QString::fromLatin1(raw);
    return QString();
}

template <class E, std::size_t N>
std::optional<E> fromRaw(const std::pair<E, const char*> (&table)[N], const QString& raw)
{
    for (const auto& [v, text] : table)
        if (raw == QLatin1String(text)) return v;
    return std::nullopt;
}

template <class E, std::size_t N> QList<E> cases(const std::pair<E, const char*> (&table)[N])
{
    QList<E> out;
    for (const auto& entry : table) out.append(entry.first);
    return out;
}

} // namespace qm::rawenum
