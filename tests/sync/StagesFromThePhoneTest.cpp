// The pipeline stages a snapshot from the phone carries are kept in the
// settings file, which has a bound of its own (AppSettings::largestFile): a
// stage's name or colour longer than the settings keep of a stage, or more
// stages than they keep, is refused with the snapshot as it is read, the
// member named, and the stages in use (and the settings) stay as they were.
// Within the bounds, the stages are taken over.
#include "model/PipelineManager.h"
#include "platform/AppSettings.h"
#include "sync/SyncServiceHarness.h"

namespace qm::test {
namespace {

class StagesFromThePhoneTest : public SyncServiceTestBase {};

TEST_F(StagesFromThePhoneTest, AStageLongerOrMoreThanTheSettingsKeepIsRefusedAndTheStagesStay)
{
    auto stages = [](qsizetype count, qsizetype nameLength, qsizetype colorLength) {
        QList<PipelineStageSyncModel> list;
        for (qsizetype i = 0; i < count; ++i)
            list.append({ QUuid::createUuid(), QString(nameLength - 1, QLatin1Char('n')) + QString::number(i % 10),
                          int(i), QString(colorLength, QLatin1Char('A')) });
        return list;
    };
    const struct {
        const char* name;
        QList<PipelineStageSyncModel> stages;
        const char* why; // empty: taken over
    } cases[] = {
        { "a name at the bound", stages(1, PipelineStage::longestName, 6), "" },
        { "as many stages as kept", stages(PipelineStage::mostStages, 12, PipelineStage::longestColorHex), "" },
        { "a name one past the bound", stages(1, PipelineStage::longestName + 1, 6),
          "pipelineStages[0].name: 257 characters, longer than the 256 allowed" },
        { "a colour one past the bound", stages(1, 12, PipelineStage::longestColorHex + 1),
          "pipelineStages[0].colorHex: 17 characters, longer than the 16 allowed" },
        { "one stage more than kept", stages(PipelineStage::mostStages + 1, 12, 6),
          "pipelineStages: 257 entries, more than the 256 allowed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<PipelineStage> before = PipelineManager::shared().stages();
        const QByteArray storedBefore = AppSettings::shared().store().value(QLatin1String(PipelineManager::storageKey)).toByteArray();
        const EventSyncModel event = wireEvent(QString::fromLatin1(c.name));
        const ContactSyncModel ann = metWireContact(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"));
        phoneSendsEnvelope(SyncEnvelope::make(SyncMessageType::eventSnapshot,
                                              *syncEncode(EventSnapshotPayload{ event, { ann }, c.stages }))
                               .signedCopy(bondKey()));
        if (QByteArray(c.why).isEmpty()) {
            ASSERT_TRUE(eventually([&] { return ctx->find<Event>(event.id) != nullptr; }));
            eventsWithMedia.append(event.id);
            ASSERT_TRUE(eventually([&] { return PipelineManager::shared().stages().size() == c.stages.size(); }));
            EXPECT_EQ(PipelineManager::shared().stages().front().name, c.stages.front().name);
            continue;
        }
        ASSERT_TRUE(eventually([&] { return service->refusedSnapshots().contains(event.id); }));
        EXPECT_EQ(service->refusedSnapshots().value(event.id), QLatin1String(c.why));
        EXPECT_EQ(service->lastRefusedChange(), QStringLiteral("event.snapshot of \"%1\": %2").arg(event.name, QLatin1String(c.why)));
        EXPECT_EQ(ctx->find<Event>(event.id), nullptr) << "nothing of the snapshot is stored";
        EXPECT_EQ(PipelineManager::shared().stages(), before);
        EXPECT_EQ(AppSettings::shared().store().value(QLatin1String(PipelineManager::storageKey)).toByteArray(),
                  storedBefore);
    }
}

} // namespace
} // namespace qm::test
