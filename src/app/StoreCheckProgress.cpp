#include "app/StoreCheckProgress.h"

#include "app/SignalQuit.h"
#include "views/kit/QuestionGate.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

namespace qm {

StoreCheckProgress::StoreCheckProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("storeCheck"));
    setWindowTitle(tr("Checking the store…"));
    setAccessibleName(tr("Checking the store…"));
    // Nothing else is open yet; a later start brings this window forward.
    setModal(true);

    label_ = new QLabel(tr("Checking the store…"), this);
    label_->setTextFormat(Qt::PlainText);
    label_->setAccessibleName(tr("Checking the store…"));
    auto* detail = new QLabel(tr("Quillmere found its store damaged, and reads every page of it again before it opens "
                                 "it or keeps it aside. You can quit: the store is left as it is."),
                              this);
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);

    bar_ = new QProgressBar(this);
    bar_->setAccessibleName(tr("Pages of the store checked"));
    bar_->setRange(0, 0); // busy until the walk knows the file's size
    bar_->setTextVisible(true);

    quit_ = new QPushButton(tr("Quit"), this);
    quit_->setAccessibleName(tr("Quit"));
    quit_->setAccessibleDescription(tr("Stops the check and quits; the store is left as it is"));
    quit_->setAutoDefault(false);
    connect(quit_, &QPushButton::clicked, this, &StoreCheckProgress::askToQuit);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(quit_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(detail);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

void StoreCheckProgress::setProgress(qint64 pagesRead, qint64 pageCount)
{
    if (pageCount <= 0) {
        bar_->setRange(0, 0);
        return;
    }
    // In pages while they fit the bar's range, which is an int.
    const qint64 top = std::min<qint64>(pageCount, INT_MAX);
    bar_->setRange(0, int(top));
    bar_->setValue(int(std::clamp<qint64>(pagesRead, 0, pageCount) * top / pageCount));
}

void StoreCheckProgress::reject() { askToQuit(); }

void StoreCheckProgress::askToQuit()
{
    if (quitAsked_) return;
    quitAsked_ = true;
    // The walk stops within a few of SQLite's steps; the window goes with it.
    label_->setText(tr("Stopping the check…"));
    quit_->setEnabled(false);
    Q_EMIT quitRequested();
}

StoreRecovery::Walk StoreCheckProgress::check(const QString& storePath, const WalkFunction& walk,
                                              std::chrono::milliseconds showAfter, QDialog* over)
{
    // What the walk's thread and this one share; both end before it goes.
    struct Shared {
        std::atomic<bool> stop{ false };
        std::atomic<qint64> pagesRead{ 0 };
        std::atomic<qint64> pageCount{ 0 };
    } shared;

    StoreCheckProgress window;
    // Checked again before a store found damaged is kept aside, while no
    // other question may open: this window is the one that may.
    const bool gateHeld = QuestionGate::isHeld();
    if (gateHeld) QuestionGate::allow(&window);
    bool questionAnswered = false; // over, while the walk ran
    QEventLoop loop;
    connect(&window, &StoreCheckProgress::quitRequested, &loop, [&shared] { shared.stop = true; });
    const auto show = [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    };
    if (over) {
        connect(over, &QDialog::finished, &loop, [&shared, &questionAnswered] {
            questionAnswered = true;
            shared.stop = true;
        });
        show();
    }
    // A walk that ends in a moment shows nothing (unless over a question).
    QTimer showing;
    showing.setSingleShot(true);
    connect(&showing, &QTimer::timeout, &window, show);
    QTimer updating;
    connect(&updating, &QTimer::timeout, &window,
            [&window, &shared] { window.setProgress(shared.pagesRead.load(), shared.pageCount.load()); });

    StorePageWalk::Result result;
    std::thread worker([&] {
        // A quit signal stops the walk as soon as its handler has run, with
        // or without the window, ahead of the event loop taking it up.
        const std::function<bool()> stop = [&shared] { return shared.stop.load() || SignalQuit::endAsked(); };
        const StorePageWalk::Progress progress = [&shared](qint64 pagesRead, qint64 pageCount) {
            shared.pageCount = pageCount;
            shared.pagesRead = pagesRead;
        };
        result = walk ? walk(storePath, stop, progress) : StorePageWalk::run(storePath, stop, progress);
        // Taken up by the loop below, however soon the walk ended.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!over) showing.start(showAfter);
    updating.start(100);
    loop.exec();
    worker.join();
    window.hide();
    if (gateHeld) QuestionGate::allow(nullptr);
    return StoreRecovery::Walk{ result, window.quitAsked() || questionAnswered || SignalQuit::endAsked() };
}

} // namespace qm
