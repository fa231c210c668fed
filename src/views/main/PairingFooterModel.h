// What the sidebar's pairing footer shows, worked out afresh from the link
// state and whether a pairing bond is stored: the action button, the state
// dot, the unpair button and the identity texts; and the lines of its notice
// about changes from the iPhone.
#pragma once

#include "views/kit/SymbolTable.h"

#include "peer/DeltaJournal.h"
#include "views/handles/LinkState.h"
#include "platform/store/StoredChange.h"
#include "sync/KeptMessages.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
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

    // The notice's lines: first what keeps the iPhone's messages from being
    // kept (keeping: the mark of messages in hand not written, a message
    // that cannot be asked again not kept, a kept one not read back, events
    // asked again that did not come in time), then
    // one for each condition the waiting changes wait for, then whether changes were set aside, then why the events to ask
    // for again could not be saved (when notKept says why), then where a
    // list of them that could not be read whole was kept aside (when
    // eventsKeptAside says), then what keeps the messages waiting for the
    // iPhone from their file, and a message of them left out as one that
    // cannot be written; last, the last change from the iPhone refused for
    // what it holds (when refusedChange says what and why).
    static QStringList phoneChangesLines(const QList<StoreCondition>& waitFor, bool setAside, const QString& notKept,
                                         const DeltaJournal::Trouble& messages = {},
                                         const QString& eventsKeptAside = {}, const QString& refusedChange = {},
                                         const MessagesKeeping& keeping = {});
};

} // namespace qm
