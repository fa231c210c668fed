// The "Pair iPhone" window: advertises while shown and shows the pairing QR
// code, the link state and any error of the pairing service.
#pragma once

#include <QWidget>

class QLabel;

namespace qm {

class PairingControl;

class PairingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 400;
    static constexpr int defaultHeight = 520;

    explicit PairingWindow(PairingControl& pairing, QWidget* parent = nullptr);

    QLabel* statusLabel() const { return status_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void refresh();

    PairingControl& pairing_;
    QLabel* qr_;
    QLabel* status_;
    QLabel* error_;
};

} // namespace qm
