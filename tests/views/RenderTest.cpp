// Renders the main window over the fixture store to PNG files in the build
// folder, for people to look at.
#include "views/handles/StandalonePairingControl.h"
#include "views/main/ListPane.h"

#include "WindowFixture.h"

#include <QDir>
#include <QListWidget>
#include <QPixmap>

using namespace qm;
using namespace qmtest;

namespace {

using RenderTest = WindowFixture;

QString renderTo(QWidget* w, const QString& name)
{
    // Beside the test program, inside the build folder.
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("renders"));
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    const QPixmap pixmap = w->grab();
    EXPECT_TRUE(pixmap.save(path));
    std::printf("rendered %s\n", qPrintable(path));
    return path;
}

TEST_F(RenderTest, MainWindowToPng)
{
    settings->setDisplayName(QStringLiteral("Ann Lee"));
    settings->setOrganizationName(QStringLiteral("Quillmere Demo"));
    open();
    window->resize(1400, 860);
    pairing->setState(LinkState::Paired);
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Contacts);
    root->selection().setSelectedContact(store.ann->id());
    pump(100);
    const QString path = renderTo(window, QStringLiteral("main-window.png"));
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), window->size() * window->devicePixelRatio());
    // The sidebar's selected row stands on the accent colour.
    bool accentFound = false;
    for (int y = 0; y < image.height() && !accentFound; y += 2)
        for (int x = 0; x < 260; x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - 0x4D) < 20 && qAbs(c.green() - 0x7B) < 20 && qAbs(c.blue() - 0x5E) < 20) {
                accentFound = true;
                break;
            }
        }
    EXPECT_TRUE(accentFound);

    root->selection().setSelectedEvent(std::nullopt);
    pairing->setState(LinkState::Unpaired);
    pump(100);
    renderTo(window, QStringLiteral("main-window-portfolio.png"));
}

} // namespace
