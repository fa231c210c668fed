#include "views/pairing/PairingWindow.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/main/ConnectionStatusAppearance.h"
#include "views/handles/PairingControl.h"
#include "views/kit/PlainLabel.h"
#include "model/QRCodeImage.h"

#include <QCloseEvent>
#include <QPixmap>
#include <QVBoxLayout>

namespace qm {

PairingWindow::PairingWindow(PairingControl& pairing, QWidget* parent) : QWidget(parent, Qt::Window), pairing_(pairing)
{
    setWindowTitle(tr("Pair iPhone"));
    resize(defaultWidth, defaultHeight);
    setMinimumSize(360, 440);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, BrandColor::paneBackground());
    setPalette(pal);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(12);
    v->addWidget(plainLabel(tr("Pair iPhone"), BrandFont::titleLarge(), BrandColor::textPrimary(), this), 0,
                 Qt::AlignHCenter);
    auto* hint = plainLabel(tr("Open Quillmere on your iPhone and scan this code."), BrandFont::bodyRegular(),
                            BrandColor::textSecondary(), this);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    v->addWidget(hint);
    qr_ = new QLabel(this);
    qr_->setFixedSize(240, 240);
    qr_->setAlignment(Qt::AlignCenter);
    qr_->setStyleSheet(QStringLiteral("background: white; border: 1px solid #E5DFD8; border-radius: 10px;"));
    v->addWidget(qr_, 0, Qt::AlignHCenter);
    status_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), this);
    v->addWidget(status_, 0, Qt::AlignHCenter);
    error_ = plainLabel(QString(), BrandFont::caption(), BrandColor::danger(), this);
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignHCenter);
    v->addWidget(error_);
    v->addStretch(1);
    connect(&pairing_, &PairingControl::stateChanged, this, &PairingWindow::refresh);
    connect(&pairing_, &PairingControl::errorMessageChanged, this, &PairingWindow::refresh);
    connect(&pairing_, &PairingControl::pairingPayloadChanged, this, &PairingWindow::refresh);
    refresh();
}

void PairingWindow::refresh()
{
    const QString payload = pairing_.pairingPayload();
    std::optional<QImage> image;
    if (!payload.isEmpty()) image = makeQRCodeImage(payload, 220);
    if (image)
        qr_->setPixmap(QPixmap::fromImage(*image));
    else
        qr_->setText(tr("No pairing code yet"));
    status_->setText(ConnectionStatusAppearance::forState(pairing_.state()).tooltip);
    error_->setText(pairing_.errorMessage());
    error_->setVisible(!pairing_.errorMessage().isEmpty());
}

void PairingWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    pairing_.startAdvertising();
    refresh();
}

void PairingWindow::closeEvent(QCloseEvent* e)
{
    pairing_.stopAdvertising();
    QWidget::closeEvent(e);
}

} // namespace qm
