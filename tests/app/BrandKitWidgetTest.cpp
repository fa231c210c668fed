/*
 * Checks the shared widgets by what they report and how they measure: texts, colours, size hints
 * and, where layout matters, the size on screen. A shown widget gets its final size only once
 * events have run, so the tests show it and call pump before reading a width or height. Presses
 * are made with click(), which needs no mouse events and no visible window.
 */
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/BrandButton.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/SectionCard.h"
#include "views/kit/TierBadge.h"

#include "TestWait.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(QMEmptyState, CallToActionIsOptionalAndRunsItsAction)
{
    QMEmptyState plain(Symbol::personFill, QStringLiteral("Nothing here"), QStringLiteral("Add something."));
    EXPECT_EQ(plain.ctaButton(), nullptr);
    EXPECT_EQ(plain.titleLabel()->text(), QStringLiteral("Nothing here"));
    EXPECT_EQ(plain.titleLabel()->textFormat(), Qt::PlainText);

    int pressed = 0;
    QMEmptyState withCta(Symbol::gearshape, QStringLiteral("T"), QStringLiteral("M"),
                         QMEmptyState::CTA{ QStringLiteral("Open Settings"), [&] { ++pressed; }, std::nullopt });
    // An assertion, not an expectation, because the next line dereferences the button.
    ASSERT_TRUE(withCta.ctaButton());
    withCta.ctaButton()->click();
    EXPECT_EQ(pressed, 1);
}

TEST(PlainToolTip, MarkupInStoredTextIsShownNotInterpreted)
{
    const QString tip = plainToolTip(QStringLiteral("Forget pairing with <img src=x><b>Eve</b>"));
    // The markup must arrive escaped: a tool tip that Qt takes for rich text would otherwise
    // render the stored name's tags and try to load its image.
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;img src=x&gt;&lt;b&gt;Eve&lt;/b&gt;")));
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
}

TEST(QMEmptyState, LongMessageWrapsWithinItsWidth)
{
    // Eighty times five characters make 400, enough to need more than three lines within the 320
    // pixels checked below.
    const QString message = QStringLiteral("word ").repeated(80);
    QMEmptyState state(Symbol::target, QStringLiteral("T"), message);
    state.resize(900, 700);
    state.show();
    qmtest::pump(20);
    // The window is 900 wide, so a label of at most 320 is held by its own limit and not by a lack
    // of room.
    EXPECT_LE(state.messageLabel()->width(), 320);
    EXPECT_GT(state.messageLabel()->height(), 3 * QFontMetrics(BrandFont::bodyRegular()).height());
    EXPECT_EQ(state.messageLabel()->text(), message); // never cut short
}

TEST(BrandButton, WidthAndColoursByStyle)
{
    QWidget host;
    auto* row = new QVBoxLayout(&host);
    row->setContentsMargins(0, 0, 0, 0);
    auto* primary = new BrandButton(QStringLiteral("Approve"), std::nullopt, BrandButton::Style::Primary, nullptr, &host);
    auto* secondary =
        new BrandButton(QStringLiteral("Approve"), std::nullopt, BrandButton::Style::Secondary, nullptr, &host);
    auto* destructive =
        new BrandButton(QStringLiteral("Approve"), std::nullopt, BrandButton::Style::Destructive, nullptr, &host);
    for (auto* b : { primary, secondary, destructive }) row->addWidget(b, 0, Qt::AlignLeft);
    // The loop aligned all three to the left, which holds them at their size hints. Taking the
    // alignment off primary leaves it free to fill the row, and with the margins at zero that is
    // exactly the host's 800 pixels.
    row->setAlignment(primary, Qt::Alignment());
    host.resize(800, 200);
    host.show();
    qmtest::pump(20);
    EXPECT_EQ(primary->width(), 800);
    EXPECT_EQ(secondary->width(), secondary->sizeHint().width());
    EXPECT_LT(destructive->width(), 200);
    EXPECT_EQ(primary->fillColor(), BrandColor::accent());
    EXPECT_EQ(destructive->fillColor(), BrandColor::danger());
    // Only the alpha is compared: a fully transparent fill lets the background through, whatever
    // its colour components are.
    EXPECT_EQ(secondary->fillColor().alpha(), 0);
    EXPECT_EQ(secondary->foregroundColor(), BrandColor::accent());
    EXPECT_EQ(primary->foregroundColor(), QColor(Qt::white));

    // The symbol adds its width and the 6-point gap; without one only the text counts.
    BrandButton withIcon(QStringLiteral("Approve"), Symbol::checkmark, BrandButton::Style::Secondary, nullptr);
    // Both buttons have the same text and style, so the difference is the symbol and its gap. It
    // must be more than 6, or the symbol's own width would not have been counted.
    EXPECT_GT(withIcon.sizeHint().width(), secondary->sizeHint().width() + 6);
    int pressed = 0;
    BrandButton action(QStringLiteral("Go"), std::nullopt, BrandButton::Style::Primary, [&] { ++pressed; });
    action.click();
    EXPECT_EQ(pressed, 1);
}

TEST(SectionCard, IconWithoutTitleShowsNoHeader)
{
    auto* content = new QLabel(QStringLiteral("body"));
    SectionCard noHeader(std::nullopt, Symbol::target, content);
    EXPECT_EQ(noHeader.titleLabel(), nullptr);
    // The content being the first item shows that no header row was added, not even for the symbol
    // that was passed.
    EXPECT_EQ(noHeader.contentLayout()->itemAt(0)->widget(), content);
    SectionCard withHeader(QStringLiteral("Intelligence"), Symbol::brain, new QLabel);
    ASSERT_TRUE(withHeader.titleLabel());
    EXPECT_EQ(withHeader.titleLabel()->text(), QStringLiteral("Intelligence"));
    EXPECT_EQ(withHeader.contentLayout()->contentsMargins(), QMargins(16, 16, 16, 16));
    EXPECT_EQ(withHeader.contentLayout()->spacing(), 12);
}

TEST(TierBadge, StylesByUpperCasedTier)
{
    // The tier is matched as a whole after upper-casing. So "a" becomes "A" in white on the accent
    // colour, while "ab" becomes "AB" and gets the same faint colours as the empty tier, not those
    // of "A".
    struct Case { QString tier; QString text; QColor letter; QColor fill; };
    const Case cases[] = {
        { QStringLiteral("a"), QStringLiteral("A"), QColor(Qt::white), BrandColor::accent() },
        { QStringLiteral("b"), QStringLiteral("B"), BrandColor::textPrimary(), BrandColor::fillSecondary() },
        { QStringLiteral("C"), QStringLiteral("C"), withOpacity(BrandColor::textPrimary(), 0.7),
          withOpacity(BrandColor::iconMuted(), 0.6) },
        { QStringLiteral("ab"), QStringLiteral("AB"), withOpacity(BrandColor::textPrimary(), 0.5),
          withOpacity(BrandColor::textSecondary(), 0.3) },
        { QString(), QString(), withOpacity(BrandColor::textPrimary(), 0.5), withOpacity(BrandColor::textSecondary(), 0.3) },
    };
    for (const Case& c : cases) {
        const auto s = TierBadge::styleFor(c.tier);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.letter, c.letter) << qPrintable(c.tier);
        EXPECT_EQ(s.fill, c.fill) << qPrintable(c.tier);
    }
    // No tier at all differs from an empty one: the badge takes no room, whereas an empty text
    // still has a style in the table above.
    TierBadge none(std::nullopt);
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
    TierBadge some(QStringLiteral("a"));
    EXPECT_EQ(some.sizeHint(), QSize(28, 28));
}

TEST(AutoSizingTextEditor, GrowsWithItsTextAndNeverScrolls)
{
    const QFont font = BrandFont::bodyRegular();
    const int line = QFontMetrics(font).lineSpacing();
    // The last argument is a minimum height. At 20 it is less than a line with its padding, so the
    // text decides the height; at 200, further down, it is more, and the editor stays at exactly
    // 200. The height of 10 asked for in resize must win in neither case.
    AutoSizingTextEditor small(QString(), font, 20);
    small.resize(300, 10);
    small.show();
    qmtest::pump(10);
    EXPECT_GE(small.height(), line + 16); // one line plus padding exceeds 20
    AutoSizingTextEditor tall(QString(), font, 200);
    tall.resize(300, 10);
    tall.show();
    qmtest::pump(10);
    EXPECT_EQ(tall.height(), 200);

    QString seen;
    QObject::connect(&small, &AutoSizingTextEditor::textEdited, [&](const QString& t) { seen = t; });
    const int oneLine = small.height();
    small.insertPlainText(QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh"));
    qmtest::pump(10);
    // Eight lines are seven more than the one measured before. Asking for only six line spacings
    // leaves room for small differences in rounding and padding.
    EXPECT_GE(small.height(), oneLine + 6 * line);
    EXPECT_EQ(seen, QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh"));
    small.setText(QStringLiteral("x")); // set by the owner: not echoed back
    qmtest::pump(10);
    EXPECT_EQ(seen, QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh"));
    // The editor has to shrink again too: replacing eight lines with one brings back the height
    // measured at the start.
    EXPECT_EQ(small.height(), oneLine);
}

} // namespace
