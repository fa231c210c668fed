/*
 * Runs a table of opportunity lists through opportunityValueSum and totalCurrency and compares
 * both results with the expected ones. Each loop pass builds real Opportunity objects from the
 * rows of its case, hands the same pointer list to both functions and drops the objects when the
 * pass ends.
 */
#include "views/kit/MoneyTotals.h"

#include "model/Opportunity.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace qm;

namespace {

struct Row {
    std::optional<double> value;
    const char* currency;
};

struct Pipeline {
    std::vector<std::unique_ptr<Opportunity>> owned;
    // Points into owned, so it is valid only while the Pipeline lives; when owned grows, the
    // unique_ptrs move but the objects stay where they are.
    QList<Opportunity*> list;
    explicit Pipeline(std::initializer_list<Row> rows)
    {
        for (const Row& r : rows) {
            owned.push_back(std::make_unique<Opportunity>(QStringLiteral("Deal"), QStringLiteral("Acme"), nullptr));
            owned.back()->setValue(r.value);
            // Set even when the row has no value: the fourth case needs its GBP row to carry a
            // currency that is then passed over for EUR.
            owned.back()->setCurrency(QString::fromLatin1(r.currency));
            list.append(owned.back().get());
        }
    }
};

TEST(MoneyTotals, SumAndCurrencyTable)
{
    struct Case {
        const char* name;
        std::initializer_list<Row> rows;
        double sum;
        const char* currency;
    };
    const Case cases[] = {
        { "no opportunities", {}, 0, "EUR" },
        { "none has a value", { { std::nullopt, "USD" }, { std::nullopt, "GBP" } }, 0, "EUR" },
        { "mixed currencies add as plain numbers", { { 1000, "USD" }, { 2000, "EUR" } }, 3000, "USD" },
        { "first with a value decides, not the first listed",
          { { std::nullopt, "GBP" }, { 2000, "EUR" }, { 1000, "USD" } }, 3000, "EUR" },
        { "a zero value counts as set", { { 0, "JPY" }, { 500, "USD" } }, 500, "JPY" },
        { "negative values are added", { { 100, "USD" }, { -250.5, "USD" } }, -150.5, "USD" },
        { "the stored text is taken as is", { { 1, "" }, { 2, "USD" } }, 3, "" },
    };
    for (const Case& c : cases) {
        Pipeline p(c.rows);
        EXPECT_DOUBLE_EQ(opportunityValueSum(p.list), c.sum) << c.name;
        EXPECT_EQ(totalCurrency(p.list), QString::fromLatin1(c.currency)) << c.name;
    }
}

} // namespace
