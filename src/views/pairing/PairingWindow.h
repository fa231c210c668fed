// The "Pair iPhone" window (its heading reads "Pair with iPhone"): on opening
// it makes a fresh pairing payload, draws it as a QR code and starts
// advertising; it follows the link state live until the iPhone has paired
// ("Done") or the user cancels. Closing it stops advertising only while
// advertising. A fixed 400 x 520 frame.
#pragma once

#include "views/pairing/PairingWindowRules.h"

#include <QDialog>
#include <QImage>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace qm {

class PairingControl;
class PairingStatusIndicator;
class ProgressSpinner;
class QrCodeView;

class PairingWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 400;
    static constexpr int fixedHeight = 520;
    static constexpr int qrImageSide = 480; // made at twice the shown size
    static constexpr int qrShownSide = 240;

    explicit PairingWindow(PairingControl& pairing, QWidget* parent = nullptr);

    const std::optional<QImage>& qrImage() const { return qrImage_; }
    PairingWindowRules::Picture picture() const { return picture_; }
    QLabel* messageLine() const { return primary_; }
    QLabel* messageDetail() const { return secondary_; }
    PairingStatusIndicator* indicator() const { return indicator_; }
    bool statusSpinnerShown() const;
    ProgressSpinner* statusSpinner() const { return rowSpinner_; }
    QPushButton* button() const { return button_; }

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void refresh();
    void press();

    PairingControl& pairing_;
    std::optional<QImage> qrImage_;
    PairingWindowRules::Picture picture_ = PairingWindowRules::Picture::spinner;
    QStackedWidget* pictureStack_;
    QrCodeView* qr_;
    QLabel* primary_;
    QLabel* secondary_;
    PairingStatusIndicator* indicator_;
    ProgressSpinner* rowSpinner_;
    QPushButton* button_;
};

} // namespace qm
