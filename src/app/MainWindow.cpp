#include "app/MainWindow.h"

#include "app/RootSplitView.h"
#include "app/WindowPlacement.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace qm {

MainWindow::MainWindow(RootSplitView* root, QWidget* parent) : QMainWindow(parent), root_(root)
{
    setWindowTitle(QStringLiteral("Quillmere"));
    setCentralWidget(root);
    // Centred on the screen's free area, or filling it on a smaller screen.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect placed = WindowPlacement::initialGeometry(available, QSize(defaultWidth, defaultHeight));
    resize(placed.size());
    move(placed.topLeft());
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    if (closeGuard_ && !closeGuard_()) {
        e->ignore();
        return;
    }
    Q_EMIT closing();
    QMainWindow::closeEvent(e);
}

} // namespace qm
