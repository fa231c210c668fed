// One invitation from a connecting peer, handed to the advertiser's owner:
// the inviting peer, the context it sent, and the answer. Accepting joins the
// link to a session; declining, or dropping every copy unanswered, sends the
// decline and closes the link. Only the first answer counts.
#pragma once

#include "platform/peerlink/PeerID.h"

#include <QByteArray>
#include <QMetaType>

#include <memory>

namespace qm {

class PeerLink;
class PeerSession;

class PeerInvitation {
public:
    PeerInvitation() = default;
    explicit PeerInvitation(PeerLink* link);

    PeerID peer() const;
    QByteArray context() const;
    bool isAnswered() const;

    // False when already answered or the peer has gone meanwhile.
    bool accept(PeerSession* session) const;
    void decline() const;

private:
    struct State;
    std::shared_ptr<State> d;
};

} // namespace qm

Q_DECLARE_METATYPE(qm::PeerInvitation)
