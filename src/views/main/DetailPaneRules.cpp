/*
 * Maps the list mode and the flags of what is selected to a detail kind, or to a placeholder with
 * a symbol and a translated text. It reads no store and keeps no state.
 */
#include "views/main/DetailPaneRules.h"

#include <QCoreApplication>

namespace qm {

namespace {
DetailPaneRules::Result placeholder(Symbol symbol, const char* key)
{
    return { DetailPaneRules::Content::Placeholder, symbol,
             QCoreApplication::translate("DetailPane", key) };
}
} // namespace

DetailPaneRules::Result DetailPaneRules::resolve(ListMode mode, const Selection& s)
{
    switch (mode) {
    case ListMode::Dashboard: return placeholder(Symbol::chartBarFill, "Select a tab to see details");
    case ListMode::Contacts:
        if (s.contact) return { Content::Contact, {}, {} };
        return placeholder(Symbol::personFill, "Select a contact to see details");
    case ListMode::Companies:
        // A company or an opportunity needs its event too: a company with hasEvent false gives the
        // placeholder. Contacts and drafts do without.
        if (s.company && s.hasEvent) return { Content::Company, {}, {} };
        return placeholder(Symbol::building2Fill, "Select a company to see details");
    case ListMode::Opportunities:
        if (s.opportunity && s.hasEvent) return { Content::Opportunity, {}, {} };
        return placeholder(Symbol::target, "Select an opportunity to see details");
    case ListMode::Drafts:
        if (s.draft) return { Content::Draft, {}, {} };
        return placeholder(Symbol::envelopeFill, "Select a draft to edit");
    }
    // Reached only by a mode that no case above names; it gets the dashboard's placeholder.
    return placeholder(Symbol::chartBarFill, "Select a tab to see details");
}

} // namespace qm
