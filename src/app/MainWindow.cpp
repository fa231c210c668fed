#include "app/MainWindow.h"

#include "app/RootSplitView.h"

#include <QGuiApplication>
#include <QScreen>

namespace qm {

MainWindow::MainWindow(RootSplitView* root, QWidget* parent) : QMainWindow(parent), root_(root)
{
    setWindowTitle(QStringLiteral("Quillmere"));
    setCentralWidget(root);
    QSize size(defaultWidth, defaultHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize avail = screen->availableSize();
        if (avail.width() >= RootSplitView::minimumWidth && avail.height() >= RootSplitView::minimumHeight)
            size = size.boundedTo(avail);
    }
    resize(size.expandedTo(minimumSizeHint()));
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    Q_EMIT closing();
    QMainWindow::closeEvent(e);
}

} // namespace qm
