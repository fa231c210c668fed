// Details of the shell a user sees first: event dates in the locale's
// medium style, the empty state's message shown whole at the smallest
// window, the archived section's animation and the stepping order.
#include "views/kit/DateText.h"
#include "views/kit/QMEmptyState.h"
#include "views/main/EventSidebar.h"
#include "views/main/ListPane.h"
#include "views/main/SelectionStepper.h"

#include "../WindowFixture.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QVariantAnimation>

using namespace qm;
using namespace qmtest;

namespace {

TEST(ShellDates, MediumStyleOfTheLocale)
{
    // Both languages get a two-digit and a one-digit day, so a padded day such as "Jan 06" would
    // fail. The French rows also fix the full stop after the shortened month.
    struct Case { const char* locale; QDate date; const char* text; };
    const Case cases[] = {
        { "en_US", QDate(2026, 11, 10), "Nov 10, 2026" },
        { "en_US", QDate(2027, 1, 6), "Jan 6, 2027" },
        { "fr_FR", QDate(2026, 11, 10), "10 nov. 2026" },
        { "fr_FR", QDate(2027, 1, 6), "6 janv. 2027" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(mediumDateText(c.date, QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.text));
    }
    // A null date gives empty text, not a formatted one.
    EXPECT_TRUE(mediumDateText(QDate()).isEmpty());
}

TEST(ShellStepping, NamesComparePlainlyNotByNumberValue)
{
    // The entries stand in the exact reverse of the expected order, so a list returned unsorted
    // fails.
    const QVector<ContactEntry> entries{
        { QUuid::createUuid(), QStringLiteral("Item"), QStringLiteral("9"), {} },
        { QUuid::createUuid(), QStringLiteral("item"), QStringLiteral("10"), {} },
        { QUuid::createUuid(), QStringLiteral("Abe"), QStringLiteral("Zed"), {} },
    };
    const QList<QUuid> order = SelectionStepper::contactOrder(entries);
    // Stops the test here on a wrong size, since the indexes below would run past the end of the
    // list.
    ASSERT_EQ(order.size(), 3);
    EXPECT_EQ(order[0], entries[2].id);
    // With case ignored the names first differ after "item ", where '1' sorts before '9'. A
    // comparison by number value would put 9 before 10 and swap these two.
    EXPECT_EQ(order[1], entries[1].id); // "item 10" before "Item 9", case ignored
    EXPECT_EQ(order[2], entries[0].id);
}

using ShellWindowTest = WindowFixture;

TEST_F(ShellWindowTest, EmptyStateMessageIsWholeAtTheSmallestWindow)
{
    // With these three archived no active event is left, which is what brings up the empty state
    // checked below.
    for (Event* e : { store.summit, store.ces, store.meetup }) e->setIsArchived(true);
    ASSERT_TRUE(store.context()->save());
    open();
    window->show();
    window->resize(window->minimumSize());
    // Lets the event loop deliver the resize and lay out the label before its size is read.
    pump(100);
    auto* empty = qobject_cast<QMEmptyState*>(root->listPane()->contentWidget());
    ASSERT_TRUE(empty);
    QLabel* message = empty->messageLabel();
    EXPECT_GT(message->height(), message->fontMetrics().height()); // more than one line
    // heightForWidth is the height the wrapped text needs at the label's present width; a smaller
    // label would cut off its last lines.
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    EXPECT_LE(message->width(), empty->width());
    window->grab().save(QStringLiteral("shell-empty-state-minimum.png"));
}

TEST_F(ShellWindowTest, ArchivedSectionOpensOverTwoTenthsOfASecond)
{
    open();
    EventSidebar* sidebar = root->sidebar();
    QVariantAnimation* animation = sidebar->archiveAnimation();
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->duration(), 200);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::InOutQuad);
    ASSERT_TRUE(sidebar->archiveDisclosure());
    sidebar->archiveDisclosure()->click();
    // Checked straight after the click, before the event loop runs again, so the 200 ms cannot
    // have passed.
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    // The end value tells the direction: 1.0 for open, 0.0 for closed.
    EXPECT_EQ(animation->endValue().toDouble(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return animation->state() == QAbstractAnimation::Stopped; }));
    EXPECT_TRUE(sidebar->archiveDisclosure()->isChecked());
    // Starts false, so a sidebar with no archived row at all fails too.
    bool archivedShown = false;
    for (SidebarRow* r : sidebar->rows())
        if (r->content().kind == SidebarRow::Kind::Archived) archivedShown = r->isVisibleTo(sidebar);
    EXPECT_TRUE(archivedShown);
    sidebar->archiveDisclosure()->click();
    EXPECT_EQ(animation->endValue().toDouble(), 0.0);
}

TEST_F(ShellWindowTest, ANewEventDateIsInTheMediumStyle)
{
    open();
    // Stays empty if no row has the title, and then differs from the formatted date below.
    QString detail;
    for (SidebarRow* r : root->sidebar()->rows())
        if (r->content().title == QStringLiteral("Web Summit 2026")) detail = r->content().detail;
    // The expected text comes from the same formatter, so the check does not depend on the locale
    // the tests run in.
    EXPECT_EQ(detail, mediumDateText(QDate(2026, 11, 10)));
}

// The window carries the application icon, drawn from the same file that
// "cmake --install" puts beside the launcher entry.
TEST_F(ShellWindowTest, TheWindowCarriesTheInstalledIcon)
{
    open();
    const QIcon shown = window->windowIcon();
    ASSERT_FALSE(shown.isNull());
    // Both images are brought to one pixel format, because QImage's comparison also takes images
    // of different formats as unequal.
    const QImage drawn = shown.pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(drawn.isNull());
    const QImage shipped = QIcon(QStringLiteral(QM_SOURCE_DIR "/resources/app/com.quillmere.mac.svg"))
                               .pixmap(QSize(64, 64))
                               .toImage()
                               .convertToFormat(QImage::Format_ARGB32);
    // Two null images would compare equal, so each is checked before the comparison.
    ASSERT_FALSE(shipped.isNull());
    EXPECT_EQ(drawn, shipped);
    EXPECT_EQ(drawn.pixelColor(10, 32), QColor(0x2D, 0x5F, 0x3F)); // the brand green, not a blank
}

} // namespace
