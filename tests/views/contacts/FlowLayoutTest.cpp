/*
 * Checks where FlowLayout breaks children into rows and how tall those rows are together. The rows
 * from arrangeRows go straight into rowsHeight, so a wrong break can also upset the height.
 */
#include "views/contacts/FlowLayout.h"

#include <gtest/gtest.h>

using qm::FlowLayout;

TEST(FlowLayout, RowBreakingAndHeight)
{
    struct Case {
        const char* what;
        QList<QSize> sizes;
        std::optional<int> width;
        // Each inner list holds indexes into sizes.
        QList<QList<int>> rows;
        int height;
    };
    // With a gap of 4, 40 + 4 + 40 fills 84 exactly. In the last case 50 + 4 + 46 makes 100; a gap
    // after the empty child would force a wrap.
    const QList<Case> cases{
        { "no children", {}, 100, { {} }, 0 },
        { "open width: one row", { { 40, 20 }, { 40, 30 }, { 40, 10 } }, std::nullopt, { { 0, 1, 2 } }, 30 },
        { "width 0: one child a row", { { 40, 20 }, { 40, 30 } }, 0, { { 0 }, { 1 } }, 54 },
        { "third child wraps", { { 40, 20 }, { 40, 20 }, { 40, 24 } }, 100, { { 0, 1 }, { 2 } }, 48 },
        { "ending exactly at the width stays", { { 40, 20 }, { 40, 20 }, { 40, 20 } }, 84, { { 0, 1 }, { 2 } }, 44 },
        { "a wide first child stays, the next wraps", { { 150, 20 }, { 10, 20 } }, 100, { { 0 }, { 1 } }, 44 },
        { "zero-width child counts no gap", { { 0, 10 }, { 50, 10 }, { 46, 10 } }, 100, { { 0, 1, 2 } }, 10 },
    };
    for (const Case& c : cases) {
        const auto rows = FlowLayout::arrangeRows(c.sizes, c.width, 4);
        EXPECT_EQ(rows, c.rows) << c.what;
        EXPECT_EQ(FlowLayout::rowsHeight(rows, c.sizes, 4), c.height) << c.what;
    }
}
