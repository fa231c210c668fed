#include "app/MainWindow.h"

#include "app/RootSplitView.h"
#include "app/WindowPlacement.h"
#include "views/main/StoreNotice.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace qm {

MainWindow::MainWindow(RootSplitView* root, QWidget* parent) : QMainWindow(parent), root_(root)
{
    setWindowTitle(QStringLiteral("Quillmere"));
    // The notice, when there is one, sits above the columns.
    auto* central = new QWidget(this);
    column_ = new QVBoxLayout(central);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addWidget(root, 1);
    setCentralWidget(central);
    // Centred on the screen's free area, or filling it on a smaller screen.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect placed = WindowPlacement::initialGeometry(available, QSize(defaultWidth, defaultHeight));
    resize(placed.size());
    move(placed.topLeft());
}

void MainWindow::watchStore(ModelContext* context)
{
    if (notice_) return;
    notice_ = new StoreNotice(context, centralWidget());
    column_->insertWidget(0, notice_);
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
