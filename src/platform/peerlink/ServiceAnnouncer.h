// Announces one DNS-SD service through the local Avahi daemon: instance name,
// service type ("_name._tcp"), port and TXT records, on one interface or on
// all. Reports once that the announcement stands, or that it failed (for
// example when no Avahi daemon can be reached); a name taken by another host
// is replaced by Avahi's alternative name.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>

#include <memory>

namespace qm {

class AvahiQtPoll;

class ServiceAnnouncer : public QObject {
    Q_OBJECT
public:
    static constexpr int allInterfaces = -1;

    ServiceAnnouncer(QString instanceName, QString serviceType, quint16 port,
                     QMap<QString, QString> txtRecords, int interfaceIndex = allInterfaces,
                     QObject* parent = nullptr);
    ~ServiceAnnouncer() override;

    // Connects to the daemon and registers; the outcome arrives as a signal,
    // never from inside this call.
    void start();
    bool isEstablished() const { return established_; }
    QString instanceName() const { return instanceName_; }

Q_SIGNALS:
    void established();
    void failed(QString description);

private:
    static void clientCallback(AvahiClient* client, AvahiClientState state, void* userdata);
    static void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata);
    void registerService(AvahiClient* client);
    void fail(const QString& description);
    void release();

    QString instanceName_;
    QString serviceType_;
    quint16 port_;
    QMap<QString, QString> txtRecords_;
    int interfaceIndex_;
    std::unique_ptr<AvahiQtPoll> poll_;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    bool established_ = false;
    bool failed_ = false;
};

} // namespace qm
