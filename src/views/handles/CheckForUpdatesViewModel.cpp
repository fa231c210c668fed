#include "views/handles/CheckForUpdatesViewModel.h"

#include <QMetaObject>

namespace qm {

CheckForUpdatesViewModel::CheckForUpdatesViewModel(QObject* parent)
    : QObject(parent), updaterDelegate_(std::make_unique<UpdaterDelegate>())
{
    updaterController_ = std::make_unique<UpdaterController>(true, updaterDelegate_.get());
    Updater& updater = updaterController_->updater();
    // The current value first, then every change; each goes through the main
    // run loop, so right after construction the flag is still false.
    deliver(updater.canCheckForUpdates());
    connect(&updater, &Updater::canCheckForUpdatesChanged, this, [this](bool v) { deliver(v); },
            Qt::DirectConnection);
}

CheckForUpdatesViewModel::~CheckForUpdatesViewModel() = default;

void CheckForUpdatesViewModel::deliver(bool value)
{
    // Queued on this object's thread; dropped when the model is gone.
    QMetaObject::invokeMethod(this, [this, value] { setCanCheckForUpdates(value); }, Qt::QueuedConnection);
}

void CheckForUpdatesViewModel::setCanCheckForUpdates(bool value)
{
    if (canCheckForUpdates_ == value) return;
    canCheckForUpdates_ = value;
    Q_EMIT canCheckForUpdatesChanged(value);
}

} // namespace qm
