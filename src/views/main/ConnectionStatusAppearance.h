// How the connection status pill looks in each link state: the dot colour
// and the tooltip text.
#pragma once

#include "views/handles/LinkState.h"

#include <QColor>
#include <QString>

namespace qm {

struct ConnectionStatusAppearance {
    QColor dotColor;
    QString tooltip;

    static ConnectionStatusAppearance forState(LinkState state);
};

} // namespace qm
