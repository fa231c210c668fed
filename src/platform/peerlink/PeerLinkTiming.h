// Time limits of one peer link: how long a new connection may take to send
// its invitation, how long a bonded peer may take to answer the key
// challenge, how often an idle link sends a keep-alive frame, and after how
// long without any frame from the other side the link counts as dead.
#pragma once

namespace qm {

struct PeerLinkTiming {
    int invitationTimeoutMs = 10'000;
    int answerTimeoutMs = 30'000; // the owner's answer to an invitation
    int proofTimeoutMs = 10'000;
    int keepAliveIntervalMs = 10'000;
    int deadLinkTimeoutMs = 35'000;
};

} // namespace qm
