// The numbers the phone sends that the desktop keeps in 32 bits (a contact's
// rank, interaction rating and person likelihood, a pipeline stage's sort
// order), end to end over the loopback link: a value that fits is stored and
// written back to the phone as it came; one that does not is refused with
// the change that holds it, the member named, never stored as another number.
#include "model/PipelineManager.h"
#include "sync/SyncServiceHarness.h"

namespace qm::test {
namespace {

class NumbersFromThePhoneTest : public SyncServiceTestBase {
protected:
    // Stand-ins written into the snapshot, each replaced by the value under test.
    static constexpr const char* rankMark = "\"rank\":111111";
    static constexpr const char* ratingMark = "\"interactionRating\":222222";
    static constexpr const char* likelihoodMark = "\"pdlPersonLikelihood\":333333";
    static constexpr const char* sortOrderMark = "\"sortOrder\":444444";

    // A snapshot of a new event with one contact and one stage, as bytes.
    static QByteArray snapshotBytes(const EventSyncModel& event)
    {
        ContactSyncModel ann = metWireContact(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"));
        ann.rank = 111111;
        ann.interactionRating = 222222;
        ann.pdlPersonLikelihood = 333333;
        const PipelineStageSyncModel stage{ QUuid::createUuid(), event.name, 444444, QStringLiteral("2D5F3F") };
        return *syncEncode(EventSnapshotPayload{ event, { ann }, QList<PipelineStageSyncModel>{ stage } });
    }

    std::optional<int> storedStageOrder(const QString& name) const
    {
        for (const PipelineStage& s : PipelineManager::shared().stages())
            if (s.name == name) return s.sortOrder;
        return std::nullopt;
    }
};

TEST_F(NumbersFromThePhoneTest, ANumberThatFitsIsStoredAndWrittenBackAsItCameAndOneThatDoesNotIsRefused)
{
    struct Field {
        const char* name;
        const char* mark;
        const char* path; // where the reader finds it in the snapshot
        std::function<std::optional<int>(const Contact*)> stored;
        std::function<std::optional<int>(const ContactSyncModel&)> written; // none for a stage
    };
    const Field fields[] = {
        { "rank", rankMark, "contacts[0].rank", [](const Contact* c) { return c->rank(); },
          [](const ContactSyncModel& w) { return w.rank; } },
        { "interactionRating", ratingMark, "contacts[0].interactionRating",
          [](const Contact* c) { return c->interactionRating(); },
          [](const ContactSyncModel& w) { return w.interactionRating; } },
        { "pdlPersonLikelihood", likelihoodMark, "contacts[0].pdlPersonLikelihood",
          [](const Contact* c) { return c->pdlPersonLikelihood(); },
          [](const ContactSyncModel& w) { return w.pdlPersonLikelihood; } },
        { "sortOrder", sortOrderMark, "pipelineStages[0].sortOrder", nullptr, nullptr },
    };
    struct Value {
        const char* text;          // as the phone writes it
        std::optional<int> stored; // none: refused
        const char* why;           // for a refused one
    };
    const Value values[] = {
        { "-2147483648", -2147483647 - 1, nullptr },
        { "2147483647", 2147483647, nullptr },
        { "5.0", 5, nullptr }, // a whole number written with a fraction
        { "2147483648", std::nullopt, "2147483648 does not fit a 32-bit number" },
        { "-2147483649", std::nullopt, "-2147483649 does not fit a 32-bit number" },
        { "4294967297", std::nullopt, "4294967297 does not fit a 32-bit number" },
        { "3e9", std::nullopt, "3000000000 does not fit a 32-bit number" },
        { "9007199254740992", std::nullopt, "9007199254740992 does not fit a 32-bit number" },
        { "9.007199254740992e15", std::nullopt, "9007199254740992 does not fit a 32-bit number" },
        { "2.5", std::nullopt, "expected a whole number" },
    };
    for (const Field& f : fields) {
        for (const Value& v : values) {
            SCOPED_TRACE(std::string(f.name) + " " + v.text);
            log.clear();
            phone->takeMessages();
            const EventSyncModel event = wireEvent(QStringLiteral("%1 at %2").arg(QLatin1String(f.name),
                                                                                 QLatin1String(v.text)));
            QByteArray bytes = snapshotBytes(event);
            const QByteArray mark(f.mark);
            ASSERT_TRUE(bytes.contains(mark));
            bytes.replace(mark, mark.left(mark.indexOf(':') + 1) + v.text);
            phoneSendsEnvelope(SyncEnvelope::make(SyncMessageType::eventSnapshot, bytes).signedCopy(bondKey()));

            if (!v.stored) {
                const QString why = QStringLiteral("%1: %2").arg(QLatin1String(f.path), QLatin1String(v.why));
                ASSERT_TRUE(eventually([&] { return service->refusedSnapshots().contains(event.id); }));
                EXPECT_EQ(service->refusedSnapshots().value(event.id), why);
                EXPECT_EQ(service->lastRefusedChange(),
                          QStringLiteral("event.snapshot of \"%1\": %2").arg(event.name, why));
                EXPECT_TRUE(log.contains(QStringLiteral("Failed to decode incoming message: ") + why));
                EXPECT_EQ(ctx->find<Event>(event.id), nullptr) << "nothing of the snapshot is stored";
                EXPECT_FALSE(storedStageOrder(event.name));
                continue;
            }
            ASSERT_TRUE(eventually([&] { return ctx->find<Event>(event.id) != nullptr; }));
            eventsWithMedia.append(event.id);
            Event* stored = ctx->find<Event>(event.id);
            ASSERT_EQ(stored->contacts().size(), 1);
            Contact* ann = stored->contacts().first();
            if (!f.stored) {
                ASSERT_TRUE(eventually([&] { return storedStageOrder(event.name).has_value(); }));
                EXPECT_EQ(storedStageOrder(event.name), v.stored);
                continue;
            }
            EXPECT_EQ(f.stored(ann), v.stored);
            // Written back to the phone as it came.
            service->pushContact(*ann, *stored);
            const QList<SyncEnvelope> sent = ofType(phoneReceives(1), SyncMessageType::deltaContact);
            ASSERT_EQ(sent.size(), 1);
            const std::optional<DeltaContactPayload> back = sent.first().decodePayload<DeltaContactPayload>();
            ASSERT_TRUE(back);
            EXPECT_EQ(f.written(back->contact), v.stored);
            const QByteArray member = QByteArray("\"") + f.name + "\":" + QByteArray::number(*v.stored);
            EXPECT_TRUE(sent.first().payload.contains(member));
        }
    }
}

// "The higher rating wins" meets only ratings that fit: a wider one from the
// phone is refused with its change, and the stored rating stays.
TEST_F(NumbersFromThePhoneTest, ARatingTooWideToKeepNeverReplacesTheStoredOne)
{
    Event* event = addEvent(QStringLiteral("Summit"));
    Contact* ann = addContact(event, QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"));
    ann->setInteractionRating(5);
    save();

    ContactSyncModel wire = metWireContact(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"));
    wire.id = ann->id();
    wire.syncID = ann->syncID();
    wire.interactionRating = 222222;
    QByteArray bytes =
        *syncEncode(DeltaContactPayload{ event->id(), wire, QStringLiteral("Sam"), QStringLiteral("PHONE") });
    bytes.replace(ratingMark, "\"interactionRating\":4294967297");
    phoneSendsEnvelope(SyncEnvelope::make(SyncMessageType::deltaContact, bytes).signedCopy(bondKey()));
    ASSERT_TRUE(eventually([&] { return !service->lastRefusedChange().isEmpty(); }));
    EXPECT_EQ(service->lastRefusedChange(),
              QStringLiteral("delta.contact: contact.interactionRating: 4294967297 does not fit a 32-bit number"));
    EXPECT_EQ(ann->interactionRating(), 5);
    EXPECT_TRUE(service->refusedSnapshots().isEmpty());

    // A rating that fits and is higher still wins.
    bytes.replace("\"interactionRating\":4294967297", "\"interactionRating\":2147483647");
    phoneSendsEnvelope(SyncEnvelope::make(SyncMessageType::deltaContact, bytes).signedCopy(bondKey()));
    ASSERT_TRUE(eventually([&] { return ann->interactionRating() != 5; }));
    EXPECT_EQ(ann->interactionRating(), 2147483647);
}

} // namespace
} // namespace qm::test
