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
    for (ListMode m : allListModes)
        if (toRaw(m) == raw) return m;
    return std::nullopt;
}

QString listModeTitle(ListMode mode) { return toRaw(mode); }

QString listModeSymbol(ListMode mode)
{
    switch (mode) {
    case ListMode::Dashboard: return QStringLiteral("chart.bar.fill");
    case ListMode::Contacts: return QStringLiteral("person.2.fill");
    case ListMode::Companies: return QStringLiteral("building.2.fill");
    case ListMode::Opportunities: return QStringLiteral("target");
    case ListMode::Drafts: return QStringLiteral("envelope.fill");
    }
    return {};
}

} // namespace qm
