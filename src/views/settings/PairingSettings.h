// The Pairing tab: the pairing actions, the status of the paired iPhone with
// "Forget Pairing" behind a confirmation, how pairing works, and this
// machine's device identifier.
#pragma once

#include "views/settings/SettingsServices.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace qm {

class BrandButton;
class StatusDot;

// The widgets are made once and live as long as the page. The accessors hand out pointers that the
// page's widget tree owns, so callers must not delete them.
class PairingSettings : public QWidget {
    Q_OBJECT
public:
    PairingSettings(const SettingsServices& services, QWidget* parent = nullptr);

    BrandButton* openQRCodeButton() const { return openQR_; }
    BrandButton* reconnectButton() const { return reconnect_; }
    QWidget* pairedCard() const { return pairedCard_; }
    QWidget* notPairedCard() const { return notPairedCard_; }
    QLabel* peerNameLabel() const { return peerName_; }
    QLabel* connectionLabel() const { return connection_; }
    QPushButton* forgetButton() const { return forget_; }
    QToolButton* deviceIdentityToggle() const { return identityToggle_; }
    QLabel* deviceUUIDLabel() const { return deviceUUID_; }
    // Null until the QR code is first opened, and null again once that window has been closed and
    // destroyed.
    QWidget* pairingWindow() const { return pairingWindow_; }

    // Brings buttons, cards and labels in line with the pairing control; repeated calls are
    // harmless.
    void refresh();

private:
    void openQRCode();
    void confirmForget();

    // A copy of the struct, whose pointers still lead to shared objects.
    SettingsServices services_;
    BrandButton* openQR_;
    BrandButton* reconnect_;
    QWidget* pairedCard_;
    QWidget* notPairedCard_;
    QLabel* peerName_;
    QLabel* pairedAgo_;
    StatusDot* dot_;
    QLabel* connection_;
    QPushButton* forget_;
    QToolButton* identityToggle_;
    QWidget* identityRow_;
    QLabel* deviceUUID_;
    QTimer* clock_;
    // Guarded, because the window deletes itself on closing and a plain pointer would dangle.
    QPointer<QWidget> pairingWindow_;
};

} // namespace qm
