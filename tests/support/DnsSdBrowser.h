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
    QList<DiscoveredService> services() const { return m_services; }
    bool waitFor(const std::function<bool(const QList<DiscoveredService>&)>& condition, int timeoutMs = 5000);

private:
    struct Callbacks;
    QString m_type;
    int m_interfaceIndex;
    std::unique_ptr<AvahiQtPoll> m_poll;
    AvahiClient* m_client = nullptr;
    AvahiServiceBrowser* m_browser = nullptr;
    QList<DiscoveredService> m_services;
};

} // namespace qm::test
