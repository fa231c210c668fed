// The main window: the root view with its three columns, at least 1180 by
// 680, 1600 by 1100 when first opened, centred on the screen (a smaller
// screen: its whole free area); above them, while the store is in trouble,
// the store's notice (StoreNotice), and above that, until dismissed, what the
// start found wrong with the files of our own it read (the settings file kept
// aside or left unread).
#pragma once

#include <QMainWindow>
#include <functional>

class QVBoxLayout;

namespace qm {

class ModelContext;
class RootSplitView;
class StoreNotice;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1600;
    static constexpr int defaultHeight = 1100;

    explicit MainWindow(RootSplitView* root, QWidget* parent = nullptr);
    RootSplitView* root() const { return root_; }
    // Shows the notice of context's store above the columns (once).
    void watchStore(ModelContext* context);
    StoreNotice* storeNotice() const { return notice_; }
    // Shows lines above the columns until the user dismisses them (none:
    // nothing is shown), told to assistive technology as a notice named "Start
    // notice" as it appears, and in the log.
    void tellAtStart(const QStringList& lines);
    QString startNoticeText() const;
    // Asked before the window closes; false keeps it open (the run's end
    // could not save, and the user keeps it running).
    void setCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

Q_SIGNALS:
    void closing();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    RootSplitView* root_;
    QVBoxLayout* column_;
    StoreNotice* notice_ = nullptr;
    class QLabel* startNotice_ = nullptr;
    std::function<bool()> closeGuard_;
};

} // namespace qm
