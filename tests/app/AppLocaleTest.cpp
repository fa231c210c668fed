/*
 * Checks that "fr" and "en" give their own locales, while an unknown, upper-case or null text
 * falls back to the system's.
 */
#include "views/kit/AppLocale.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(AppLocale, LanguageSettingChoosesTheLocale)
{
    EXPECT_EQ(localeForLanguage(QStringLiteral("fr")).language(), QLocale::French);
    EXPECT_EQ(localeForLanguage(QStringLiteral("en")).language(), QLocale::English);
    for (const QString& other : { QStringLiteral("system"), QStringLiteral("de"), QStringLiteral("FR"), QString() })
        EXPECT_EQ(localeForLanguage(other), QLocale::system()) << qPrintable(other);
}
