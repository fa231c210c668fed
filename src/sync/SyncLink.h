// What the sync service needs of the peer link: whether the phone is paired,
// sending one envelope (signed by the link with the pairing key), completing a
// pairing handshake, a signal for every message received from the phone,
// delivered on the main thread in arrival order (told first, at once, as
// taken off the link), and one when the connection closes. The pairing
// service provides it through PairingServiceLink.
#pragma once

#include "peer/PairHandshakePayload.h"
#include "peer/SyncEnvelope.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace qm {

class SyncLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SyncLink() override = default;

    // True only while the pairing state is "paired".
    virtual bool isPaired() const = 0;
    // Hands one envelope to the connected phone. False, with a readable
    // reason ("Not connected to peer", …), when it could not be sent.
    virtual bool send(const SyncEnvelope& envelope, QString* error) = 0;
    virtual void handleHandshake(const PairHandshakePayload& payload) = 0;

Q_SIGNALS:
    void didReceiveSyncData(QByteArray data);
    // A message was taken off the link, emitted in the call that read its
    // last byte: didReceiveSyncData() with it follows on a later turn of the
    // main loop, or nothing, for one that is not the paired phone's. A link
    // that reads no message apart from handing it on need not emit it.
    void messageTaken();
    // The first bytes of a message were read off the link, in the call that
    // read them: messageTaken() follows in the call that reads its last
    // byte, or connectionLost() when the link closes before, or
    // messageCut() when a newer link of the phone replaced the one it came
    // on. A message read whole in one call is told by messageTaken() alone.
    void messageBegun();
    // A message begun was never taken: the link it came on was replaced by
    // a newer one, and the connection goes on over that one.
    void messageCut();
    // The phone connected (the link became "paired").
    void connected();
    // The connection to the phone closed (the link is no longer "paired"):
    // nothing asked on it will be answered. Emitted after every message that
    // arrived before the close.
    void connectionLost();
    // The phone sent a message over the link's size limit (in bytes), which
    // was not read; connectionLost() follows.
    void messageTooLarge(qint64 size, qint64 limit);
};

} // namespace qm
