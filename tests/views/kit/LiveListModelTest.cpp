// The live list model reports every difference as removed, moved and
// inserted rows that a view can follow step by step: after each signal the
// model answers for exactly the rows the signals so far describe, and a row
// a view holds follows its record.
#include "views/kit/LiveListModel.h"

#include <gtest/gtest.h>

#include <QPersistentModelIndex>

#include <algorithm>
#include <array>

namespace qm {
namespace {

// Distinct record addresses; the model never looks inside a record.
struct Slots {
    std::array<char, 4096> bytes{};
    Record* at(int i) { return reinterpret_cast<Record*>(&bytes[size_t(i)]); }
};

QList<Record*> rowsOf(Slots& s, const QString& letters)
{
    QList<Record*> out;
    for (QChar c : letters) out.append(s.at(c.unicode()));
    return out;
}

QList<Record*> rowsOf(Slots& s, const std::vector<int>& numbers)
{
    QList<Record*> out;
    for (int n : numbers) out.append(s.at(n));
    return out;
}

QList<Record*> modelRows(const LiveListModel& m)
{
    QList<Record*> out;
    for (int i = 0; i < m.rowCount(); ++i) out.append(m.recordAt(i));
    return out;
}

// Compared element by element: QList's own comparison hands a null pointer
// to memcmp when both sides are empty and were never allocated.
bool sameRows(const QList<Record*>& a, const QList<Record*>& b)
{
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}

// Follows the model's signals the way a view does and checks, at each one,
// that the model answers for the rows they describe.
struct Follower {
    const LiveListModel& model;
    QList<Record*> shadow;
    int resets = 0;
    int faults = 0;

    explicit Follower(LiveListModel& m) : model(m), shadow(modelRows(m))
    {
        QObject::connect(&m, &QAbstractItemModel::rowsAboutToBeRemoved, &m, [this](const QModelIndex&, int first, int last) {
            for (int i = first; i <= last; ++i)
                if (model.recordAt(i) != shadow.value(i)) ++faults;
        });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved, &m, [this](const QModelIndex&, int first, int last) {
            shadow.remove(first, last - first + 1);
            check();
        });
        QObject::connect(&m, &QAbstractItemModel::rowsInserted, &m, [this](const QModelIndex&, int first, int last) {
            for (int i = first; i <= last; ++i) shadow.insert(i, model.recordAt(i));
            check();
        });
        QObject::connect(&m, &QAbstractItemModel::layoutChanged, &m, [this] {
            if (modelRows(model).size() != shadow.size()) ++faults;
            shadow = modelRows(model);
        });
        QObject::connect(&m, &QAbstractItemModel::modelReset, &m, [this] { ++resets; });
    }
    void check()
    {
        if (!sameRows(modelRows(model), shadow)) ++faults;
        if (shadow.size() > 64) return; // rowOf searches: keep the long case fast
        for (int i = 0; i < shadow.size(); ++i)
            if (model.rowOf(shadow[i]) != i) ++faults;
    }
};

TEST(LiveListModel, EveryDifferenceIsReportedInStepsAViewCanFollow)
{
    struct Case {
        const char* name;
        QString before;
        QString after;
    };
    const Case cases[] = {
        { "fill an empty list", "", "abcdef" },
        { "empty it", "abcdef", "" },
        { "every other row leaves", "abcdefgh", "bdfh" },
        { "every other row comes back", "bdfh", "abcdefgh" },
        { "runs leave at both ends and in the middle", "abcdefghij", "cdgh" },
        { "runs arrive at both ends and in the middle", "cdgh", "xycdzghw" },
        { "reversed", "abcdef", "fedcba" },
        { "moves, leaves and arrivals together", "abcdefg", "gxbyeza" },
        { "nothing changes", "abc", "abc" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Slots s;
        QList<Record*> current = rowsOf(s, c.before);
        LiveListModel model(nullptr, {});
        model.setQuery([&] { return current; });
        Follower follower(model);
        current = rowsOf(s, c.after);
        model.refresh();
        EXPECT_EQ(follower.faults, 0);
        EXPECT_EQ(follower.resets, 0);
        EXPECT_TRUE(sameRows(follower.shadow, current));
        EXPECT_TRUE(sameRows(model.records(), current));
    }
}

// Thousands of small runs, as a filter over a long list makes them; a row a
// view holds stays on its record through the removal and the return.
TEST(LiveListModel, ManyRunsKeepEveryRowAndAHeldRowFollowsItsRecord)
{
    Slots s;
    std::vector<int> all(3000), some;
    for (int i = 0; i < 3000; ++i) all[size_t(i)] = i;
    for (int i = 0; i < 3000; ++i)
        if (i % 3 == 1) some.push_back(i);
    QList<Record*> current = rowsOf(s, all);
    LiveListModel model(nullptr, {});
    model.setQuery([&] { return current; });
    Follower follower(model);
    const QPersistentModelIndex held = model.index(2998); // 2998 % 3 == 1: stays

    current = rowsOf(s, some);
    model.refresh();
    EXPECT_TRUE(sameRows(model.records(), current));
    ASSERT_TRUE(held.isValid());
    EXPECT_EQ(model.recordAt(held.row()), s.at(2998));

    current = rowsOf(s, all);
    model.refresh();
    EXPECT_TRUE(sameRows(model.records(), current));
    EXPECT_EQ(held.row(), 2998);
    EXPECT_EQ(follower.faults, 0);
    EXPECT_TRUE(sameRows(follower.shadow, current));
}

} // namespace
} // namespace qm
