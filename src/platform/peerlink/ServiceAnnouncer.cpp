/*
 * Announces one service on the local network through the Avahi daemon. start() creates a client
 * whose callbacks do the rest: once the daemon is running, registerService() fills and commits an
 * entry group, and the group's callback reports success or a name collision, which leads to a new
 * name and another try. Two flags limit what the owner hears: success is signalled once per
 * start(), and a failure only if the service was not yet established.
 */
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
    , instanceName_(std::move(instanceName))
    , serviceType_(std::move(serviceType))
    , port_(port)
    , txtRecords_(std::move(txtRecords))
    , interfaceIndex_(interfaceIndex)
{
}

ServiceAnnouncer::~ServiceAnnouncer()
{
    release();
}

// Goes in reverse order of creation: the group belongs to the client, and the client uses the poll
// object until it is freed. Does nothing when nothing is open.
void ServiceAnnouncer::release()
{
    if (group_) {
        avahi_entry_group_free(group_);
        group_ = nullptr;
    }
    if (client_) {
        avahi_client_free(client_);
        client_ = nullptr;
    }
    poll_.reset();
}

void ServiceAnnouncer::start()
{
    // A repeated start() withdraws the earlier announcement and clears both flags, so the new
    // outcome is reported afresh. A name changed by a collision is kept.
    release();
    established_ = false;
    failed_ = false;
    poll_ = std::make_unique<AvahiQtPoll>();
    int error = 0;
    // The client calls back from inside avahi_client_new already, before
    // client_ is set: the callbacks use the client they are handed.
    AvahiClient* client = avahi_client_new(poll_->poll(), AvahiClientFlags(0), &ServiceAnnouncer::clientCallback,
                                           this, &error);
    if (!client) {
        fail(QStringLiteral("local network discovery is unavailable (Avahi: %1)")
                 .arg(QString::fromUtf8(avahi_strerror(error))));
        return;
    }
    client_ = client;
}

void ServiceAnnouncer::clientCallback(AvahiClient* client, AvahiClientState state, void* userdata)
{
    auto* self = static_cast<ServiceAnnouncer*>(userdata);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        // Also reached again once a host name has settled; the group was reset meanwhile, so it is
        // empty and gets filled anew.
        self->registerService(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name is being (re)negotiated: withdraw until it settles.
        if (self->group_)
            avahi_entry_group_reset(self->group_);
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
    if (!group_) {
        group_ = avahi_entry_group_new(client, &ServiceAnnouncer::groupCallback, this);
        if (!group_) {
            fail(QStringLiteral("local network discovery failed (Avahi: %1)")
                     .arg(QString::fromUtf8(avahi_strerror(avahi_client_errno(client)))));
            return;
        }
    }
    // A group that still holds its entry is left alone, so a repeated running state does not add
    // the service twice.
    if (!avahi_entry_group_is_empty(group_))
        return;

    AvahiStringList* txt = nullptr;
    // Each call returns the new head of the list, which must be carried on; null is the empty
    // list.
    for (auto it = txtRecords_.cbegin(); it != txtRecords_.cend(); ++it)
        txt = avahi_string_list_add_pair(txt, it.key().toUtf8().constData(), it.value().toUtf8().constData());
    // A negative index announces on every interface. The two null arguments leave the domain and
    // the host name to the daemon.
    const int ret = avahi_entry_group_add_service_strlst(
        group_, interfaceIndex_ < 0 ? AVAHI_IF_UNSPEC : AvahiIfIndex(interfaceIndex_), AVAHI_PROTO_UNSPEC,
        AvahiPublishFlags(0), instanceName_.toUtf8().constData(), serviceType_.toUtf8().constData(), nullptr,
        nullptr, port_, txt);
    avahi_string_list_free(txt);
    // A name already taken on this machine shows up here at once; a clash with another host
    // arrives later in groupCallback(). Avahi's alternative for "Desk" is "Desk #2", then "Desk
    // #3".
    if (ret == AVAHI_ERR_COLLISION) {
        char* alternative = avahi_alternative_service_name(instanceName_.toUtf8().constData());
        instanceName_ = QString::fromUtf8(alternative);
        avahi_free(alternative);
        registerService(client);
        return;
    }
    // The commit is tried only if the entry was added. Its success only starts the registration;
    // the established state comes through groupCallback().
    if (ret < 0 || avahi_entry_group_commit(group_) < 0) {
        fail(QStringLiteral("could not announce the service (Avahi: %1)")
                 .arg(QString::fromUtf8(avahi_strerror(avahi_client_errno(client)))));
    }
}

void ServiceAnnouncer::groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata)
{
    auto* self = static_cast<ServiceAnnouncer*>(userdata);
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        // The group can be established again after a rename or a host name change; the flag keeps
        // that from being signalled twice.
        if (!self->established_) {
            self->established_ = true;
            qCInfo(lcPeerLink) << "Announced" << self->instanceName_ << "as" << self->serviceType_;
            // Queued so that the receiver runs outside Avahi's callback; the call is dropped if
            // the announcer is destroyed first.
            QMetaObject::invokeMethod(self, [self] { Q_EMIT self->established(); }, Qt::QueuedConnection);
        }
        break;
    case AVAHI_ENTRY_GROUP_COLLISION: {
        char* alternative = avahi_alternative_service_name(self->instanceName_.toUtf8().constData());
        self->instanceName_ = QString::fromUtf8(alternative);
        avahi_free(alternative);
        // The reset empties the group; without it registerService() would return early and the new
        // name would not be announced.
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
    // Only the first failure after a start() is handled, as one fault can surface through both the
    // client and the group.
    if (failed_)
        return;
    failed_ = true;
    if (established_) {
        // The announcement was up and the daemon went away: the listener keeps
        // working for peers that already know where it is.
        qCWarning(lcPeerLink) << "Service announcement lost:" << description;
        return;
    }
    QMetaObject::invokeMethod(this, [this, description] { Q_EMIT failed(description); }, Qt::QueuedConnection);
}

} // namespace qm
