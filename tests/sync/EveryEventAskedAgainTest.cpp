// A list of events to ask again that says every event the phone has is to be
// asked (a list lost earlier) is acted on by a run that starts while the
// phone is connected already, without waiting for a connection to come; and
// once the phone's event list has come the mark leaves the file, even when
// the phone lists nothing: a later run asks for nothing more. End to end over
// the loopback link.
#include "peer/EventListResponsePayload.h"
#include "platform/ReservedFile.h"
#include "sync/AskAgainList.h"
#include "sync/BerlinParisFixture.h"

namespace qm::test {
namespace {

class EveryEventAskedAgainTest : public BerlinParisFixture {
protected:
    QString listPath() const { return QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName)); }
    // The list in the file, as a run that started now would read it.
    std::optional<AskAgainList> listInFile() const
    {
        const std::optional<ReservedFile::Content> content = ReservedFile(listPath()).read();
        if (!content || content->damaged()) return std::nullopt;
        return AskAgainList::decode(content->record);
    }
};

TEST_F(EveryEventAskedAgainTest, AStartWhileThePhoneIsConnectedAsksForItsEventsAndAnEmptyAnswerClearsTheMark)
{
    storeExpos();
    service.reset();
    ASSERT_TRUE(ReservedFile(listPath(), SyncService::eventsToAskAgainSlotBytes).write(AskAgainList{ {}, true }.encode()));
    ASSERT_TRUE(link->hasPeer());

    // The run starts paired and connected: its event list is asked for over
    // the connection there is.
    makeService();
    EXPECT_TRUE(service->asksEveryEventAgain());
    EXPECT_EQ(ofType(phoneReceives(1), SyncMessageType::eventListRequest).size(), 1);

    // The phone has no event: nothing is left to ask, here or in the file.
    phoneSends(SyncMessageType::eventListResponse, EventListResponsePayload{ {} });
    ASSERT_TRUE(eventually([&] { return !service->asksEveryEventAgain(); })) << log.texts().join('\n').toStdString();
    const std::optional<AskAgainList> kept = listInFile();
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->everyEvent);

    service.reset();
    makeService();
    EXPECT_FALSE(service->asksEveryEventAgain());
}

} // namespace
} // namespace qm::test
