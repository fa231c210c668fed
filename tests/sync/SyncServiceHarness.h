// The sync service wired to a real encrypted loopback peer link, a real store
// file and a temporary journal folder, with the scripted test peer playing
// the paired phone. The host side of the link accepts the bonded phone (which
// must prove it holds the bond's key) and signs what it sends with that key.
#pragma once

#include "model/Contact.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "peer/DeltaJournal.h"
#include "peer/LogRecorder.h"
#include "peer/EventSnapshotRequestPayload.h"
#include "peer/PairingBond.h"
#include "peer/SyncPayload.h"
#include "platform/Keychain.h"
#include "platform/MediaFolders.h"
#include "platform/peerlink/PeerAdvertiser.h"
#include "platform/peerlink/PeerSession.h"
#include "support/LoopWait.h"
#include "support/LoopbackAvahi.h"
#include "support/TestPeer.h"
#include "peer/PairingService.h"
#include "sync/PairingServiceLink.h"
#include "sync/SyncService.h"

#include <QDir>
#include "platform/AppSettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qm::test {

inline const char* phoneName() { return "6F1C2B3A-0000-4000-8000-00000000F0NE"; }

// The pairing service as the sync service's link, with a switch that lets a
// test make the state read "paired" (or not) whatever the link does.
class TestLink : public PairingServiceLink {
public:
    using PairingServiceLink::PairingServiceLink;
    void setPairedOverride(std::optional<bool> paired) { pairedOverride_ = paired; }
    bool isPaired() const override { return pairedOverride_.value_or(PairingServiceLink::isPaired()); }
    bool hasPeer() const { return pairingService().state() == PairingState::paired; }

private:
    std::optional<bool> pairedOverride_;
};

inline PeerAdvertiser::Options loopbackLinkOptions()
{
    PeerAdvertiser::Options options;
    options.listenAddress = QHostAddress::LocalHost;
    options.announce = false;
    return options;
}

inline QDateTime wireTime(int day, int hour = 9) { return QDateTime(QDate(2025, 3, day), QTime(hour, 0), Qt::UTC); }

// Small wire records as the phone sends them.
inline EventSyncModel wireEvent(const QString& name, const QUuid& id = QUuid::createUuid())
{
    EventSyncModel e;
    e.id = id;
    e.name = name;
    e.location = QStringLiteral("Messe");
    e.createdAt = wireTime(1);
    e.updatedAt = wireTime(2);
    return e;
}

inline ContactSyncModel::NoteSyncModel datedWireNote(const QString& text, int day = 3)
{
    ContactSyncModel::NoteSyncModel n;
    n.id = QUuid::createUuid();
    n.syncID = QUuid::createUuid();
    n.createdAt = wireTime(day);
    n.noteType = QStringLiteral("text");
    n.textContent = text;
    return n;
}

inline ContactSyncModel::OpportunitySyncModel wireOpportunity(const QString& title, const QString& company)
{
    ContactSyncModel::OpportunitySyncModel o;
    o.id = QUuid::createUuid();
    o.createdAt = wireTime(3);
    o.updatedAt = wireTime(3);
    o.title = title;
    o.companyName = company;
    o.value = 5000;
    o.currency = QStringLiteral("EUR");
    o.stage = QStringLiteral("Exploring");
    return o;
}

inline ContactSyncModel metWireContact(const QString& first, const QString& last, const QString& company,
                                    const QStringList& captureFiles = {})
{
    ContactSyncModel c;
    c.id = QUuid::createUuid();
    c.syncID = QUuid::createUuid();
    c.firstName = first;
    c.lastName = last;
    c.company = company;
    c.email = first.toLower() + QStringLiteral("@") + QString(company).remove(' ').toLower() + QStringLiteral(".test");
    c.source = QStringLiteral("scanned");
    c.status = QStringLiteral("met");
    c.metAt = wireTime(3, 14);
    c.captureFileNames = captureFiles;
    return c;
}

class SyncServiceTestBase : public ::testing::Test {
protected:
    static QByteArray bondKey() { return QByteArray(32, '\x5a'); }

    void SetUp() override
    {
        // Settings of this process alone: test programs run side by side and
        // the batch record and display name must not leak between them.
        static QTemporaryDir settingsDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        LoopbackAvahi::useProcessSystemBus();
        setKeychainBackend(makeMemoryKeychainBackend());
        PairingBond bond{ QString::fromLatin1(phoneName()), QStringLiteral("Sam's iPhone"),
                          QString::fromLatin1(bondKey().toBase64()), QDateTime::currentDateTimeUtc() };
        ASSERT_TRUE(bond.save());
        // The application's settings as the start found them, which the service keeps its record in.
        AppSettings::shared().store().remove(QLatin1String(SyncService::incompleteBatchEventIDKey));
        AppSettings::shared().store().remove(QLatin1String(SyncService::incompleteBatchToneKey));

        openStore();
        pairing = std::make_unique<PairingService>(loopbackLinkOptions());
        link = std::make_unique<TestLink>(*pairing);
        makeService();
        connectPhone();
    }

    void TearDown() override
    {
        service.reset();
        phone.reset();
        link.reset();
        pairing.reset();
        spinFor(20);
        container.reset();
        for (const QUuid& id : eventsWithMedia) deleteEventMediaFolder(id);
        // The application's settings as the start found them, which the service keeps its record in.
        AppSettings::shared().store().remove(QLatin1String(SyncService::incompleteBatchEventIDKey));
        AppSettings::shared().store().remove(QLatin1String(SyncService::incompleteBatchToneKey));
        setKeychainBackend(nullptr);
    }

    void openStore()
    {
        container.reset();
        QString error;
        container = makeContainer(storeDir.filePath(QStringLiteral("QuillmereMac.store")), &error);
        ASSERT_TRUE(container) << error.toStdString();
        ctx = container->mainContext();
        ctx->setAutosaveInterval(0);
    }
    // A restart: the service and the store go away and come back.
    void restart()
    {
        service.reset();
        openStore();
        makeService();
    }
    // The mark of messages in hand leaves the list file as soon as they are
    // settled, so that what the file lists then is seen at once.
    void makeService()
    {
        service = std::make_unique<SyncService>(*link, *container, nullptr, journalDir.path());
        service->setInHandQuietMsec(0);
    }

    // A restart whose journal files are read (on a worker) before the phone
    // is there, as at a start: what they hold is not sent yet.
    void restartAndReadJournal()
    {
        link->setPairedOverride(false);
        restart();
        ASSERT_TRUE(waitUntil([this] { return !service->deltaJournal().isLoading(); }));
        link->setPairedOverride(std::nullopt);
    }

    // The bonded phone connects to the pairing service's reconnection
    // advertiser and the link becomes "paired".
    void connectPhone()
    {
        pairing->reconnect();
        ASSERT_TRUE(pairing->advertiser());
        phone = std::make_unique<TestPeer>(QString::fromLatin1(phoneName()));
        phone->setBondKey(bondKey());
        phone->connectToHost(QHostAddress::LocalHost, pairing->advertiser()->serverPort());
        ASSERT_TRUE(phone->waitForConnected());
        ASSERT_TRUE(waitUntil([this] { return link->hasPeer(); }));
    }
    // The phone goes away; the pairing service starts to reconnect.
    void dropPhone()
    {
        phone->close();
        ASSERT_TRUE(waitUntil([this] { return !link->hasPeer(); }));
    }

    // The phone sends one envelope of its own, signed with `key`.
    template <class Payload>
    void phoneSends(SyncMessageType type, const Payload& payload, std::optional<QUuid> correlationID = std::nullopt,
                    const QByteArray& key = bondKey())
    {
        std::optional<SyncEnvelope> env = SyncEnvelope::make(type, payload, correlationID);
        ASSERT_TRUE(env);
        phoneSendsEnvelope(env->signedCopy(key));
    }
    void phoneSendsEnvelope(const SyncEnvelope& env)
    {
        const std::optional<QByteArray> bytes = env.encode();
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(phone->send(*bytes));
    }

    // Waits for n envelopes at the phone; each must verify with the bond key.
    QList<SyncEnvelope> phoneReceives(int n, int timeoutMs = 5000)
    {
        EXPECT_TRUE(phone->waitForMessages(n, timeoutMs)) << "phone got " << phone->messages().size();
        QList<SyncEnvelope> out;
        for (const QByteArray& bytes : phone->takeMessages()) {
            std::optional<SyncEnvelope> env = SyncEnvelope::decode(bytes);
            EXPECT_TRUE(env);
            if (!env) continue;
            EXPECT_TRUE(env->hasValidHmac(bondKey())) << toRaw(env->type).toStdString();
            out.append(*env);
        }
        return out;
    }

    // Lets queued messages run until `condition` holds.
    static bool eventually(const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        return waitUntil(condition, timeoutMs);
    }

    Event* addEvent(const QString& name)
    {
        auto* e = new Event(QUuid::createUuid(), name, {}, {}, {}, {}, QDateTime::currentDateTimeUtc(),
                            QDateTime::currentDateTimeUtc());
        ctx->insert(e);
        eventsWithMedia.append(e->id());
        return e;
    }
    Contact* addContact(Event* event, const QString& first, const QString& last, const QString& company = {},
                        Contact::MeetingStatus status = Contact::MeetingStatus::met)
    {
        auto* c = new Contact(Contact::Fields{ .id = QUuid::createUuid(), .event = event, .syncID = QUuid::createUuid(),
                                               .firstName = first, .lastName = last, .company = company,
                                               .status = status });
        ctx->insert(c);
        return c;
    }
    // The envelopes the phone received, of one type.
    static QList<SyncEnvelope> ofType(const QList<SyncEnvelope>& all, SyncMessageType type)
    {
        QList<SyncEnvelope> out;
        for (const SyncEnvelope& e : all)
            if (e.type == type) out.append(e);
        return out;
    }
    static QList<QUuid> sorted(QList<QUuid> ids)
    {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The events whose snapshots the envelopes ask for, in order of id.
    static QList<QUuid> snapshotsAsked(const QList<SyncEnvelope>& all)
    {
        QList<QUuid> out;
        for (const SyncEnvelope& e : ofType(all, SyncMessageType::eventSnapshotRequest))
            if (const auto p = e.decodePayload<EventSnapshotRequestPayload>()) out.append(p->eventID);
        return sorted(out);
    }
    template <class T> QList<T*> all() { return ctx->fetch<T>(); }

    void save()
    {
        QString error;
        ASSERT_TRUE(ctx->save(&error)) << error.toStdString();
    }

    LogRecorder log;
    QTemporaryDir storeDir;
    std::unique_ptr<ModelContainer> container;
    QTemporaryDir journalDir;
    ModelContext* ctx = nullptr;
    std::unique_ptr<PairingService> pairing;
    std::unique_ptr<TestLink> link;
    std::unique_ptr<TestPeer> phone;
    std::unique_ptr<SyncService> service;
    QList<QUuid> eventsWithMedia;
};

} // namespace qm::test
