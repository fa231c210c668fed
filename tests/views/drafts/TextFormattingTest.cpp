/*
 * Tests toggledBulletLines, which turns one string into another, and applyRichTextFormat, which
 * changes a range of a QTextDocument and returns false when the range is empty. Positions count
 * from 0, the end of a range is exclusive, and a line break takes one position. Apart from the
 * empty-selection test, the document tests run several commands on one document, so each step
 * starts from what the step before left and their order matters.
 */
#include "views/drafts/TextFormatting.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace qm;

namespace {

const QString B = QStringLiteral("\u2022");

bool boldAt(QTextDocument& doc, int position)
{
    QTextCursor c(&doc);
    // A cursor reports the format of the character before it, so the character at index position
    // is asked for from position + 1.
    c.setPosition(position + 1);
    return c.charFormat().fontWeight() >= QFont::Bold;
}

bool underlinedAt(QTextDocument& doc, int position)
{
    QTextCursor c(&doc);
    c.setPosition(position + 1);
    return c.charFormat().fontUnderline();
}

} // namespace

TEST(TextFormatting, BulletLines)
{
    // Bullets come off only when every line with text has one. In the third row "indented" has
    // none, so it gains a bullet and loses its leading spaces, while "done" keeps its single
    // bullet. Blank lines are left alone, and a bullet without a space after it still counts.
    struct Case {
        QString in, out;
    } cases[] = {
        { QStringLiteral("word\n\nother"), B + QStringLiteral(" word\n\n") + B + QStringLiteral(" other") },
        { B + QStringLiteral(" word\n\n") + B + QStringLiteral(" other"), QStringLiteral("word\n\nother") },
        { QStringLiteral("  indented\n") + B + QStringLiteral(" done"),
          B + QStringLiteral(" indented\n") + B + QStringLiteral(" done") },
        { QStringLiteral("  ") + B + QStringLiteral(" word"), QStringLiteral("  word") },
        { B + QStringLiteral("tight"), QStringLiteral("tight") },
        { QStringLiteral(" \n\t"), QStringLiteral(" \n\t") },
        { QStringLiteral("line\n"), B + QStringLiteral(" line\n") },
    };
    for (const Case& c : cases) EXPECT_EQ(toggledBulletLines(c.in), c.out) << qPrintable(c.in);
}

TEST(TextFormatting, BulletCommandTakesWholeTouchedLines)
{
    QTextDocument doc(QStringLiteral("first line\nsecond line\nthird"));
    // Part of the second line only.
    ASSERT_TRUE(applyRichTextFormat(&doc, 14, 16, RichTextFormat::bulletList));
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("first line\n") + B + QStringLiteral(" second line\nthird"));
    // The whole text, twice: all bulleted, then all plain again.
    ASSERT_TRUE(applyRichTextFormat(&doc, 0, doc.characterCount() - 1, RichTextFormat::bulletList));
    EXPECT_EQ(doc.toPlainText(), B + QStringLiteral(" first line\n") + B + QStringLiteral(" second line\n") + B
                  + QStringLiteral(" third"));
    // characterCount() includes the final paragraph separator, so one less is the end of the text.
    ASSERT_TRUE(applyRichTextFormat(&doc, 0, doc.characterCount() - 1, RichTextFormat::bulletList));
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("first line\nsecond line\nthird"));
    // One undo step per command.
    doc.undo();
    // A single undo restores all three bullets; separate steps for each line would bring back only
    // one.
    EXPECT_EQ(doc.toPlainText(), B + QStringLiteral(" first line\n") + B + QStringLiteral(" second line\n") + B
                  + QStringLiteral(" third"));
}

TEST(TextFormatting, NoSelectionChangesNothing)
{
    for (RichTextFormat f :
         { RichTextFormat::bold, RichTextFormat::italic, RichTextFormat::underline, RichTextFormat::bulletList }) {
        QTextDocument doc(QStringLiteral("hello"));
        // Compared afterwards, so a command that leaves the text alone but records an undo step
        // would still fail.
        const int steps = doc.availableUndoSteps();
        EXPECT_FALSE(applyRichTextFormat(&doc, 2, 2, f));
        EXPECT_EQ(doc.toPlainText(), QStringLiteral("hello"));
        EXPECT_FALSE(boldAt(doc, 0));
        EXPECT_EQ(doc.availableUndoSteps(), steps);
    }
}

TEST(TextFormatting, BoldSwitchesEachRunByItsOwnState)
{
    QTextDocument doc(QStringLiteral("abcdef"));
    ASSERT_TRUE(applyRichTextFormat(&doc, 0, 3, RichTextFormat::bold)); // abc bold
    ASSERT_TRUE(applyRichTextFormat(&doc, 0, 6, RichTextFormat::bold)); // swap
    // Characters 0 to 2 lose bold and 3 to 5 gain it. Setting one state for the whole range would
    // make all six alike.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(boldAt(doc, i), i >= 3) << i;
    ASSERT_TRUE(applyRichTextFormat(&doc, 0, 6, RichTextFormat::bold)); // swap back
    for (int i = 0; i < 6; ++i) EXPECT_EQ(boldAt(doc, i), i < 3) << i;
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("abcdef"));

    ASSERT_TRUE(applyRichTextFormat(&doc, 1, 2, RichTextFormat::italic));
    QTextCursor c(&doc);
    c.setPosition(2);
    EXPECT_TRUE(c.charFormat().fontItalic());
}

TEST(TextFormatting, UnderlineRemovedWhenAnyPartHasIt)
{
    QTextDocument doc(QStringLiteral("one two three"));
    ASSERT_TRUE(applyRichTextFormat(&doc, 4, 7, RichTextFormat::underline));
    ASSERT_TRUE(applyRichTextFormat(&doc, 0, 13, RichTextFormat::underline));
    // Only "two" was underlined, yet the whole range ends up plain, unlike bold, where each run is
    // switched by itself. With no underline left, the next command underlines all 13 characters.
    for (int i = 0; i < 13; ++i) EXPECT_FALSE(underlinedAt(doc, i)) << i;
    ASSERT_TRUE(applyRichTextFormat(&doc, 0, 13, RichTextFormat::underline));
    for (int i = 0; i < 13; ++i) EXPECT_TRUE(underlinedAt(doc, i)) << i;
}
