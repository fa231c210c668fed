// The contact wire form (with notes and opportunities): exact keys, required
// members, and values carried exactly as they come.
#include "peer/ContactSyncModel.h"
#include "SyncFixtures.h"

#include <gtest/gtest.h>

#include <set>

using namespace qm;
using namespace qm::test;

namespace {

// Sets just the two identifiers, the source and the status, and leaves every other member at its
// default. The optional members therefore stay unset and drop out of the JSON, while required
// texts, flags and lists are still written with their default values. Tests start from this
// contact when a key they add must be the only source of that key in the output.
ContactSyncModel minimalContact()
{
    ContactSyncModel c;
    c.id = uuid("44444444-4444-4444-8444-444444444444");
    c.syncID = uuid("55555555-5555-4555-8555-555555555555");
    c.source = QStringLiteral("manual");
    c.status = QStringLiteral("notMet");
    return c;
}

// Collects the top-level member names only; keys inside notes or opportunities are not seen. Since
// the result is a set, comparisons do not depend on the order in which members are written.
std::set<QByteArray> keysOf(const QByteArray& json)
{
    std::set<QByteArray> keys;
    // The parsed value is held in a local so that the object being walked stays alive for the
    // whole loop.
    const JSONValue parsed = SyncJson::parse(json).value();
    for (const auto& [k, v] : parsed.object())
        keys.insert(k.toUtf8());
    return keys;
}

// The sample contact's JSON with one member set to `value` (nullptr removes it).
QByteArray contactWith(const char* key, const char* value)
{
    // Starting from the filled-in sample means that a decoding failure comes from the one member
    // changed here. `value` is JSON text, not a plain string: "5" puts in a number, while a text
    // needs its own quotes, as in R"("7")".
    JSONValue v = sampleContact().toJson();
    if (value)
        v.object().insert_or_assign(QByteArray(key), *SyncJson::parse(QByteArray(value)));
    else
        v.object().erase(QByteArray(key));
    return *SyncJson::write(v);
}

} // namespace

// Checks both directions: the encoder writes these keys and no others when nothing optional is
// set, and the decoder refuses the contact when any one of them is missing or null.
TEST(ContactSyncModelTest, ContactWithoutOptionalsHasExactlyTheFourteenRequiredKeys)
{
    const QByteArray json = *syncEncode(minimalContact());
    const std::set<QByteArray> required = {"id",      "syncID",   "firstName",  "lastName",   "company",
                                           "source",  "status",   "isTarget",   "isFavorite", "actionPlanEditedByUser",
                                           "alsoMetBy", "notes",  "opportunities", "captureFileNames"};
    EXPECT_EQ(keysOf(json), required);
    EXPECT_TRUE(json.contains(R"("alsoMetBy":[])")) << "empty lists are written, never left out";
    EXPECT_TRUE(json.contains(R"("firstName":"")"));

    for (const QByteArray& key : required) {
        SCOPED_TRACE(key.toStdString());
        QString error;
        // Each key gets a fresh copy, so the other thirteen members are intact and the failure can
        // only be due to this key.
        JSONValue v = *SyncJson::parse(json);
        v.object().erase(key);
        EXPECT_FALSE(ContactSyncModel::fromJson(v, QString(), &error)) << "missing";
        // Puts the erased key back with a null value. A null does not count as present for a
        // required member, though an optional one such as email accepts it.
        v.object().insert_or_assign(key, JSONValue());
        EXPECT_FALSE(ContactSyncModel::fromJson(v, QString(), &error)) << "null";
        EXPECT_TRUE(error.contains(QString::fromLatin1(key)));
    }
}

TEST(ContactSyncModelTest, FullContactRoundTrips)
{
    const ContactSyncModel c = sampleContact();
    const QByteArray json = *syncEncode(c);
    const std::optional<ContactSyncModel> back = syncDecode<ContactSyncModel>(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);
    // Encoding the decoded contact again must give the same bytes, which also needs a stable
    // member order and number format.
    EXPECT_EQ(syncEncode(*back), json);
    EXPECT_TRUE(json.contains(R"("rank":3)")) << "integers stay integers";
    EXPECT_TRUE(json.contains(R"("priorityScore":87.25)"));
    EXPECT_TRUE(json.contains(R"("pdlPersonJSON":"{\"a\":[1,2]}")")) << "JSON text is carried as text";
    // Slashes are written escaped as \/ in the output. The raw string literal holds those
    // backslashes as they stand, so the search is for the exact bytes.
    EXPECT_TRUE(json.contains(R"("linkedinURL":"https:\/\/linkedin.com\/in\/ada")"));
}

// Decodes a contact with one extra key and encodes it again. Unknown keys are dropped on the way,
// so finding the key in the output proves that the decoder took it.
TEST(ContactSyncModelTest, KeysAreMatchedLetterForLetter)
{
    struct Case {
        const char* key;
        bool taken;
    };
    // The spelling is not uniform: linkedinURL has a small i, companyLinkedInURL a capital one.
    // Each accepted key is paired with near misses that differ only in case, so a case-insensitive
    // lookup or a tidied name would fail here.
    const Case cases[] = {
        {"linkedinURL", true},        {"companyLinkedInURL", true}, {"companyHQ", true},
        {"pdlPersonJSON", true},      {"originalDeviceID", true},   {"linkedInURL", false},
        {"companyLinkedinURL", false}, {"companyHq", false},        {"originalDeviceId", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        JSONValue v = minimalContact().toJson();
        v.object().insert_or_assign(QByteArray(c.key), JSONValue(QStringLiteral("x")));
        const std::optional<ContactSyncModel> read = ContactSyncModel::fromJson(v, QString(), nullptr);
        ASSERT_TRUE(read) << "unknown keys are ignored";
        // what was taken is written back under the same key
        EXPECT_EQ(keysOf(*syncEncode(*read)).count(QByteArray(c.key)), c.taken ? 1u : 0u);
    }
    // Both spellings are present at once with different values. Reading D1 shows that
    // hubspotDealId is the one used and that hubspotDealID does not overwrite it.
    JSONValue o = sampleOpportunity().toJson();
    o.object().insert_or_assign("hubspotDealId", JSONValue(QStringLiteral("D1")));
    o.object().insert_or_assign("hubspotDealID", JSONValue(QStringLiteral("D2")));
    EXPECT_EQ(ContactSyncModel::OpportunitySyncModel::fromJson(o, QString(), nullptr)->hubspotDealId,
              QStringLiteral("D1"));
}

// Each row changes one member of the sample contact and states whether the whole contact still
// decodes. A bad element inside a nested list is not skipped: one note without noteType fails the
// contact around it.
TEST(ContactSyncModelTest, MembersOfTheWrongKindOrFormFailTheContact)
{
    struct Case {
        const char* name;
        const char* key;
        const char* value; // nullptr: removed
        bool decodes;
    };
    // An integer is accepted where fractions are allowed (fitScore 7), but a fraction is refused
    // for an integer member (rank 2.5). Numbers, flags and texts are never converted into each
    // other. Unknown words for status, source or noteType still decode, whereas dates need a zone
    // and may not carry fractional seconds.
    const Case cases[] = {
        {"email null", "email", "null", true},
        {"email absent", "email", nullptr, true},
        {"email empty", "email", R"("")", true},
        {"email as number", "email", "5", false},
        {"unknown status text", "status", R"("sleeping")", true},
        {"unknown source text", "source", R"("teleported")", true},
        {"rank 2.5", "rank", "2.5", false},
        {"rank as text", "rank", R"("2")", false},
        {"score as integer", "fitScore", "7", true},
        {"score as text", "fitScore", R"("7")", false},
        {"flag as number", "isTarget", "1", false},
        {"optional flag as text", "emailVerified", R"("true")", false},
        {"date with fraction", "metAt", R"("2025-03-01T11:00:00.5Z")", false},
        {"date without zone", "metAt", R"("2025-03-01T11:00:00")", false},
        {"lower-case id", "id", R"("44444444-4444-4444-8444-44444444444a")", true},
        {"id not a UUID", "syncID", R"("55555555")", false},
        {"list of numbers", "alsoMetBy", "[1]", false},
        {"list given as text", "captureFileNames", R"("card.jpg")", false},
        {"notes as object", "notes", "{}", false},
        {"note without noteType",
         "notes", R"([{"id":"11111111-1111-4111-8111-111111111111","syncID":"22222222-2222-4222-8222-222222222222",)"
                  R"("createdAt":"2025-03-01T09:30:00Z"}])",
         false},
        {"note with unknown noteType",
         "notes", R"([{"id":"11111111-1111-4111-8111-111111111111","syncID":"22222222-2222-4222-8222-222222222222",)"
                  R"("createdAt":"2025-03-01T09:30:00Z","noteType":"video"}])",
         true},
        {"opportunity value with fraction",
         "opportunities", R"([{"id":"33333333-3333-4333-8333-333333333333","createdAt":"2025-03-01T00:00:00Z",)"
                          R"("updatedAt":"2025-03-01T00:00:00Z","title":"","companyName":"A","value":10.75,)"
                          R"("currency":"EUR","stage":"S","nextStep":"","suggestedByAI":false}])",
         true},
        {"opportunity value as text",
         "opportunities", R"([{"id":"33333333-3333-4333-8333-333333333333","createdAt":"2025-03-01T00:00:00Z",)"
                          R"("updatedAt":"2025-03-01T00:00:00Z","title":"","companyName":"A","value":"10",)"
                          R"("currency":"EUR","stage":"S","nextStep":"","suggestedByAI":false}])",
         false},
        {"opportunity without suggestedByAI",
         "opportunities", R"([{"id":"33333333-3333-4333-8333-333333333333","createdAt":"2025-03-01T00:00:00Z",)"
                          R"("updatedAt":"2025-03-01T00:00:00Z","title":"","companyName":"A",)"
                          R"("currency":"EUR","stage":"S","nextStep":""}])",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<ContactSyncModel> read = syncDecode<ContactSyncModel>(contactWith(c.key, c.value), &error);
        EXPECT_EQ(read.has_value(), c.decodes) << error.toStdString();
    }

    // values are carried exactly, not normalised
    EXPECT_EQ(syncDecode<ContactSyncModel>(contactWith("email", R"("")"))->email, QString(""));
    // Null leaves the optional unset, which differs from the empty text above: that one is a value
    // and stays set.
    EXPECT_FALSE(syncDecode<ContactSyncModel>(contactWith("email", "null"))->email);
    EXPECT_EQ(syncDecode<ContactSyncModel>(contactWith("status", R"("sleeping")"))->status, QStringLiteral("sleeping"));
    // Identifiers are the exception to carrying text unchanged. They are parsed as UUIDs and
    // written in upper case, so the final a comes back as A.
    const auto lower = syncDecode<ContactSyncModel>(contactWith("id", R"("44444444-4444-4444-8444-44444444444a")"));
    EXPECT_TRUE(syncEncode(*lower)->contains(R"("id":"44444444-4444-4444-8444-44444444444A")"));
}
