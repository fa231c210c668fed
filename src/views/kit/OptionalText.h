// Whether an optional stored text holds something to show.
#pragma once

#include <QString>

#include <optional>

namespace qm {

inline bool hasText(const std::optional<QString>& s) { return s && !s->isEmpty(); }

} // namespace qm
