// The update-check model: starts the updater, keeps its controller and
// mirrors on the main thread whether a check can start now. The mirrored
// flag notifies only when its value changes.
#pragma once

#include "views/handles/Updater.h"

#include <QObject>
#include <memory>

namespace qm {

class CheckForUpdatesViewModel : public QObject {
    Q_OBJECT
public:
    explicit CheckForUpdatesViewModel(QObject* parent = nullptr);
    ~CheckForUpdatesViewModel() override;

    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    UpdaterController& updaterController() { return *updaterController_; }
    UpdaterDelegate& updaterDelegate() { return *updaterDelegate_; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void setCanCheckForUpdates(bool value);
    // Hands a value from the updater to the main run loop.
    void deliver(bool value);

    bool canCheckForUpdates_ = false;
    std::unique_ptr<UpdaterDelegate> updaterDelegate_;
    std::unique_ptr<UpdaterController> updaterController_;
};

} // namespace qm
