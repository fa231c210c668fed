#include "views/kit/CompanyKey.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(CompanyKey, VariantsOfOneCompanyShareTheKey)
{
    const QString acme = companyKeyOf(u"acme");
    const QString variants[] = {
        QStringLiteral("Acme"),
        QStringLiteral("ACME"),
        QStringLiteral("  ACME  \n"),
        QStringLiteral("\tAcme\t"),           // tabs are trimmed like spaces
        QStringLiteral("\r\nacme\u0085"),     // line breaks, NEL
        QStringLiteral("\u00A0Acme\u2028"),   // no-break space, line separator
    };
    for (const QString& v : variants) EXPECT_EQ(companyKeyOf(v), acme) << qPrintable(v);

    // Precomposed and decomposed accents are one company, in either case.
    EXPECT_EQ(companyKeyOf(u"Caf\u00E9"), companyKeyOf(u"CAFE\u0301"));
    EXPECT_TRUE(sameCompany(u"Soci\u00E9t\u00E9 G\u00E9n\u00E9rale", u" SOCIE\u0301TE\u0301 GE\u0301NE\u0301RALE"));
}

TEST(CompanyKey, DifferentCompaniesAndBlanks)
{
    EXPECT_FALSE(sameCompany(u"Acme", u"Acme Inc"));
    EXPECT_FALSE(sameCompany(u"Acme", u"A cme"));
    EXPECT_FALSE(sameCompany(u"Cafe", u"Caf\u00E9")); // no folding of accents
    EXPECT_TRUE(companyKeyOf(u"").isEmpty());
    EXPECT_TRUE(companyKeyOf(u" \t\n ").isEmpty());
    // Inner white space is kept as is.
    EXPECT_EQ(companyKeyOf(u" Beta  Labs "), QStringLiteral("beta  labs"));
}

} // namespace
