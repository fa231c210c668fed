// Money texts: currency style in the user's locale, whole units rounded half
// to even, and the plain fallback when no text can be made for the code.
#include "services/CurrencyText.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace qm;

namespace {

class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) : saved_(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

} // namespace

TEST(CurrencyText, TableOfAmountsCodesAndLocales)
{
    struct Case {
        double amount;
        QString code;
        QLocale::Language language;
        QLocale::Territory territory;
        QString expected;
    };
    const QLocale::Language en = QLocale::English;
    const QLocale::Territory us = QLocale::UnitedStates;
    const QList<Case> cases{
        { 25000, "USD", en, us, "$25,000" },
        { 1234.5, "USD", en, us, "$1,234" }, // half to even: down to the even neighbour
        { 1235.5, "USD", en, us, "$1,236" }, // and up to it
        { 2.5, "USD", en, us, "$2" },
        { 0.49, "USD", en, us, "$0" },
        { -12.7, "USD", en, us, "-$13" },
        { 1234.56, "EUR", en, us, QString::fromUtf8("€1,235") },
        { 1234.56, "EUR", QLocale::German, QLocale::Germany, QString::fromUtf8("1.235\u00A0€") },
        { 1234.56, "usd", en, us, "$1,235" },
        { 1234.9, "", en, us, " 1234" },            // no code: the fallback, truncated
        { -1234.9, "US$", en, us, "US$ -1234" },     // not an ISO code shape
    };
    for (const Case& c : cases) {
        LocaleScope scope(QLocale(c.language, c.territory));
        EXPECT_EQ(currencyText(c.amount, c.code), c.expected) << c.amount << " " << c.code.toStdString();
    }
}

TEST(CurrencyText, AmountsWithoutAWholeValueDoNotFail)
{
    LocaleScope scope(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(currencyText(std::numeric_limits<double>::quiet_NaN(), "USD").isEmpty());
    EXPECT_FALSE(currencyText(std::numeric_limits<double>::infinity(), "USD").isEmpty());
    EXPECT_FALSE(currencyText(1e300, "").isEmpty());
}

// Texts asked in turn with other fraction digits, codes and locales each
// follow their own (the formatters are kept between calls).
TEST(CurrencyText, DigitsCodesAndLocalesInTurn)
{
    struct Case {
        QLocale locale;
        QString code;
        int digits;
        QString expected;
    };
    const QLocale us(QLocale::English, QLocale::UnitedStates), de(QLocale::German, QLocale::Germany);
    const QList<Case> cases{
        { us, "USD", 1, "$1,234.6" },
        { us, "USD", 0, "$1,235" },
        { us, "EUR", 1, QString::fromUtf8("€1,234.6") },
        { de, "USD", 1, QString::fromUtf8("1.234,6\u00A0$") },
        { us, "USD", 1, "$1,234.6" },
        { us, "USD", -2, "$1,235" }, // fewer than none: none
    };
    for (const Case& c : cases) {
        LocaleScope scope(c.locale);
        EXPECT_EQ(currencyText(1234.56, c.code, c.digits), c.expected) << c.code.toStdString() << " " << c.digits;
    }
}
