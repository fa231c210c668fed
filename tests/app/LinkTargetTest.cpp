/*
 * Checks how stored text turns into a link that may be opened: web addresses through a table, mail
 * addresses through single cases. Both builders return an optional that stays empty when the text
 * must not become a link, and isOpenable judges a finished URL separately.
 */
#include "views/kit/LinkTarget.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(LinkTarget, WebLinks)
{
    struct Case { QString stored; QString expected; }; // empty: shown as plain text
    const Case cases[] = {
        { QStringLiteral("https://acme.com/about"), QStringLiteral("https://acme.com/about") },
        { QStringLiteral("http://acme.com"), QStringLiteral("http://acme.com") },
        { QStringLiteral("linkedin.com/in/ann"), QStringLiteral("https://linkedin.com/in/ann") },
        { QStringLiteral("httpx://evil"), QString() },       // begins with "http" but is no web address
        { QStringLiteral("javascript:alert(1)"), QString() }, // becomes an unusable https address
        { QStringLiteral("two words"), QString() },
        { QString(), QString() },
    };
    for (const Case& c : cases) {
        const auto url = LinkTarget::web(c.stored);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(url) << qPrintable(c.stored) << " -> " << qPrintable(url ? url->toString() : QString());
        } else {
            // Must stop the test on an empty optional, because the checks below dereference url.
            ASSERT_TRUE(url) << qPrintable(c.stored);
            EXPECT_EQ(url->toString(), c.expected);
            EXPECT_TRUE(LinkTarget::isOpenable(*url));
        }
    }
}

TEST(LinkTarget, MailAddressCannotAddParameters)
{
    const auto plain = LinkTarget::mail(QStringLiteral("ann@acme.com"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->toString(), QStringLiteral("mailto:ann@acme.com"));

    const auto hostile = LinkTarget::mail(QStringLiteral("ann@acme.com?cc=eve@evil.com&attach=/etc/passwd"));
    ASSERT_TRUE(hostile);
    // The question mark has to stay part of the address. If it started a query, cc and attach
    // would reach the mail client as parameters.
    EXPECT_FALSE(hostile->hasQuery());
    EXPECT_EQ(hostile->path(), QStringLiteral("ann@acme.com?cc=eve@evil.com&attach=/etc/passwd"));
    // A mail client decodes the link before it splits recipients: a list is no link at all.
    EXPECT_FALSE(LinkTarget::mail(QStringLiteral("ann@acme.com,eve@evil.com")));
    EXPECT_FALSE(LinkTarget::mail(QString()));
    EXPECT_FALSE(LinkTarget::isOpenable(QUrl(QStringLiteral("file:///tmp/x"))));
}

} // namespace
