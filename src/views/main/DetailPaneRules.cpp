#include "views/main/DetailPaneRules.h"

#include <QCoreApplication>

namespace qm {

namespace {
DetailPaneRules::Result placeholder(const char* symbol, const char* key)
{
    return { DetailPaneRules::Content::Placeholder, QString::fromLatin1(symbol),
             QCoreApplication::translate("DetailPane", key) };
}
} // namespace

DetailPaneRules::Result DetailPaneRules::resolve(ListMode mode, const Selection& s)
{
    switch (mode) {
    case ListMode::Dashboard: return placeholder("chart.bar.fill", "Select a tab to see details");
    case ListMode::Contacts:
        if (s.contact) return { Content::Contact, {}, {} };
        return placeholder("person.fill", "Select a contact to see details");
    case ListMode::Companies:
        if (s.company && s.hasEvent) return { Content::Company, {}, {} };
        return placeholder("building.2.fill", "Select a company to see details");
    case ListMode::Opportunities:
        if (s.opportunity && s.hasEvent) return { Content::Opportunity, {}, {} };
        return placeholder("target", "Select an opportunity to see details");
    case ListMode::Drafts:
        if (s.draft) return { Content::Draft, {}, {} };
        return placeholder("envelope.fill", "Select a draft to edit");
    }
    return placeholder("chart.bar.fill", "Select a tab to see details");
}

} // namespace qm
