/*
 * Turns the state of the pairing and of the sync into what the footer shows, without touching a
 * widget or keeping anything between calls. make() derives the action button, the dot and the
 * unpair button from the link state and the stored bond. The text functions word the machine's
 * name and the question before unpairing, and phoneChangesLines() builds the notice line by line
 * from the troubles it is given. The caller asks again after each change and replaces what it had.
 */
#include "views/main/PairingFooterModel.h"

#include "views/kit/BrandColor.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>
#include <QDir>

namespace qm {

namespace {
constexpr TextContext trPairingFooter{ "PairingFooter" };

// Shared by the tooltip and the title of the question, so both call the device the same; "iPhone"
// stands in only when there is no name at all.
QString peerName(const std::optional<QString>& peerDisplayName)
{
    return peerDisplayName ? *peerDisplayName : trPairingFooter("iPhone");
}
} // namespace

// Paired is tested before the bond, so a live link offers the import whatever bondStored says.
// Without a link, a stored bond gives Reconnect and no bond gives Pair.
PairingFooterModel PairingFooterModel::make(LinkState state, bool bondStored)
{
    PairingFooterModel m;
    if (state == LinkState::Paired) {
        m.action = Action::ImportEvents;
        m.actionTitle = trPairingFooter("Import Events");
        m.actionSymbol = Symbol::squareAndArrowDown;
        m.actionColor = BrandColor::accent();
        m.actionEnabled = true;
    } else if (bondStored) {
        m.action = Action::Reconnect;
        m.actionTitle = trPairingFooter("Reconnect iPhone");
        m.actionSymbol = Symbol::arrowTriangle2Circlepath;
        m.actionColor = BrandColor::pending();
        // While an attempt is in progress the button keeps its title but cannot be clicked, so a
        // second attempt cannot be started from it. Pair follows the same rule below.
        m.actionEnabled = !isInProgress(state);
    } else {
        m.action = Action::Pair;
        m.actionTitle = trPairingFooter("Pair iPhone");
        m.actionSymbol = Symbol::qrcode;
        m.actionColor = BrandColor::accent();
        m.actionEnabled = !isInProgress(state);
    }
    // The dot follows the link state alone. With a bond stored but no link or attempt, the button
    // has the pending colour while the dot is inactive.
    switch (state) {
    case LinkState::Paired: m.dotColor = BrandColor::accent(); break;
    case LinkState::Connecting:
    case LinkState::Reconnecting: m.dotColor = BrandColor::pending(); break;
    default: m.dotColor = BrandColor::inactive(); break;
    }
    // A stored bond is enough, so a pairing can be forgotten while the iPhone is away. The test
    // for Paired is needed as well, because the footer passes false for the bond in that state.
    m.showsUnpair = state == LinkState::Paired || bondStored;
    return m;
}

// An empty display name counts as not set, and so does a host name that is present but empty: ""
// with "desk-7" gives "desk-7", and "" with "" gives "Mac".
QString PairingFooterModel::machineName(const QString& displayName, const std::optional<QString>& hostName)
{
    if (!displayName.isEmpty()) return displayName;
    if (hostName && !hostName->isEmpty()) return *hostName;
    return QStringLiteral("Mac");
}

QString PairingFooterModel::unpairTooltip(const std::optional<QString>& peerDisplayName)
{
    return trPairingFooter("Forget pairing with %1").arg(peerName(peerDisplayName));
}

QString PairingFooterModel::forgetTitle(const std::optional<QString>& peerDisplayName)
{
    return trPairingFooter("Forget pairing with %1?").arg(peerName(peerDisplayName));
}

QString PairingFooterModel::forgetMessage() { return trPairingFooter("You'll need to scan the QR code again to re-pair."); }

// Each trouble is tested on its own, so several can show at once, and no trouble gives an empty
// list, which hides the notice. An empty text means that the trouble does not exist; otherwise the
// text is the reason or the path put into the line. With setAside true and waitFor holding only
// diskFull, the result is two lines, the one about the disk first.
QStringList PairingFooterModel::phoneChangesLines(const QList<StoreCondition>& waitFor, bool setAside,
                                                  const QString& notKept, const DeltaJournal::Trouble& messages,
                                                  const QString& eventsKeptAside, const QString& refusedChange,
                                                  const MessagesKeeping& keeping)
{
    QStringList lines;
    if (!keeping.markNotWritten.isEmpty())
        lines << trPairingFooter("Messages from the iPhone are not kept until the list of events to ask again can be "
                                 "written (%1).")
                     .arg(keeping.markNotWritten);
    if (!keeping.notKept.isEmpty())
        lines << trPairingFooter("A message from the iPhone that cannot be asked for again could not be kept on disk "
                                 "(%1); keep Quillmere open until it is stored.")
                     .arg(keeping.notKept);
    // A single trouble with two wordings: the file's new place is named only when it was kept
    // aside. Reason and path go into one arg call, which fills %1 and %2 in one pass; with two
    // chained calls, a "%2" inside the reason would be taken for the place of the path.
    if (!keeping.unread.isEmpty())
        lines << (keeping.keptAside.isEmpty()
                      ? trPairingFooter("A message from the iPhone kept by an earlier run could not be read (%1).")
                            .arg(keeping.unread)
                      : trPairingFooter("A message from the iPhone kept by an earlier run could not be read (%1); it "
                                        "was kept aside as %2.")
                            .arg(keeping.unread, QDir::toNativeSeparators(keeping.keptAside)));
    // This one is a count rather than a text, so zero is what leaves the line out.
    if (keeping.askedAgainLate > 0)
        lines << trPairingFooter("The iPhone did not send %1 event(s) asked for again in time; they are asked for again "
                                 "when it next connects.")
                     .arg(keeping.askedAgainLate);
    // The lines keep the order of waitFor, and none adds nothing: diskFull, none, readOnly gives
    // two lines, the disk first. Repeated conditions are not merged here, so a condition listed
    // twice would be told twice.
    for (const StoreCondition condition : waitFor) {
        switch (condition) {
        case StoreCondition::none: break;
        case StoreCondition::unreadable:
            lines << trPairingFooter("Changes from the iPhone wait until the store can be read.");
            break;
        case StoreCondition::diskFull:
            lines << trPairingFooter("Changes from the iPhone wait until the disk has free space.");
            break;
        case StoreCondition::heldElsewhere:
            lines << trPairingFooter("Changes from the iPhone wait until another program lets go of the store.");
            break;
        case StoreCondition::readOnly:
            lines << trPairingFooter("Changes from the iPhone wait until the store or the photos folder can be written to.");
            break;
        case StoreCondition::earlierEdits:
            lines << trPairingFooter("Changes from the iPhone wait until your earlier edits are saved.");
            break;
        }
    }
    if (setAside) lines << trPairingFooter("Some changes from the iPhone were set aside; their events are asked for again.");
    if (!notKept.isEmpty())
        lines << trPairingFooter("Quillmere could not save which events to ask the iPhone for again (%1); keep it open "
                                 "until the changes that wait are stored.")
                     .arg(notKept);
    // The path is for the user to find the file by, so it is shown with the separators of the
    // platform, as backslashes on Windows. The other paths in these lines are treated alike.
    if (!eventsKeptAside.isEmpty())
        lines << trPairingFooter("Quillmere could not read which events to ask the iPhone for again; the list was kept "
                                 "aside as %1, and every event is asked for again when the iPhone connects.")
                     .arg(QDir::toNativeSeparators(eventsKeptAside));
    // From here on the lines concern the other direction, the messages on their way to the iPhone.
    // They do not exclude one another: a file can be reported as kept aside while a failed save is
    // reported too.
    if (messages.reading)
        lines << trPairingFooter("Reading the messages waiting to be sent to the iPhone; new ones go after them.");
    if (!messages.unread.isEmpty())
        lines << trPairingFooter("Quillmere cannot read the messages waiting to be sent to the iPhone (%1) and tries "
                                 "again; the new ones wait beside them.")
                     .arg(messages.unread);
    if (!messages.notSaved.isEmpty())
        lines << trPairingFooter("Quillmere could not save the messages waiting to be sent to the iPhone (%1); keep it "
                                 "open until they are saved or sent.")
                     .arg(messages.notSaved);
    if (!messages.keptAside.isEmpty())
        lines << trPairingFooter("Messages for the iPhone that could not be read whole were kept aside as %1.")
                     .arg(QDir::toNativeSeparators(messages.keptAside));
    if (!messages.leftOut.isEmpty())
        lines << trPairingFooter("A message for the iPhone could not be written (%1) and was left out; the others "
                                 "are kept and sent.")
                     .arg(messages.leftOut);
    // The only line about a change that is dropped rather than waiting or asked for again, which
    // is why it stands apart at the end.
    if (!refusedChange.isEmpty())
        lines << trPairingFooter("A change from the iPhone could not be read (%1) and was not applied.")
                     .arg(refusedChange);
    return lines;
}

} // namespace qm
