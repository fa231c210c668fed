// The footer of the event sidebar: one action button (pair, reconnect or
// import), the state dot, the name of this machine, the unpair button and
// the way to the settings window. Worked out again on every change of the
// link state or of the names.
#pragma once

#include "views/handles/PairingControl.h"
#include "views/main/PairingFooterModel.h"
#include "views/main/Confirmation.h"

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace qm {

class AppSettings;
class StatusDot;
class SyncControl;

class PairingFooter : public QWidget {
    Q_OBJECT
public:
    PairingFooter(PairingControl& pairing, AppSettings& settings, QWidget* parent = nullptr);

    void setConfirm(ConfirmFunction confirm) { confirm_ = std::move(confirm); }
    const PairingFooterModel& model() const { return model_; }
    QAbstractButton* actionButton() const { return action_; }
    QAbstractButton* unpairButton() const { return unpair_; }
    QAbstractButton* settingsButton() const { return settingsButton_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* organizationLabel() const { return organization_; }
    QColor dotColor() const;

    void refresh();

    // Shows, above the action, that changes from the iPhone wait until the
    // store can be read, or that the messages waiting for the iPhone cannot
    // be read or saved, while sync says so, and that a change from the
    // iPhone was refused for what it holds: a notice named "iPhone changes"
    // that a screen reader hears as it appears.
    void watchSync(SyncControl& sync);
    QLabel* waitingLabel() const { return waiting_; }

Q_SIGNALS:
    void pairRequested();
    void importRequested();
    void settingsRequested();

private:
    void runAction();
    void askToForget();

    PairingControl& pairing_;
    AppSettings& settings_;
    ConfirmFunction confirm_ = askForConfirmation;
    PairingFooterModel model_;
    QAbstractButton* action_;
    StatusDot* dot_;
    QLabel* name_;
    QLabel* organization_;
    QAbstractButton* unpair_;
    QAbstractButton* settingsButton_;
    QWidget* waitingNotice_ = nullptr;
    QLabel* waiting_ = nullptr;
};

} // namespace qm
