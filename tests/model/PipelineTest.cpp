// Pipeline stages: loading from and saving to a settings file, the built-in
// stages, colours of stages read without one, and look-up by name.
#include "model/PipelineManager.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using qm::PipelineManager;
using qm::PipelineStage;

// Runs PipelineManager against an INI file in a temporary folder, so the user's own settings stay
// untouched. A test either writes JSON under the manager's key with store() and lets a new manager
// load it, or changes a manager and looks at the file's value with stored(). Loading and assigning
// must leave that value alone; only save() writes it. PipelineStage::decodeList is also called
// directly where the decoded colour matters.
class Pipeline : public ::testing::Test {
protected:
    QString file() const { return dir_.filePath(QStringLiteral("settings.ini")); }
    // Each call opens a new QSettings on the same file. Within one process such objects share
    // their data, so stored() sees a value set through another one without waiting for a sync.
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(file(), QSettings::IniFormat);
    }
    void store(const QByteArray& json) const
    {
        auto s = settings();
        s->setValue(QLatin1String(PipelineManager::storageKey), json);
        s->sync();
    }
    // Gives an invalid QVariant when the key is absent, which is how the tests tell "never stored"
    // from an empty value.
    QVariant stored() const { return settings()->value(QLatin1String(PipelineManager::storageKey)); }

    static QStringList names(const QList<PipelineStage>& stages)
    {
        QStringList out;
        for (const PipelineStage& s : stages) out << s.name;
        return out;
    }

    // GoogleTest builds a new fixture for each test, so each starts in an empty folder that is
    // removed afterwards.
    QTemporaryDir dir_;
};

// B and C share sortOrder 1 while A has 2, which gives the sorting test both a tie and an element
// to move.
const char* const stageA = R"({"id":"8C1D3A8E-54B4-4E0B-9E7C-2F55B0C1A001","name":"A","sortOrder":2,"colorHex":"111111"})";
const char* const stageB = R"({"id":"8C1D3A8E-54B4-4E0B-9E7C-2F55B0C1A002","name":"B","sortOrder":1,"colorHex":"222222"})";
const char* const stageC = R"({"id":"8C1D3A8E-54B4-4E0B-9E7C-2F55B0C1A003","name":"C","sortOrder":1,"colorHex":"333333"})";

TEST_F(Pipeline, FirstRunUsesTheBuiltInStagesAndStoresNothing)
{
    // The manager gets a plain pointer, so the settings are declared first and outlive it.
    auto s = settings();
    PipelineManager manager(s.get());
    const QList<PipelineStage>& stages = manager.stages();
    ASSERT_EQ(names(stages), (QStringList{ "Exploring", "Interested", "Committed", "Closed-Won" }));
    const char* colours[] = { "2D5F3F", "C4654A", "4A6B8A", "D4953D" };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stages[i].sortOrder, i);
        EXPECT_EQ(stages[i].colorHex, QLatin1String(colours[i]));
        EXPECT_FALSE(stages[i].id.isNull());
    }
    EXPECT_EQ(stages, PipelineManager::defaultStages()); // the same ids within one run
    EXPECT_FALSE(stored().isValid());
}

// A list is loaded whole or replaced by the built-in stages. The id must be a UUID in either
// letter case, and name and sortOrder are required, the latter as a whole number.
TEST_F(Pipeline, StoredListsLoadSortedOrFallBackToTheBuiltInStages)
{
    struct Case {
        const char* name;
        QByteArray json;
        QStringList expected;
    };
    // Stored as A, B, C with orders 2, 1, 1. The tie between B and C keeps its stored order, so
    // the result is B, C, A.
    const QByteArray abc = QByteArray("[") + stageA + "," + stageB + "," + stageC + "]";
    const Case cases[] = {
        { "stable sort by sortOrder", abc, { "B", "C", "A" } },
        { "empty array", "[]", { "Exploring", "Interested", "Committed", "Closed-Won" } },
        { "not JSON", "stages", { "Exploring", "Interested", "Committed", "Closed-Won" } },
        { "an object", stageA, { "Exploring", "Interested", "Committed", "Closed-Won" } },
        { "a stage without name", R"([{"id":"8C1D3A8E-54B4-4E0B-9E7C-2F55B0C1A001","sortOrder":0}])",
          { "Exploring", "Interested", "Committed", "Closed-Won" } },
        { "a stage without sortOrder", R"([{"id":"8C1D3A8E-54B4-4E0B-9E7C-2F55B0C1A001","name":"A"}])",
          { "Exploring", "Interested", "Committed", "Closed-Won" } },
        { "a sortOrder that is text", R"([{"id":"8C1D3A8E-54B4-4E0B-9E7C-2F55B0C1A001","name":"A","sortOrder":"1"}])",
          { "Exploring", "Interested", "Committed", "Closed-Won" } },
        { "a fractional sortOrder", R"([{"id":"8C1D3A8E-54B4-4E0B-9E7C-2F55B0C1A001","name":"A","sortOrder":1.5}])",
          { "Exploring", "Interested", "Committed", "Closed-Won" } },
        { "an id that is no UUID", R"([{"id":"stage-1","name":"A","sortOrder":0}])",
          { "Exploring", "Interested", "Committed", "Closed-Won" } },
        { "one bad stage spoils the list", QByteArray("[") + stageA + R"(,{"name":"B","sortOrder":1}])",
          { "Exploring", "Interested", "Committed", "Closed-Won" } },
        { "lower-case id", R"([{"id":"8c1d3a8e-54b4-4e0b-9e7c-2f55b0c1a001","name":"A","sortOrder":0}])", { "A" } },
    };
    for (const Case& c : cases) {
        store(c.json);
        auto s = settings();
        PipelineManager manager(s.get());
        EXPECT_EQ(names(manager.stages()), c.expected) << c.name;
        EXPECT_EQ(stored().toByteArray(), c.json) << c.name << ": loading leaves the stored value as it was";
    }
}

// The palette has 7 entries and the index is sortOrder modulo 7, brought into 0 to 6. In C++ -1 %
// 7 is -1, so negative orders need a correction: -1 maps to 6 and -7 to 0.
TEST_F(Pipeline, AStageWithoutColourTakesItsPaletteEntry)
{
    struct Case {
        int sortOrder;
        const char* colour; // the member as written, or null for none
        QString expected;
    };
    // A colour of null is treated like a missing one, while an empty string is a present value and
    // is not replaced.
    const Case cases[] = {
        { 9, nullptr, "4A6B8A" },   // 9 mod 7 = 2
        { 0, nullptr, "2D5F3F" },
        { 6, "null", "4A4A4A" },
        { 13, nullptr, "4A4A4A" },
        { -1, nullptr, "4A4A4A" },  // negative orders stay inside the palette
        { -7, nullptr, "2D5F3F" },
        { 4, "\"\"", "" },          // a present colour is kept, even empty
        { 4, "\"ABCDEF\"", "ABCDEF" },
    };
    for (const Case& c : cases) {
        QByteArray json = R"([{"id":"8C1D3A8E-54B4-4E0B-9E7C-2F55B0C1A001","name":"S","sortOrder":)"
                          + QByteArray::number(c.sortOrder);
        if (c.colour) json += QByteArray(",\"colorHex\":") + c.colour;
        json += "}]";
        const auto stages = PipelineStage::decodeList(json);
        ASSERT_TRUE(stages) << json.constData();
        ASSERT_EQ(stages->size(), 1);
        EXPECT_EQ(stages->first().colorHex, c.expected) << json.constData();
    }
    // A colour of the wrong type is not treated as missing: it rejects the list.
    EXPECT_FALSE(PipelineStage::decodeList(
        R"([{"id":"8C1D3A8E-54B4-4E0B-9E7C-2F55B0C1A001","name":"S","sortOrder":0,"colorHex":5}])"));
}

// Only letter case is ignored. A leading space or a space in place of the hyphen finds nothing,
// and neither does an empty name.
TEST_F(Pipeline, StagesAreFoundByNameIgnoringCase)
{
    auto s = settings();
    PipelineManager manager(s.get());
    const std::pair<QString, std::optional<QString>> builtIn[] = {
        { "closed-won", "Closed-Won" }, { "EXPLORING", "Exploring" }, { "Closed-Won", "Closed-Won" },
        { "Closed Won", std::nullopt }, { " Exploring", std::nullopt }, { "", std::nullopt } };
    for (const auto& [name, found] : builtIn) {
        const auto stage = manager.stage(name);
        EXPECT_EQ(stage ? std::optional<QString>(stage->name) : std::nullopt, found) << name.toStdString();
    }

    // "Won" and "WON" both match "won", and the stage that comes first in the list is returned.
    // "ÉTÉ" finding "Été" shows that case folding reaches beyond ASCII.
    const QUuid first = QUuid::createUuid();
    manager.setStages({ { first, "Won", 0, "111111" }, { QUuid::createUuid(), "WON", 1, "222222" },
                        { QUuid::createUuid(), "Été", 2, "333333" } });
    ASSERT_TRUE(manager.stage(QStringLiteral("won")));
    EXPECT_EQ(manager.stage(QStringLiteral("won"))->id, first);
    ASSERT_TRUE(manager.stage(QStringLiteral("ÉTÉ")));
    EXPECT_EQ(manager.stage(QStringLiteral("ÉTÉ"))->sortOrder, 2);
}

TEST_F(Pipeline, AssigningNotifiesOnlyChangesAndSavingWritesEveryTime)
{
    auto s = settings();
    PipelineManager manager(s.get());
    int changed = 0;
    QObject::connect(&manager, &PipelineManager::stagesChanged, [&] { ++changed; });
    // Given out of order on purpose: the manager must sort by sortOrder, putting New (0) before
    // Qualified (3).
    const QList<PipelineStage> received = {
        { QUuid::createUuid(), "Qualified", 3, "7B5B7D" },
        { QUuid::createUuid(), "New", 0, "3D8B8B" },
    };

    manager.setStages(received);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(names(manager.stages()), (QStringList{ "New", "Qualified" }));
    EXPECT_FALSE(stored().isValid()); // assigning does not store
    manager.save();
    const QByteArray first = stored().toByteArray();
    // These two checks fix the written form: members in the order id, name, sortOrder, colorHex,
    // and New followed by a comma, so it is written ahead of Qualified.
    EXPECT_TRUE(first.startsWith(R"([{"id":")")) << first.constData();
    EXPECT_TRUE(first.contains(R"(","name":"New","sortOrder":0,"colorHex":"3D8B8B"},)")) << first.constData();

    // The same list again, as a snapshot applies it: no notice, but a write.
    s->remove(QLatin1String(PipelineManager::storageKey));
    // The manager holds New, Qualified while this list says Qualified, New. No notice may follow,
    // so a difference in order alone must not count as a change.
    manager.setStages(received);
    EXPECT_EQ(changed, 1);
    manager.save();
    // The key was removed above, so equal bytes prove that save() wrote again although nothing had
    // changed.
    EXPECT_EQ(stored().toByteArray(), first);

    // A later run reads back exactly the saved list.
    auto again = settings();
    PipelineManager reloaded(again.get());
    // Compares whole stages, so the ids must survive saving too, not just names and order.
    EXPECT_EQ(reloaded.stages(), manager.stages());
}

} // namespace
