// Kit widgets whose shape follows their width take the new shape after a
// resize has been handled, and settle there after a few layout requests: the
// growing editor wraps its text anew, the empty state narrows its message,
// and a cut label shortens what it paints while asking the same of its
// layout.
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/QMEmptyState.h"

#include "views/LayoutRequestCounter.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace qm {
namespace {

struct Case {
    const char* name;
    std::function<QWidget*(QWidget* host)> make;
    // What the widget shows at the host's current width.
    std::function<int(QWidget* w)> shape;
};

TEST(FitAfterResize, KitWidgetsFollowTheirWidthAndSettle)
{
    const QString words = QStringLiteral("word ").repeated(60).trimmed();
    const Case cases[] = {
        { "growing editor",
          [&](QWidget* host) { return new AutoSizingTextEditor(words, BrandFont::bodyRegular(), 20, host); },
          [](QWidget* w) { return w->height(); } },
        { "empty state",
          [&](QWidget* host) { return new QMEmptyState(Symbol::target, QStringLiteral("Nothing yet"), words, {}, host); },
          [](QWidget* w) { return static_cast<QMEmptyState*>(w)->messageLabel()->width(); } },
        { "cut label",
          [&](QWidget* host) { return new ElidedLabel(words, Qt::ElideRight, host); },
          [](QWidget* w) { return int(static_cast<ElidedLabel*>(w)->shownText().size()); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host sets the width, as a pane or a splitter would.
        QWidget host;
        host.resize(1000, 800);
        QWidget* w = c.make(&host);
        w->resize(900, w->sizeHint().height());
        host.show();
        qmtest::LayoutRequestCounter counter;
        ASSERT_TRUE(counter.settle());
        const int wide = c.shape(w);
        const QSize hint = w->sizeHint();

        for (const int width : { 200, 900 }) {
            counter.reset();
            w->resize(width, w->height());
            ASSERT_TRUE(counter.settle());
            EXPECT_LE(counter.most(), 4) << qPrintable(counter.busiestName());
            if (width == 200) {
                EXPECT_NE(c.shape(w), wide);
            } else {
                EXPECT_EQ(c.shape(w), wide);
            }
        }
        if (qobject_cast<ElidedLabel*>(w)) {
            EXPECT_EQ(w->sizeHint(), hint); // the full text's, at any width
            EXPECT_EQ(static_cast<QLabel*>(w)->text(), words);
        }
    }
}

} // namespace
} // namespace qm
