// What the detail pane shows for the current mode and selection: the detail
// view of the selected item, or a placeholder with its symbol and text. A
// selection counts only in its own mode.
#pragma once

#include "views/kit/SymbolTable.h"

#include "views/main/ListMode.h"

#include <QString>

namespace qm {

struct DetailPaneRules {
    enum class Content { Placeholder, Contact, Company, Opportunity, Draft };

    struct Selection {
        bool hasEvent = false;
        bool contact = false;
        bool company = false;
        bool opportunity = false;
        bool draft = false;
    };

    struct Result {
        Content content = Content::Placeholder;
        Symbol symbol = Symbol::None; // placeholder only
        QString text;   // placeholder only
    };

    static Result resolve(ListMode mode, const Selection& selection);
};

} // namespace qm
