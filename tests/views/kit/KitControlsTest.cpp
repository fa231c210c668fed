// The kit's small controls as they draw: a symbol button without a bezel in
// any state, a spinning indicator that turns only while shown and reads as
// busy, and the growing editor held between its line limits.
#include "views/kit/Accessibility.h"
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/BrandColor.h"
#include "views/kit/ProgressSpinner.h"
#include "views/kit/SymbolButton.h"

#include "support/LoopWait.h"
#include "views/RenderedInk.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include <cmath>

namespace qm {
namespace {

// A host on a plain background, shown, with the widget in a row.
struct Host {
    // Declared before the row, so it exists when the constructor hands it to the layout. Widgets
    // parented to it are deleted with it, which is why the tests never delete what they create.
    QWidget window;
    QHBoxLayout* row;
    Host()
    {
        // Filled with one known colour, so a test can compare a pixel with the pane background
        // exactly.
        window.setAutoFillBackground(true);
        QPalette p = window.palette();
        p.setColor(QPalette::Window, BrandColor::paneBackground());
        window.setPalette(p);
        row = new QHBoxLayout(&window);
        window.resize(200, 80);
    }
    void show()
    {
        // Call this after the widgets are added. The wait covers the window becoming visible, and
        // the short spin lets pending layout and paint events run before anything is measured.
        window.show();
        test::waitUntil([this] { return window.isVisible(); });
        test::spinFor(20);
    }
};

TEST(SymbolButton, DrawsOnlyItsSymbolWhetherCheckedOrNot)
{
    Host host;
    auto* button = new SymbolButton(Symbol::chevronUp, BrandColor::textPrimary(), 9, &host.window);
    // Without this, setChecked(true) would do nothing and the second pass would repeat the first.
    button->setCheckable(true);
    host.row->addWidget(button);
    host.show();
    for (const bool checked : { false, true }) {
        SCOPED_TRACE(checked);
        button->setChecked(checked);
        test::spinFor(20);
        const QImage drawn = qmtest::renderedArea(button);
        // The rim, where a bezel would be, is the background all round.
        for (int x = 0; x < drawn.width(); ++x)
            for (const int y : { 0, drawn.height() - 1 })
                EXPECT_EQ(drawn.pixelColor(x, y), BrandColor::paneBackground()) << x << "," << y;
        // Left and right columns; the corners are covered by both loops.
        for (int y = 0; y < drawn.height(); ++y)
            for (const int x : { 0, drawn.width() - 1 })
                EXPECT_EQ(drawn.pixelColor(x, y), BrandColor::paneBackground()) << x << "," << y;
        // The rim checks alone would pass for a button that draws nothing, so the ink must also
        // stand well apart from the background.
        EXPECT_GT(qmtest::colourDistance(qmtest::inkColour(drawn), BrandColor::paneBackground()), 200);
    }
}

TEST(ProgressSpinner, TurnsWhileShownAndReadsAsBusy)
{
    Host host;
    auto* spinner = new ProgressSpinner(16, BrandColor::textSecondary(), &host.window);
    spinner->setAccessibleName(QStringLiteral("In progress"));
    host.row->addWidget(spinner);
    host.show();
    EXPECT_EQ(spinner->size(), QSize(16, 16));
    ASSERT_TRUE(spinner->isSpinning());
    // Any change from this value counts as turning, so it does not matter where the step starts or
    // whether it wraps round.
    const int first = spinner->step();
    EXPECT_TRUE(test::waitUntil([&] { return spinner->step() != first; }));

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(spinner);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::ProgressBar);
    EXPECT_TRUE(a->state().busy);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("In progress"));

    // No events are run between hide or show and the check, so spinning has to stop and start
    // within those calls.
    spinner->hide();
    EXPECT_FALSE(spinner->isSpinning());
    spinner->show();
    EXPECT_TRUE(spinner->isSpinning());
}

// A drop-down with no name of its own is named by the label whose buddy it
// is, whatever is chosen; its choice (an editable one's typed text) is its
// value; ShowMenu opens and closes its list.
TEST(DropDown, NamedByItsLabelValuedByItsChoice)
{
    // Must come before the box's interface is first queried, because Qt keeps the interface it has
    // made for an object.
    installAccessibility();
    for (const bool editable : { false, true }) {
        SCOPED_TRACE(editable ? "editable" : "a pop-up menu");
        Host host;
        auto* label = new QLabel(QStringLiteral("Region"), &host.window);
        auto* box = new QComboBox(&host.window);
        box->addItems({ QStringLiteral("Europe"), QStringLiteral("Asia") });
        box->setEditable(editable);
        label->setBuddy(box);
        host.row->addWidget(label);
        host.row->addWidget(box);
        host.show();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), QAccessible::ComboBox);
        // Checks both texts at each stage, so a changed choice can't leak into the name.
        const auto reads = [&](const QString& value) {
            EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Region"));
            EXPECT_EQ(a->text(QAccessible::Value), value);
        };
        reads(QStringLiteral("Europe"));
        box->setCurrentIndex(1);
        reads(QStringLiteral("Asia"));
        if (editable) {
            // Setting the text leaves the current index on "Asia", so the value has to come from
            // the line edit and not from the chosen item.
            box->lineEdit()->setText(QStringLiteral("Africa"));
            reads(QStringLiteral("Africa"));
            ASSERT_EQ(a->childCount(), 2);
            EXPECT_EQ(a->child(1)->object(), box->lineEdit());
        }

        a->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        EXPECT_TRUE(test::waitUntil([&] { return box->view()->isVisible(); }));
        EXPECT_TRUE(a->state().expanded);
        // The same action closes an open list. The expanded state is read only once the view's
        // visibility has changed.
        a->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        EXPECT_TRUE(test::waitUntil([&] { return !box->view()->isVisible(); }));
        EXPECT_FALSE(a->state().expanded);
    }
}

TEST(AutoSizingTextEditor, LineLimitsHoldItBetweenThemThenItScrolls)
{
    Host host;
    auto* editor = new AutoSizingTextEditor(QString(), QFont(), 0, &host.window);
    editor->setLineLimits(2, 4);
    host.row->addWidget(editor);
    host.window.resize(300, 300);
    host.show();
    const qreal line = QFontMetricsF(editor->font()).lineSpacing();
    const struct {
        const char* text;
        int lines;
        bool scrolls;
    } cases[] = {
        { "", 2, false },
        { "a\nb\nc", 3, false },
        { "a\nb\nc\nd", 4, false },
        { "a\nb\nc\nd\ne\nf\ng", 4, true },
        { "a", 2, false }, // shrinks back
    };
    // One editor takes the texts in turn, so order matters: the last "a" follows seven lines and
    // proves that height and scroll position both come back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        editor->setText(QString::fromUtf8(c.text));
        // Rounded up once for the whole block, not per line: with a spacing of 17.5, three lines
        // give 52.5, so 53, plus 16 makes 69.
        const int height = int(std::ceil(c.lines * line)) + 16;
        EXPECT_TRUE(test::waitUntil([&] { return editor->height() == height; })) << editor->height() << " for " << height;
        if (c.scrolls) {
            // Seven lines in room for four leave a scroll range, which may appear only after the
            // layout has caught up.
            EXPECT_TRUE(test::waitUntil([&] { return editor->verticalScrollBar()->maximum() > 0; }));
        } else {
            EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
        }
    }
}

} // namespace
} // namespace qm
