// Makes this host reachable on the peer link: a TLS listener with a key and
// certificate made fresh at each start, announced by DNS-SD under the service
// type ("quillmere-pair" becomes "_quillmere-pair._tcp") with the discovery
// information as TXT records. Each connecting peer's invitation is handed to
// the owner, who accepts it into a session or declines it. A start that
// cannot listen or announce (no Avahi daemon) is reported, never thrown.
#pragma once

#include "platform/peerlink/PeerID.h"
#include "platform/peerlink/PeerInvitation.h"
#include "platform/peerlink/PeerLinkTiming.h"
#include "platform/peerlink/TlsIdentity.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace qm {

class PeerLink;
class ServiceAnnouncer;
class TlsListener;

class PeerAdvertiser : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress listenAddress = QHostAddress::Any;
        quint16 port = 0;           // 0: any free port
        bool announce = true;       // false: listen only, peers connect by address
        int interfaceIndex = -1;    // DNS-SD interface, -1 for all
        int maxPendingLinks = 8;    // connections not yet answered
        PeerLinkTiming timing;
    };

    PeerAdvertiser(PeerID localPeer, QMap<QString, QString> discoveryInfo, QString serviceType,
                   Options options, QObject* parent = nullptr);
    ~PeerAdvertiser() override;

    void startAdvertisingPeer();
    void stopAdvertisingPeer();

    bool isListening() const;
    quint16 serverPort() const;
    const PeerID& localPeer() const { return localPeer_; }
    const QMap<QString, QString>& discoveryInfo() const { return discoveryInfo_; }
    QString serviceType() const { return serviceType_; }
    // "_<service type>._tcp", or nothing when the type is not a valid name
    // (1 to 15 lower-case letters, digits and inner hyphens).
    static std::optional<QString> dnsSdServiceType(const QString& serviceType);

Q_SIGNALS:
    void didReceiveInvitation(qm::PeerInvitation invitation);
    void didNotStartAdvertising(QString errorDescription);
    void didStartAdvertising();

private:
    void onIncomingConnection(qintptr socketDescriptor);
    void reportFailure(const QString& description);
    int pendingLinkCount();

    PeerID localPeer_;
    QMap<QString, QString> discoveryInfo_;
    QString serviceType_;
    Options options_;
    std::optional<TlsIdentity> identity_;
    std::unique_ptr<TlsListener> listener_;
    ServiceAnnouncer* announcer_ = nullptr;
    QList<QPointer<PeerLink>> pending_;
};

} // namespace qm
