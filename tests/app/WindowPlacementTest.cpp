/*
 * Checks the rectangle a window first opens with, for a table of free screen areas and for no
 * screen at all.
 */
#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(WindowPlacement, DefaultSizeCentredOrBoundedByTheFreeArea)
{
    const QSize preferred(1600, 1100);
    // On the large screen the spare space is halved: (2560 - 1600) / 2 = 480 and (1440 - 1100) / 2
    // = 170. The area's own offset is added, as under the panel: 32 + (1408 - 1100) / 2 = 186.
    struct Case {
        const char* screen;
        QRect available;
        QRect expected;
    } cases[] = {
        { "large screen", QRect(0, 0, 2560, 1440), QRect(480, 170, 1600, 1100) },
        { "panel on top", QRect(0, 32, 2560, 1408), QRect(480, 186, 1600, 1100) },
        // Wide enough but too low: full free height, centred across.
        { "1920 by 1080", QRect(0, 0, 1920, 1050), QRect(160, 0, 1600, 1050) },
        { "small screen", QRect(0, 25, 1280, 775), QRect(0, 25, 1280, 775) },
        { "second screen to the right", QRect(1920, 0, 2560, 1440), QRect(2400, 170, 1600, 1100) },
        { "exactly the default", QRect(0, 0, 1600, 1100), QRect(0, 0, 1600, 1100) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowPlacement::initialGeometry(c.available, preferred), c.expected) << c.screen;
}

TEST(WindowPlacement, NoScreenKnownGivesTheDefaultSize)
{
    EXPECT_EQ(WindowPlacement::initialGeometry(QRect(), QSize(1600, 1100)).size(), QSize(1600, 1100));
}

} // namespace
