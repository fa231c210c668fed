/*
 * Builds the window around one vertical column: the root view takes the stretch, and notices are
 * inserted at index 0 above it. Because watchStore() and tellAtStart() both insert there,
 * whichever runs last ends up on top, so the start notice is topmost only if tellAtStart() comes
 * second. Each acts once, guarded by the pointer it sets. Closing asks the guard first and emits
 * closing() only when the close goes ahead.
 */
#include "app/MainWindow.h"

#include "app/RootSplitView.h"
#include "app/WindowPlacement.h"
#include "platform/LogCategories.h"
#include "views/kit/Accessibility.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/main/StoreNotice.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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
    // With no screen at all an empty rectangle is passed on, so initialGeometry() has to cope with
    // one.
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

void MainWindow::tellAtStart(const QStringList& lines)
{
    // Dismissing does not reset startNotice_, so a later call does nothing even when the first
    // notice is no longer visible.
    if (lines.isEmpty() || startNotice_) return;
    auto* notice = new QWidget(centralWidget());
    notice->setFocusPolicy(Qt::NoFocus);
    // A plain child widget does not paint its palette's Window colour unless this is set; without
    // it the tint below would not show.
    notice->setAutoFillBackground(true);
    QPalette p = notice->palette();
    p.setColor(QPalette::Window, withOpacity(BrandColor::danger(), 0.12));
    notice->setPalette(p);
    startNotice_ = plainLabel(lines.join(QLatin1Char('\n')), BrandFont::bodyCompact(), BrandColor::danger(), notice);
    startNotice_->setWordWrap(true);
    startNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QHBoxLayout(notice);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->addWidget(startNotice_, 1);
    // Read, it can be put away; the log keeps it.
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), notice);
    dismiss->setAccessibleName(QStringLiteral("Dismiss the start notice"));
    // Hidden, not deleted: startNotice_ stays valid and startNoticeText() still returns the text
    // after dismissal.
    connect(dismiss, &QPushButton::clicked, notice, &QWidget::hide);
    layout->addWidget(dismiss, 0, Qt::AlignTop);
    notice->setAccessibleName(QStringLiteral("Start notice"));
    setNotice(notice, startNotice_);
    column_->insertWidget(0, notice);
    for (const QString& line : lines) qCWarning(lcData, "Told in the window: %s", qUtf8Printable(line));
    announceNotice(notice);
}

QString MainWindow::startNoticeText() const { return startNotice_ ? startNotice_->text() : QString(); }

void MainWindow::closeEvent(QCloseEvent* e)
{
    // An unset guard lets the window close.
    if (closeGuard_ && !closeGuard_()) {
        e->ignore();
        return;
    }
    Q_EMIT closing();
    QMainWindow::closeEvent(e);
}

} // namespace qm
