// What no request can bring back (a report, a snapshot the phone sent
// unasked) is kept on disk from its reading until it is stored, and a run
// that ends before applies it at the next start; one that could not be kept
// is kept again once it can be; whatever else the link takes counts from
// the first byte of its frame, and a frame cut short by the link's loss or
// by a newer link has every event asked again; a mark of messages in hand
// that cannot be written is told at once. End to end over the loopback
// link, on a real store file and real files beside the journal.
#include "model/SavedReport.h"
#include "peer/DeltaNotePayload.h"
#include "peer/DeltaReportPayload.h"
#include "platform/peerlink/PeerLinkFrame.h"
#include "support/FaultyVfs.h"
#include "support/HeldStore.h"
#include "sync/BerlinParisFixture.h"
#include "sync/KeptMessages.h"

#include <QFile>

namespace qm::test {
namespace {

class KeptMessagesTest : public BerlinParisFixture {
public:
    using BerlinParisFixture::listSaysEveryEvent;
    using BerlinParisFixture::notesOf;
    using BerlinParisFixture::storePath;
    using SyncServiceTestBase::dropPhone;
    using SyncServiceTestBase::eventually;
    using SyncServiceTestBase::makeService;
    using SyncServiceTestBase::phoneSends;
    using SyncServiceTestBase::link;
    using SyncServiceTestBase::log;
    using SyncServiceTestBase::phone;
    using SyncServiceTestBase::service;

    QUuid annIdOf() const { return annId; }
    QString keptFolder() const { return QDir(journalDir.path()).filePath(QLatin1String(KeptMessages::folderName)); }
    QStringList keptFiles() const { return QDir(keptFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QString settledFolder() const { return QDir(keptFolder()).filePath(QLatin1String(KeptMessages::settledFolderName)); }
    QStringList settledFiles() const { return QDir(settledFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QString listPath() const { return QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName)); }

    DeltaReportPayload reportOfBerlin(const QString& content) const
    {
        return DeltaReportPayload{ berlin, reportID, QStringLiteral("summary"), wireTime(3, 12), std::nullopt, content,
                                   QStringLiteral("Claude"), std::nullopt, std::nullopt };
    }
    QString storedReport()
    {
        const SavedReport* report = ctx->find<SavedReport>(reportID);
        return report ? report->reportContent() : QString();
    }
    QByteArray signedBytes(SyncMessageType type, const auto& payload) const
    {
        const std::optional<SyncEnvelope> env = SyncEnvelope::make(type, payload);
        return env ? env->signedCopy(bondKey()).encode().value_or(QByteArray()) : QByteArray();
    }
    void sendsReport(const QString& content) { phoneSends(SyncMessageType::deltaReport, reportOfBerlin(content)); }

    const QUuid reportID = QUuid::createUuid();
    FaultyVfs vfs; // the store opens again through it in storeExpos()
    HeldStore holder;

protected:
    void TearDown() override
    {
        holder.letGo();
        BerlinParisFixture::TearDown();
    }
};

// How the run ends with a report in hand.
struct EndCase {
    const char* name;
    void (*sendAndEnd)(KeptMessagesTest& t);
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ReportInHandTest : public KeptMessagesTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ReportInHandTest, IsStoredAtTheNextStartOnce)
{
    storeExpos(true);
    service->setWaitingRetryMsec(10);
    GetParam().sendAndEnd(*this);
    // The run ended; the store is free again.
    holder.letGo();
    restart();
    ASSERT_TRUE(eventually([&] { return storedReport() == QStringLiteral("Met 40 people"); }, 30000))
        << log.texts().join('\n').toStdString();
    // Done with once stored: the file is gone, and a later start applies nothing.
    ASSERT_TRUE(eventually([&] { return keptFiles().isEmpty(); })) << keptFiles().join(',').toStdString();
    EXPECT_EQ(ctx->fetch<SavedReport>().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportInHandTest,
    ::testing::Values(
        EndCase{ "waiting for the lock another program holds",
                 [](KeptMessagesTest& t) {
                     ASSERT_TRUE(t.holder.hold(t.storePath(), t.vfs.wrappedName()));
                     t.sendsReport(QStringLiteral("Met 40 people"));
                     ASSERT_TRUE(waitUntil([&] { return t.service->waitingChangeCount() == 1 && t.service->changesWaitForStore(); },
                                           30000));
                     t.service.reset();
                 } },
        // Read and kept, then held behind a new event being written (the
        // list says every event meanwhile): the run ends before its turn.
        EndCase{ "behind a new event, under the mark of messages in hand",
                 [](KeptMessagesTest& t) {
                     t.service->setImportStepMsec(0);
                     t.service->setInHandQuietMsec(3'600'000);
                     QList<ContactSyncModel> contacts;
                     for (int i = 0; i < 400; ++i)
                         contacts << metWireContact(QStringLiteral("P%1").arg(i), QStringLiteral("Lee"), QStringLiteral("Acme"));
                     const EventSyncModel lyon = wireEvent(QStringLiteral("Lyon"));
                     t.phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ lyon, contacts, std::nullopt });
                     t.sendsReport(QStringLiteral("Met 40 people"));
                     // The snapshot nobody asked for is kept too.
                     ASSERT_TRUE(waitUntil([&] { return t.keptFiles().size() == 2 && t.service->isApplyingSnapshot(); },
                                           30000))
                         << t.keptFiles().join(',').toStdString();
                     EXPECT_TRUE(t.listSaysEveryEvent());
                     t.service.reset();
                     ASSERT_EQ(t.keptFiles().size(), 2);
                 } }));

TEST_F(KeptMessagesTest, AKeptMessageThatReadsWrongIsKeptAsideAndToldAndTheOthersApply)
{
    storeExpos();
    dropPhone();
    service.reset();
    ASSERT_TRUE(QDir().mkpath(keptFolder()));
    const QByteArray whole = KeptMessages::encode(signedBytes(SyncMessageType::deltaReport, reportOfBerlin(QStringLiteral("Met 40 people"))));
    struct Written {
        const char* name;
        QByteArray bytes;
    };
    // Cut, then whole.
    for (const Written& w : { Written{ "0000000000000001.message", whole.left(whole.size() - 3) },
                              Written{ "0000000000000002.message", whole } }) {
        QFile file(QDir(keptFolder()).filePath(QLatin1String(w.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(w.bytes), w.bytes.size());
    }
    makeService();
    ASSERT_TRUE(eventually([&] { return storedReport() == QStringLiteral("Met 40 people"); }));
    ASSERT_TRUE(eventually([&] { return !service->messagesKeeping().keptAside.isEmpty(); }));
    const QString aside = service->messagesKeeping().keptAside;
    EXPECT_TRUE(aside.contains(QStringLiteral(".damaged-"))) << aside.toStdString();
    QFile keptAside(aside);
    ASSERT_TRUE(keptAside.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptAside.readAll(), whole.left(whole.size() - 3));
    ASSERT_TRUE(eventually([&] { return keptFiles() == QStringList{ QFileInfo(aside).fileName() }; }))
        << keptFiles().join(',').toStdString();
}

TEST_F(KeptMessagesTest, AStoredMessageLeavesTheKeptOnesAtOnceAndWhatARunLeftSettledIsNeverApplied)
{
    storeExpos();
    sendsReport(QStringLiteral("Met 40 people"));
    ASSERT_TRUE(eventually([&] { return storedReport() == QStringLiteral("Met 40 people"); }));
    ASSERT_TRUE(eventually([&] { return keptFiles().isEmpty() && settledFiles().isEmpty(); }))
        << keptFiles().join(',').toStdString() << " / " << settledFiles().join(',').toStdString();

    // A run that ended with a message settled (its report stored) and its
    // file not deleted yet.
    dropPhone();
    service.reset();
    DeltaReportPayload other = reportOfBerlin(QStringLiteral("Met 12 people"));
    other.reportID = QUuid::createUuid();
    const QByteArray whole = KeptMessages::encode(signedBytes(SyncMessageType::deltaReport, other));
    ASSERT_TRUE(QDir().mkpath(settledFolder()));
    QFile file(QDir(settledFolder()).filePath(QStringLiteral("0000000000000009.message")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(whole), whole.size());
    file.close();
    makeService();
    ASSERT_TRUE(eventually([&] { return settledFiles().isEmpty(); })) << settledFiles().join(',').toStdString();
    EXPECT_EQ(service->changesInHand(), 0);
    EXPECT_TRUE(service->messagesKeeping().unread.isEmpty());
    EXPECT_EQ(ctx->fetch<SavedReport>().size(), 1);
}

// A data frame whose first bytes came, and then: the run ends, the phone
// goes away, or the rest comes.
struct CutCase {
    const char* name;
    void (*then)(KeptMessagesTest& t, const QByteArray& rest);
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class FrameInPartTest : public KeptMessagesTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(FrameInPartTest, CountsFromItsFirstBytes)
{
    storeExpos();
    const QByteArray note = signedBytes(SyncMessageType::deltaNote,
                                        DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Cut")), QStringLiteral("Sam") });
    ASSERT_FALSE(note.isEmpty());
    ASSERT_FALSE(listSaysEveryEvent());
    phone->sendRaw(peerlink::encodeFrameHeader(peerlink::FrameKind::data, note.size()) + note.left(40));
    ASSERT_TRUE(eventually([&] { return listSaysEveryEvent(); }));
    GetParam().then(*this, note.mid(40));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameInPartTest,
    ::testing::Values(
        CutCase{ "the run ends",
                 [](KeptMessagesTest& t, const QByteArray&) {
                     t.service.reset();
                     EXPECT_TRUE(t.listSaysEveryEvent());
                     t.makeService();
                     EXPECT_TRUE(t.service->asksEveryEventAgain());
                 } },
        CutCase{ "the phone goes away",
                 [](KeptMessagesTest& t, const QByteArray&) {
                     t.dropPhone();
                     ASSERT_TRUE(t.eventually([&] { return t.service->asksEveryEventAgain(); }));
                     EXPECT_TRUE(t.listSaysEveryEvent());
                 } },
        CutCase{ "the rest comes",
                 [](KeptMessagesTest& t, const QByteArray& rest) {
                     t.phone->sendRaw(rest);
                     ASSERT_TRUE(t.eventually([&] { return t.notesOf(t.annIdOf()) == QStringList{ QStringLiteral("Cut") }; }));
                     ASSERT_TRUE(t.eventually([&] { return !t.listSaysEveryEvent(); }));
                     EXPECT_FALSE(t.service->asksEveryEventAgain());
                 } }));

TEST_F(KeptMessagesTest, AMarkThatCannotBeWrittenIsToldAsTheMessageIsTakenUntilAWriteSucceeds)
{
    storeExpos();
    dropPhone();
    service.reset();
    // The list is a link into a folder that is not there (a drive not
    // mounted): it can be neither read nor written.
    QTemporaryDir drive;
    const QString gone = QDir(drive.path()).filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QFile::remove(listPath()));
    ASSERT_TRUE(QFile::link(QDir(gone).filePath(QStringLiteral("list")), listPath()));
    makeService();
    connectPhone();
    QString toldAtTaking;
    QObject::connect(link.get(), &SyncLink::messageTaken, service.get(),
                     [&] { toldAtTaking = service->messagesKeeping().markNotWritten; }, Qt::DirectConnection);
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("First")), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return notesOf(annId) == QStringList{ QStringLiteral("First") }; }));
    EXPECT_FALSE(toldAtTaking.isEmpty()) << log.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(service->messagesKeeping().markNotWritten.isEmpty()) << "no write succeeded since";

    // The drive is back: the next write of the mark succeeds.
    ASSERT_TRUE(QDir().mkpath(gone));
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Second")), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return service->messagesKeeping().markNotWritten.isEmpty(); }));
    ASSERT_TRUE(eventually([&] { return notesOf(annId).size() == 2; }));
}

// The phone opens two links; a data frame begun on the first, proven
// first, is cut as the second, the newer, replaces it. Every event is asked
// again, on the newer link.
TEST_F(KeptMessagesTest, AFrameCutByANewerLinkHasEveryEventAskedOnIt)
{
    storeExpos();
    dropPhone();
    ASSERT_TRUE(pairing->advertiser());
    const quint16 port = pairing->advertiser()->serverPort();
    phone = std::make_unique<TestPeer>(QString::fromLatin1(phoneName()));
    TestPeer newer(QString::fromLatin1(phoneName()));
    for (TestPeer* p : { phone.get(), &newer }) {
        p->setBondKey(bondKey());
        p->setHoldsChallenge(true);
        p->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(waitUntil([&] { return p->hasPendingChallenge(); }));
    }
    phone->answerChallenge();
    ASSERT_TRUE(phone->waitForConnected());
    ASSERT_TRUE(eventually([&] { return link->hasPeer(); }));
    ASSERT_TRUE(eventually([&] { return service->eventsToAskAgain().isEmpty() && !service->asksEveryEventAgain(); }));

    const QByteArray note = signedBytes(SyncMessageType::deltaNote,
                                        DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Cut")), QStringLiteral("Sam") });
    phone->sendRaw(peerlink::encodeFrameHeader(peerlink::FrameKind::data, note.size()) + note.left(40));
    ASSERT_TRUE(eventually([&] { return listSaysEveryEvent(); }));
    newer.answerChallenge();
    ASSERT_TRUE(newer.waitForConnected());
    ASSERT_TRUE(phone->waitForClosed());
    ASSERT_TRUE(newer.waitForMessages(2)) << log.texts().join('\n').toStdString();
    QList<SyncEnvelope> asked;
    for (const QByteArray& bytes : newer.takeMessages())
        if (const std::optional<SyncEnvelope> env = SyncEnvelope::decode(bytes)) asked << *env;
    EXPECT_EQ(snapshotsAsked(asked), sorted({ berlin, paris }));
    EXPECT_EQ(listedToAskAgain(), (QMap<QUuid, bool>{ { berlin, false }, { paris, false } }));
}

// A report in hand whose keep failed (its folder could not be made) is kept
// once the folder can be, while its change waits for the store: by a round
// of the waiting changes' retries, the window then no longer saying it is
// not kept, or as the run ends. Either way the next start stores it.
struct KeptAgainCase {
    const char* name;
    int retryMsec;
    void (*then)(KeptMessagesTest& t);
};

void PrintTo(const KeptAgainCase& c, std::ostream* out) { *out << c.name; }

class KeptAgainTest : public KeptMessagesTest, public ::testing::WithParamInterface<KeptAgainCase> {};

TEST_P(KeptAgainTest, AReportThatCouldNotBeKeptIsKeptOnceItCanBe)
{
    storeExpos();
    service->setWaitingRetryMsec(GetParam().retryMsec);
    {
        QFile blocker(keptFolder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(holder.hold(storePath(), vfs.wrappedName()));
    sendsReport(QStringLiteral("Met 40 people"));
    ASSERT_TRUE(eventually([&] {
        return service->waitingChangeCount() == 1 && service->changesWaitForStore()
               && !service->messagesKeeping().notKept.isEmpty();
    }, 30000)) << log.texts().join('\n').toStdString();

    ASSERT_TRUE(QFile::remove(keptFolder()));
    GetParam().then(*this);
    service.reset();
    holder.letGo();
    restart();
    ASSERT_TRUE(eventually([&] { return storedReport() == QStringLiteral("Met 40 people"); }, 30000))
        << log.texts().join('\n').toStdString();
    ASSERT_TRUE(eventually([&] { return keptFiles().isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptAgainTest,
    ::testing::Values(
        KeptAgainCase{ "by a retry", 10,
                       [](KeptMessagesTest& t) {
                           ASSERT_TRUE(t.eventually([&] { return t.service->messagesKeeping().notKept.isEmpty(); }, 30000))
                               << t.log.texts().join('\n').toStdString();
                           EXPECT_EQ(t.keptFiles().size(), 1);
                           EXPECT_EQ(t.service->waitingChangeCount(), 1);
                       } },
        KeptAgainCase{ "as the run ends, before any retry", 3'600'000,
                       [](KeptMessagesTest& t) { EXPECT_TRUE(t.keptFiles().isEmpty()); } }));

} // namespace
} // namespace qm::test
