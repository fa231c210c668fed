/*
 * Avahi callbacks, driven by the poll object that start() creates, keep one list of resolved
 * services current. Each new instance the browser reports starts a resolver, and a successful
 * answer becomes an entry in services_; a removal takes entries out by name. Until start() has
 * succeeded nothing feeds the list, so waitFor() has nothing new to look at.
 */
#include "support/DnsSdBrowser.h"

#include "platform/peerlink/AvahiQtPoll.h"
#include "support/LoopWait.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

namespace qm::test {

struct DnsSdBrowser::Callbacks {
    // State changes of the client are not acted on; start() learns of a failed connection from the
    // null client instead.
    static void client(AvahiClient*, AvahiClientState, void*) {}

    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                         const char* name, const char*, const char*, const char*, const AvahiAddress* address,
                         uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata)
    {
        auto* self = static_cast<DnsSdBrowser*>(userdata);
        if (event == AVAHI_RESOLVER_FOUND) {
            DiscoveredService service;
            service.name = QString::fromUtf8(name);
            char text[AVAHI_ADDRESS_STR_MAX];
            avahi_address_snprint(text, sizeof text, address);
            service.address = QHostAddress(QString::fromLatin1(text));
            service.port = port;
            for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
                char* key = nullptr;
                char* value = nullptr;
                if (avahi_string_list_get_pair(item, &key, &value, nullptr) == 0) {
                    // A TXT item without "=" has a key but a null value, and is stored as the key
                    // with a null QString. Key and value are allocated by Avahi for each item, so
                    // both are freed here once copied.
                    service.txt.insert(QString::fromUtf8(key), value ? QString::fromUtf8(value) : QString());
                    avahi_free(key);
                    avahi_free(value);
                }
            }
            // Names are unique in the list: an instance resolved first with port 4000 and then
            // with 5000 leaves one entry, the one with 5000.
            self->services_.removeIf([&](const DiscoveredService& s) { return s.name == service.name; });
            self->services_.append(service);
        }
        // Freed on failure too, so a resolver gives one answer at most. It comes last because the
        // strings passed in are Avahi's.
        avahi_service_resolver_free(resolver);
    }

    static void browsed(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                        AvahiLookupResultFlags, void* userdata)
    {
        auto* self = static_cast<DnsSdBrowser*>(userdata);
        if (event == AVAHI_BROWSER_NEW) {
            // The returned pointer is not kept, as resolved() frees the resolver itself.
            // AVAHI_PROTO_INET asks for an IPv4 address.
            avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface, protocol, name, type,
                                       domain, AVAHI_PROTO_INET, AvahiLookupFlags(0), &Callbacks::resolved, self);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            const QString removed = QString::fromUtf8(name);
            self->services_.removeIf([&](const DiscoveredService& s) { return s.name == removed; });
        }
    }
};

DnsSdBrowser::DnsSdBrowser(QString dnsSdType, int interfaceIndex)
    : type_(std::move(dnsSdType))
    , interfaceIndex_(interfaceIndex)
{
}

DnsSdBrowser::~DnsSdBrowser()
{
    // The browser belongs to the client, so it goes first; poll_, a member, is destroyed only
    // after this body, when nothing uses it any more.
    if (browser_)
        avahi_service_browser_free(browser_);
    if (client_)
        avahi_client_free(client_);
}

bool DnsSdBrowser::start(QString* error)
{
    poll_ = std::make_unique<AvahiQtPoll>();
    int code = 0;
    client_ = avahi_client_new(poll_->poll(), AvahiClientFlags(0), &Callbacks::client, this, &code);
    if (!client_) {
        if (error)
            *error = QString::fromUtf8(avahi_strerror(code));
        return false;
    }
    browser_ = avahi_service_browser_new(client_, AvahiIfIndex(interfaceIndex_), AVAHI_PROTO_INET,
                                          type_.toUtf8().constData(), nullptr, AvahiLookupFlags(0),
                                          &Callbacks::browsed, this);
    if (!browser_) {
        if (error)
            *error = QString::fromUtf8(avahi_strerror(avahi_client_errno(client_)));
        // client_ stays set after this failure and is freed by the destructor.
        return false;
    }
    return true;
}

bool DnsSdBrowser::waitFor(const std::function<bool(const QList<DiscoveredService>&)>& condition, int timeoutMs)
{
    // The condition is given the live list, not a copy taken when the wait began.
    return waitUntil([&] { return condition(services_); }, timeoutMs);
}

} // namespace qm::test
