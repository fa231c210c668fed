#include "model/ShortDisplayName.h"

#include <gtest/gtest.h>

using qm::shortDisplayName;

// Readable failure messages.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

TEST(ShortDisplayName, Cases)
{
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("Lena Voss"), QStringLiteral("Lena V.")},
        {QStringLiteral("  lena  maria   voss  "), QStringLiteral("lena V.")}, // middle names dropped
        {QStringLiteral("Alex van berg"), QStringLiteral("Alex B.")},
        // Tabs and other space separators are trimmed, but only U+0020 splits.
        {QStringLiteral("\tLena Voss\u00A0\u3000"), QStringLiteral("Lena V.")},
        {QStringLiteral("Lena\tVoss"), QStringLiteral("Lena\tVoss")},
        {QStringLiteral("Lena\u00A0Voss"), QStringLiteral("Lena\u00A0Voss")},
        // Line breaks are not white space here.
        {QStringLiteral("\nLena Voss\n"), QStringLiteral("\nLena V.")},
        // Fewer than two parts: the argument as it came.
        {QStringLiteral("Lena"), QStringLiteral("Lena")},
        {QStringLiteral("  Lena  "), QStringLiteral("  Lena  ")},
        {QStringLiteral("   "), QStringLiteral("   ")},
        {QString(), QString()},
        // The initial is one whole character, upper-cased as a whole.
        {QStringLiteral("Jan e\u0301lan"), QStringLiteral("Jan E\u0301.")},
        {QStringLiteral("Ana \U00010428ee"), QStringLiteral("Ana \U00010400.")},
        {QStringLiteral("Max ßtraße"), QStringLiteral("Max SS.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortDisplayName(c.name), c.expected) << "name: \"" << c.name.toStdString() << '"';
}
