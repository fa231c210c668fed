// The event wire form: the seven required members, optional ones absent or
// null, wrong kinds failing.
#include "peer/EventSyncModel.h"
#include "SyncFixtures.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

// Builds event JSON, spoils one member at a time and checks whether fromJson still accepts it. The
// first test pins the exact bytes of a nearly empty event, then removes each required member in
// turn. The second starts from the shared sample event and overwrites single members from a table.
TEST(EventSyncModelTest, RequiredMembersAndRoundTrip)
{
    EventSyncModel minimal;
    minimal.id = uuid("66666666-6666-4666-8666-666666666666");
    minimal.createdAt = utc(2025, 1, 1);
    minimal.updatedAt = utc(2025, 1, 2);
    const QByteArray json = *syncEncode(minimal);
    // Members left untouched are still written with their defaults, such as the empty name, while
    // unset optional ones are left out.
    EXPECT_EQ(json, QByteArray(R"({"createdAt":"2025-01-01T00:00:00Z","id":"66666666-6666-4666-8666-666666666666",)"
                               R"("isAdminDevice":false,"isArchived":false,"name":"","teamMemberDeviceIDs":[],)"
                               R"("updatedAt":"2025-01-02T00:00:00Z"})"));

    for (const char* key : {"id", "name", "createdAt", "updatedAt", "isAdminDevice", "teamMemberDeviceIDs",
                            "isArchived"}) {
        SCOPED_TRACE(key);
        // Parsing anew on each pass restores the member erased by the pass before, so exactly one
        // is missing.
        JSONValue v = *SyncJson::parse(json);
        v.object().erase(QByteArray(key));
        EXPECT_FALSE(EventSyncModel::fromJson(v, QString(), nullptr));
    }
    const EventSyncModel full = sampleEvent();
    EXPECT_EQ(syncDecode<EventSyncModel>(*syncEncode(full)), full);
}

TEST(EventSyncModelTest, OptionalMembersAbsentNullOrOfTheWrongKind)
{
    struct Case {
        const char* key;
        const char* value;
        bool decodes;
    };
    const Case cases[] = {
        {"location", "null", true},
        {"eventDate", "null", true},
        {"extraFromANewerPhone", R"({"x":1})", true},
        {"location", "7", false},
        {"eventDate", R"("2025-03-01")", false},
        {"teamCode", "true", false},
        {"teamMemberDeviceIDs", R"(["A",null])", false},
        {"isArchived", R"("false")", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        JSONValue v = sampleEvent().toJson();
        // This replaces a member the sample already has; a plain insert would leave the old value
        // in place.
        v.object().insert_or_assign(QByteArray(c.key), *SyncJson::parse(QByteArray(c.value)));
        const auto read = EventSyncModel::fromJson(v, QString(), nullptr);
        EXPECT_EQ(read.has_value(), c.decodes);
    }
    // The table checks only that decoding succeeds; this checks that location also ends up unset.
    JSONValue v = sampleEvent().toJson();
    v.object().insert_or_assign("location", JSONValue());
    EXPECT_FALSE(EventSyncModel::fromJson(v, QString(), nullptr)->location);
}
