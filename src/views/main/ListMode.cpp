/*
 * Turns a list mode into its raw text and back, and supplies the title and symbol of its button.
 * toRaw() holds the only table of texts here, and both the reverse lookup and the titles go
 * through it.
 */
#include "views/main/ListMode.h"

namespace qm {

QString toRaw(ListMode mode)
{
    switch (mode) {
    case ListMode::Dashboard: return QStringLiteral("Dashboard");
    case ListMode::Contacts: return QStringLiteral("Contacts");
    case ListMode::Companies: return QStringLiteral("Companies");
    case ListMode::Opportunities: return QStringLiteral("Opportunities");
    case ListMode::Drafts: return QStringLiteral("Drafts");
    }
    return {};
}

std::optional<ListMode> listModeFromRaw(const QString& raw)
{
    // The texts come from toRaw() itself, so both directions agree for each listed mode.
    for (ListMode m : allListModes)
        if (toRaw(m) == raw) return m;
    return std::nullopt;
}

QString listModeTitle(ListMode mode) { return toRaw(mode); }

Symbol listModeSymbol(ListMode mode)
{
    switch (mode) {
    case ListMode::Dashboard: return Symbol::chartBarFill;
    case ListMode::Contacts: return Symbol::person2Fill;
    case ListMode::Companies: return Symbol::building2Fill;
    case ListMode::Opportunities: return Symbol::target;
    case ListMode::Drafts: return Symbol::envelopeFill;
    }
    return {};
}

} // namespace qm
