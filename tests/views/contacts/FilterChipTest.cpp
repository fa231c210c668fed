// A filter chip draws its symbol and title centred, with the padding of its
// size on both sides, whether on or off and however wide it is laid out.
#include "views/contacts/FilterChipBar.h"
#include "views/kit/BrandColor.h"

#include "support/LoopWait.h"
#include "views/RenderedInk.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>

namespace qm {
namespace {

TEST(FilterChip, LabelSitsCentredWithEvenPadding)
{
    // Each case points at the chip's own metrics, so the expected margins follow the size under
    // test and no pixel numbers are repeated here.
    const struct {
        const char* what;
        const FilterChip::Metrics* metrics;
        const char* title;
        Symbol symbol;
    } cases[] = {
        { "contact chip", &FilterChip::contactMetrics, "Follow-Up", Symbol::bell },
        { "contact chip, short", &FilterChip::contactMetrics, "Met", Symbol::checkmarkCircle },
        { "opportunity chip", &FilterChip::opportunityMetrics, "High Confidence", Symbol::arrowUpCircle },
        { "opportunity chip, long", &FilterChip::opportunityMetrics, "Has Next Steps", Symbol::arrowRightCircle },
    };
    for (const auto& c : cases) {
        for (const bool on : { false, true }) {
            for (const int extra : { 0, 30 }) { // as wide as asked, or wider
                SCOPED_TRACE(testing::Message() << c.what << (on ? " on" : " off") << " +" << extra);
                QWidget host;
                auto* row = new QHBoxLayout(&host);
                auto* chip = new FilterChip(QString::fromUtf8(c.title), c.symbol, true, *c.metrics, &host);
                chip->setChecked(on);
                // The hint is read after setChecked, so the 30 extra pixels are added to the width
                // asked for in the state under test.
                if (extra > 0) chip->setFixedWidth(chip->sizeHint().width() + extra);
                row->addWidget(chip);
                // The stretch takes up the spare width of the 400-pixel host.
                row->addStretch(1);
                host.resize(400, 60);
                host.show();
                test::spinFor(20);
                const QImage drawn = qmtest::renderedArea(chip);
                const QColor fill = on ? BrandColor::accent() : BrandColor::surface();
                // The bounds of 2 and width - 2 keep the chip's outer edge from being taken for
                // ink.
                const auto ink = qmtest::inkColumns(drawn, fill, 2, drawn.width() - 2);
                // The result is dereferenced below, so a chip without ink ends the whole test
                // here.
                ASSERT_TRUE(ink);
                const int left = ink->first;
                // Counts the blank columns after the last inked one: in a 100-pixel image with ink
                // ending at column 89, that is 10.
                const int right = drawn.width() - 1 - ink->last;
                // Centring shares the extra width between both sides, so 30 more pixels move the
                // label in by 15.
                const int padding = c.metrics->padding + extra / 2;
                EXPECT_LE(std::abs(left - right), 3) << left << " | " << right;
                EXPECT_GE(left, padding - 1);
                EXPECT_LE(left, padding + 3);
            }
        }
    }
}

} // namespace
} // namespace qm
