// Dates with their time read as the locale writes them in a sentence, the
// same in every view: "Mar 5, 2026 at 2:30 PM".
#include "views/kit/DateText.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(DateText, AbbreviatedDateWithShortTimeFollowsTheLocale)
{
    // A moment given in the machine's zone, so the wall clock is known.
    const QDateTime moment(QDate(2026, 3, 5), QTime(14, 30));
    const struct {
        const char* locale;
        const char* dateTime;
        const char* date;
    } cases[] = {
        { "en_US", "Mar 5, 2026 at 2:30\u202FPM", "Mar 5, 2026" },
        { "en_GB", "5 Mar 2026 at 14:30", "5 Mar 2026" },
        { "fr_FR", "5 mars 2026 \u00E0 14:30", "5 mars 2026" },
        { "de_DE", "05.03.2026 um 14:30", "05.03.2026" },
    };
    for (const auto& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(abbreviatedDateTimeText(moment, locale), QString::fromUtf8(c.dateTime)) << c.locale;
        EXPECT_EQ(abbreviatedDateText(moment, locale), QString::fromUtf8(c.date)) << c.locale;
    }
    // The same moment given in UTC reads in the machine's zone.
    EXPECT_EQ(abbreviatedDateTimeText(moment.toUTC(), QLocale(QStringLiteral("en_US"))),
              abbreviatedDateTimeText(moment, QLocale(QStringLiteral("en_US"))));
    EXPECT_TRUE(abbreviatedDateTimeText(QDateTime()).isEmpty());
    EXPECT_TRUE(abbreviatedDateText(QDateTime()).isEmpty());
}

} // namespace
} // namespace qm
