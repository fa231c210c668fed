// Conversions between string-backed enumerations and their raw texts.
// Each enumeration declares toRaw() as an overload and specialises
// fromRaw<E>() (exact, case-sensitive match; none for any other text) and,
// where it lists its cases, allCases<E>().
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace qm {

template <class E> std::optional<E> fromRaw(const QString& raw);
template <class E> QList<E> allCases();

} // namespace qm
