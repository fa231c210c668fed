/*
 * Lets all copies of one invitation share a single answer: each copy points to the same State,
 * whose flag the first accept or decline sets. If the last copy goes with the flag unset, the
 * State's destructor declines the link.
 */
#include "platform/peerlink/PeerInvitation.h"

#include "platform/peerlink/PeerLink.h"
#include "platform/peerlink/PeerSession.h"

#include <QPointer>

namespace qm {

struct PeerInvitation::State {
    QPointer<PeerLink> link;
    PeerID peer;
    QByteArray context;
    bool answered = false;

    ~State()
    {
        if (!answered && link)
            link->decline();
    }
};

PeerInvitation::PeerInvitation(PeerLink* link)
    : d(std::make_shared<State>())
{
    d->link = link;
    d->peer = link->peerID();
    d->context = link->context();
}

PeerID PeerInvitation::peer() const
{
    return d ? d->peer : PeerID{};
}

QByteArray PeerInvitation::context() const
{
    return d ? d->context : QByteArray{};
}

bool PeerInvitation::isAnswered() const
{
    return !d || d->answered;
}

bool PeerInvitation::accept(PeerSession* session) const
{
    if (!d || d->answered || !session)
        return false;
    // Set before the link is checked, so an accept that finds the link gone still counts as the
    // answer.
    d->answered = true;
    return d->link && session->adoptLink(d->link);
}

void PeerInvitation::decline() const
{
    if (!d || d->answered)
        return;
    d->answered = true;
    if (d->link)
        d->link->decline();
}

} // namespace qm
