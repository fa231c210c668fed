// What the sidebar's pairing footer shows, worked out afresh from the link
// state and whether a pairing bond is stored: the action button, the state
// dot, the unpair button and the identity texts.
#pragma once

#include "views/kit/SymbolTable.h"

#include "views/handles/LinkState.h"

#include <QColor>
#include <QString>
#include <optional>

namespace qm {

struct PairingFooterModel {
    enum class Action { ImportEvents, Reconnect, Pair };

    Action action = Action::Pair;
    QString actionTitle;
    Symbol actionSymbol = Symbol::None;
    QColor actionColor;
    bool actionEnabled = true;
    QColor dotColor;
    bool showsUnpair = false;

    static PairingFooterModel make(LinkState state, bool bondStored);

    // The footer names this machine by the user's display name when set,
    // else by the computer's name, else "Mac".
    static QString machineName(const QString& displayName, const std::optional<QString>& hostName);
    static QString unpairTooltip(const std::optional<QString>& peerDisplayName);
    static QString forgetTitle(const std::optional<QString>& peerDisplayName);
    static QString forgetMessage();
};

} // namespace qm
