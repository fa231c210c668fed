// The main window: the root view with its three columns, at least 1180 by
// 680, 1600 by 1100 when first opened, centred on the screen (a smaller
// screen: its whole free area).
#pragma once

#include <QMainWindow>
#include <functional>

namespace qm {

class RootSplitView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1600;
    static constexpr int defaultHeight = 1100;

    explicit MainWindow(RootSplitView* root, QWidget* parent = nullptr);
    RootSplitView* root() const { return root_; }
    // Asked before the window closes; false keeps it open (the run's end
    // could not save, and the user keeps it running).
    void setCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

Q_SIGNALS:
    void closing();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    RootSplitView* root_;
    std::function<bool()> closeGuard_;
};

} // namespace qm
