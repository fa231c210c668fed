#include "views/kit/CompanyKey.h"

#include "../WindowFixture.h"
#include "views/companies/Company.h"
#include "views/companies/CompanyListLogic.h"
#include "views/contacts/ContactDetailRules.h"
#include "views/drafts/DraftDetailRules.h"
#include "views/main/SelectionStepper.h"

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

namespace {

// Every place that finds a company by a contact's company text agrees on the
// key: a precomposed and a decomposed accent, letter case and blanks around
// it name one company.
TEST(CompanyKey, EveryMatchOfACompanyUsesTheKey)
{
    qmtest::StoreFixture store;
    Contact* jose = store.addContact(store.ces, QStringLiteral("Jos\u00E9"), QStringLiteral("Ruiz"),
                                     QStringLiteral("Caf\u00E9 Noir"));
    Contact* anne = store.addContact(store.ces, QStringLiteral("Anne"), QStringLiteral("Fe\u0301vrier"),
                                     QStringLiteral(" CAFE\u0301 NOIR\n"));
    auto* linked = new Opportunity(QStringLiteral("Espresso bar"), QStringLiteral("cafe\u0301 noir "), store.ces);
    auto* other = new Opportunity(QStringLiteral("Other"), QStringLiteral("Cafe Noir"), store.ces);
    store.context()->insert(linked);
    store.context()->insert(other);

    EXPECT_EQ(ContactDetailRules::linkedOpportunities(*jose), QList<Opportunity*>{ linked });
    EXPECT_EQ(DraftDetailRules::matchedOpportunities(jose), QList<Opportunity*>{ linked });
    const QVector<ContactEntry> entries{ { jose->id(), jose->firstName(), jose->lastName(), jose->company() },
                                         { anne->id(), anne->firstName(), anne->lastName(), anne->company() } };
    EXPECT_EQ(SelectionStepper::companyOrder(entries), QStringList{ jose->company() });

    // The company list: one company of both, found by a query in either form.
    const QList<Company> companies = Company::group({ jose, anne });
    ASSERT_EQ(companies.size(), 1);
    struct Query {
        QString text;
        bool found;
    };
    const Query queries[] = {
        { QStringLiteral("CAFE\u0301"), true },          // decomposed query, precomposed name
        { QStringLiteral("caf\u00E9 n"), true },          // the blank inside counts
        { QStringLiteral("fe\u0301vrier"), true },        // a member's name
        { QStringLiteral("F\u00C9VRIER"), true },
        { QStringLiteral("cafe noir"), false },           // no folding of accents
        { QStringLiteral(" caf\u00E9"), false },          // a leading blank counts, as typed
    };
    for (const Query& q : queries)
        EXPECT_EQ(CompanyListLogic::matches(companies.first(), q.text), q.found) << qPrintable(q.text);
}

} // namespace
