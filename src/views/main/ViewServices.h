// What every view of the main window is given: the store's main context, the
// window's plain view of the store, its selection and navigator, the service
// handles and the settings. The root view owns them all and outlives the views.
#pragma once

namespace qm {

class AppSettings;
class ModelContext;
class PairingControl;
class StoreWindowData;
class SyncControl;
class WindowNavigator;
class WindowSelection;

struct ViewServices {
    ModelContext* context = nullptr;
    StoreWindowData* data = nullptr;
    WindowSelection* selection = nullptr;
    WindowNavigator* navigator = nullptr;
    PairingControl* pairing = nullptr;
    SyncControl* sync = nullptr;
    AppSettings* settings = nullptr;
};

} // namespace qm
