#include "platform/peerlink/ServiceAnnouncer.h"

#include "platform/peerlink/AvahiQtPoll.h"
#include "platform/peerlink/PeerLinkLog.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

namespace qm {

ServiceAnnouncer::ServiceAnnouncer(QString instanceName, QString serviceType, quint16 port,
                                   QMap<QString, QString> txtRecords, int interfaceIndex, QObject* parent)
    : QObject(parent)
    , m_instanceName(std::move(instanceName))
    , m_serviceType(std::move(serviceType))
    , m_port(port)
    , m_txtRecords(std::move(txtRecords))
    , m_interfaceIndex(interfaceIndex)
{
}

ServiceAnnouncer::~ServiceAnnouncer()
{
    release();
}

void ServiceAnnouncer::release()
{
    if (m_group) {
        avahi_entry_group_free(m_group);
        m_group = nullptr;
    }
    if (m_client) {
        avahi_client_free(m_client);
        m_client = nullptr;
    }
    m_poll.reset();
}

void ServiceAnnouncer::start()
{
    release();
    m_established = false;
    m_failed = false;
    m_poll = std::make_unique<AvahiQtPoll>();
    int error = 0;
    // The client calls back from inside avahi_client_new already, before
    // m_client is set: the callbacks use the client they are handed.
    AvahiClient* client = avahi_client_new(m_poll->poll(), AvahiClientFlags(0), &ServiceAnnouncer::clientCallback,
                                           this, &error);
    if (!client) {
        fail(QStringLiteral("local network discovery is unavailable (Avahi: %1)")
                 .arg(QString::fromUtf8(avahi_strerror(error))));
        return;
    }
    m_client = client;
}

void ServiceAnnouncer::clientCallback(AvahiClient* client, AvahiClientState state, void* userdata)
{
    auto* self = static_cast<ServiceAnnouncer*>(userdata);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        self->registerService(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name is being (re)negotiated: withdraw until it settles.
        if (self->m_group)
            avahi_entry_group_reset(self->m_group);
        break;
    case AVAHI_CLIENT_FAILURE:
        self->fail(QStringLiteral("local network discovery failed (Avahi: %1)")
                       .arg(QString::fromUtf8(avahi_strerror(avahi_client_errno(client)))));
        break;
    case AVAHI_CLIENT_CONNECTING:
        break;
    }
}

void ServiceAnnouncer::registerService(AvahiClient* client)
{
    if (!m_group) {
        m_group = avahi_entry_group_new(client, &ServiceAnnouncer::groupCallback, this);
        if (!m_group) {
            fail(QStringLiteral("local network discovery failed (Avahi: %1)")
                     .arg(QString::fromUtf8(avahi_strerror(avahi_client_errno(client)))));
            return;
        }
    }
    if (!avahi_entry_group_is_empty(m_group))
        return;

    AvahiStringList* txt = nullptr;
    for (auto it = m_txtRecords.cbegin(); it != m_txtRecords.cend(); ++it)
        txt = avahi_string_list_add_pair(txt, it.key().toUtf8().constData(), it.value().toUtf8().constData());
    const int ret = avahi_entry_group_add_service_strlst(
        m_group, m_interfaceIndex < 0 ? AVAHI_IF_UNSPEC : AvahiIfIndex(m_interfaceIndex), AVAHI_PROTO_UNSPEC,
        AvahiPublishFlags(0), m_instanceName.toUtf8().constData(), m_serviceType.toUtf8().constData(), nullptr,
        nullptr, m_port, txt);
    avahi_string_list_free(txt);
    if (ret == AVAHI_ERR_COLLISION) {
        char* alternative = avahi_alternative_service_name(m_instanceName.toUtf8().constData());
        m_instanceName = QString::fromUtf8(alternative);
        avahi_free(alternative);
        registerService(client);
        return;
    }
    if (ret < 0 || avahi_entry_group_commit(m_group) < 0) {
        fail(QStringLiteral("could not announce the service (Avahi: %1)")
                 .arg(QString::fromUtf8(avahi_strerror(avahi_client_errno(client)))));
    }
}

void ServiceAnnouncer::groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata)
{
    auto* self = static_cast<ServiceAnnouncer*>(userdata);
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        if (!self->m_established) {
            self->m_established = true;
            qCInfo(lcPeerLink) << "Announced" << self->m_instanceName << "as" << self->m_serviceType;
            QMetaObject::invokeMethod(self, [self] { Q_EMIT self->established(); }, Qt::QueuedConnection);
        }
        break;
    case AVAHI_ENTRY_GROUP_COLLISION: {
        char* alternative = avahi_alternative_service_name(self->m_instanceName.toUtf8().constData());
        self->m_instanceName = QString::fromUtf8(alternative);
        avahi_free(alternative);
        avahi_entry_group_reset(group);
        self->registerService(avahi_entry_group_get_client(group));
        break;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
        self->fail(QStringLiteral("could not announce the service (Avahi: %1)")
                       .arg(QString::fromUtf8(
                           avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))))));
        break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
}

void ServiceAnnouncer::fail(const QString& description)
{
    if (m_failed)
        return;
    m_failed = true;
    if (m_established) {
        // The announcement was up and the daemon went away: the listener keeps
        // working for peers that already know where it is.
        qCWarning(lcPeerLink) << "Service announcement lost:" << description;
        return;
    }
    QMetaObject::invokeMethod(this, [this, description] { Q_EMIT failed(description); }, Qt::QueuedConnection);
}

} // namespace qm
