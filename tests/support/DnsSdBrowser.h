// Finds DNS-SD services the way a phone would: browses a service type on
// one interface through the local Avahi daemon and resolves each instance to
// its address, port and TXT records. Used by discovery tests only.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

struct AvahiClient;
struct AvahiServiceBrowser;

namespace qm {
class AvahiQtPoll;
}

namespace qm::test {

struct DiscoveredService {
    QString name;
    QHostAddress address;
    quint16 port = 0;
    QMap<QString, QString> txt;
};

class DnsSdBrowser {
public:
    DnsSdBrowser(QString dnsSdType, int interfaceIndex);
    ~DnsSdBrowser();

    bool start(QString* error);
    QList<DiscoveredService> services() const { return services_; }
    bool waitFor(const std::function<bool(const QList<DiscoveredService>&)>& condition, int timeoutMs = 5000);

private:
    struct Callbacks;
    QString type_;
    int interfaceIndex_;
    std::unique_ptr<AvahiQtPoll> poll_;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    QList<DiscoveredService> services_;
};

} // namespace qm::test
