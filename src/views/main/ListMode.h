// The five ways the main window presents the selected event.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QString>
#include <array>
#include <optional>

namespace qm {

enum class ListMode { Dashboard, Contacts, Companies, Opportunities, Drafts };

inline constexpr std::array<ListMode, 5> allListModes{ ListMode::Dashboard, ListMode::Contacts, ListMode::Companies,
                                                       ListMode::Opportunities, ListMode::Drafts };

QString toRaw(ListMode mode);
// Exact, case-sensitive match of one of the five raw texts.
std::optional<ListMode> listModeFromRaw(const QString& raw);

// Title and symbol of a mode button in the top bar.
QString listModeTitle(ListMode mode);
Symbol listModeSymbol(ListMode mode);

} // namespace qm
