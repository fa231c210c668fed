// The to-do rows of an event's dashboard: one per kind of pending work, each
// with its count, title, symbol and the list it leads to. Rows 1 to 5 stand
// above a divider; the last row ("Assign owners") below one.
#pragma once

#include "views/kit/SymbolTable.h"

#include "views/main/ListMode.h"
#include "views/dashboards/EventStats.h"

#include <QList>
#include <QString>

namespace qm {

struct NextAction {
    qint64 count = 0;
    QString title;    // resolved for the current locale
    Symbol icon = Symbol::None;
    QString colorHex; // brand colour of the symbol
    ListMode mode = ListMode::Contacts;
    bool present() const { return count >= 1; }
};

struct NextActions {
    static constexpr int rowCount = 6;
    // All six rows in their fixed order, present or not.
    static QList<NextAction> rows(const EventStats& stats);
    // "All caught up — no pending actions".
    static QString allCaughtUpText();
};

} // namespace qm
