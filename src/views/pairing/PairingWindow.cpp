/*
 * Runs the pairing dialog: a QR code, a message, a status row and one button, all derived from the
 * state of a PairingControl. Showing the window creates the code and starts advertising, and the
 * control's signals then lead to refresh(), which sets every part anew. The button, Escape and the
 * close control end the dialog by different routes, but each of them hides the window, and
 * hideEvent() makes the last decision on whether advertising stops.
 */
#include "views/pairing/PairingWindow.h"

#include "platform/QRCodeImage.h"
#include "views/handles/PairingControl.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/ProgressSpinner.h"
#include "views/kit/SystemColor.h"
#include "views/kit/SystemSymbol.h"
#include "views/pairing/PairingStatusIndicator.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qm {

// The QR image scaled without interpolation, so every module stays sharp,
// on white with rounded corners.
class QrCodeView : public QWidget {
public:
    explicit QrCodeView(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(PairingWindow::qrShownSide, PairingWindow::qrShownSide);
        setAccessibleName(tr("Pairing QR code"));
    }
    // The image may be set at any time; until then paintEvent() leaves a plain white square.
    void setImage(const QImage& image)
    {
        image_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        p.setClipPath(clip);
        p.fillRect(rect(), Qt::white);
        // Antialiasing serves the rounded clip, while smooth scaling would blur the edges between
        // modules.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (!image_.isNull()) p.drawImage(QRectF(rect()), image_);
    }

private:
    QImage image_;
};

namespace {

// A free function has no tr(), so the context is named by hand to keep the text with the window's
// other translations.
ProgressSpinner* spinner(QWidget* parent, int side)
{
    auto* s = new ProgressSpinner(side, SystemColor::secondaryLabel(), parent);
    s->setAccessibleName(QCoreApplication::translate("PairingWindow", "In progress"));
    return s;
}

} // namespace

// The window calls pairing until it is hidden, so the control has to outlive it.
PairingWindow::PairingWindow(PairingControl& pairing, QWidget* parent)
    : QDialog(parent, Qt::Window), pairing_(pairing)
{
    setWindowTitle(tr("Pair iPhone"));
    setFixedSize(fixedWidth, fixedHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, BrandColor::paneBackground());
    setPalette(pal);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(40, 40, 40, 40);
    v->setSpacing(24);
    // The window's size is fixed above; the layout must not impose one of its own when a message
    // grows.
    v->setSizeConstraint(QLayout::SetNoConstraint);

    QFont titleFont = BrandFont::titleLarge();
    titleFont.setPointSizeF(22);
    titleFont.setWeight(QFont::Bold);
    v->addWidget(plainLabel(tr("Pair with iPhone"), titleFont, BrandColor::textPrimary(), this), 0, Qt::AlignHCenter);

    pictureStack_ = new QStackedWidget(this);
    pictureStack_->setFixedSize(qrShownSide, qrShownSide);
    qr_ = new QrCodeView(pictureStack_);
    auto* shadow = new QGraphicsDropShadowEffect(qr_);
    shadow->setColor(QColor(0, 0, 0, 26));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 4);
    qr_->setGraphicsEffect(shadow);
    // The order of the three pages is fixed: refresh() uses the picture value as the page index,
    // so 0 is the code, 1 the checkmark and 2 the spinner.
    pictureStack_->addWidget(qr_);
    auto* check = new QWidget(pictureStack_);
    auto* checkLayout = new QVBoxLayout(check);
    auto* checkmark = new SystemSymbol(Symbol::checkmarkCircleFill, 80, BrandColor::accent(), check);
    checkmark->setAccessibleName(tr("Paired"));
    checkLayout->addWidget(checkmark, 0, Qt::AlignCenter);
    pictureStack_->addWidget(check);
    auto* wait = new QWidget(pictureStack_);
    auto* waitLayout = new QVBoxLayout(wait);
    waitLayout->addWidget(spinner(wait, 32), 0, Qt::AlignCenter);
    pictureStack_->addWidget(wait);
    v->addWidget(pictureStack_, 0, Qt::AlignHCenter);

    auto* message = new QVBoxLayout;
    message->setSpacing(4);
    primary_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textPrimary(), this);
    primary_->setAlignment(Qt::AlignHCenter);
    primary_->setWordWrap(true);
    secondary_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), this);
    secondary_->setAlignment(Qt::AlignHCenter);
    secondary_->setWordWrap(true);
    message->addWidget(primary_);
    message->addWidget(secondary_);
    v->addLayout(message);

    auto* statusRow = new QWidget(this);
    // The style sheet selects by this name, so the fill and the rounded corners stay off the
    // indicator and spinner inside the row.
    statusRow->setObjectName(QStringLiteral("statusRow"));
    statusRow->setAttribute(Qt::WA_StyledBackground, true);
    QColor rowFill = withOpacity(BrandColor::fillSecondary(), 0.3);
    statusRow->setStyleSheet(QStringLiteral("#statusRow { background: rgba(%1,%2,%3,%4); border-radius: 8px; }")
                                 .arg(rowFill.red())
                                 .arg(rowFill.green())
                                 .arg(rowFill.blue())
                                 .arg(rowFill.alphaF()));
    auto* row = new QHBoxLayout(statusRow);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    indicator_ = new PairingStatusIndicator(statusRow);
    row->addWidget(indicator_);
    rowSpinner_ = spinner(statusRow, 16);
    row->addWidget(rowSpinner_);
    v->addWidget(statusRow, 0, Qt::AlignHCenter);

    button_ = new QPushButton(this);
    // In a dialog an auto-default button can be pressed by Return. With this off, Return does
    // nothing while the button reads "Cancel"; refresh() makes it the default for "Done".
    button_->setAutoDefault(false);
    connect(button_, &QPushButton::clicked, this, &PairingWindow::press);
    v->addWidget(button_, 0, Qt::AlignHCenter);
    v->addStretch(1);

    connect(&pairing_, &PairingControl::stateChanged, this, &PairingWindow::refresh);
    connect(&pairing_, &PairingControl::errorMessageChanged, this, &PairingWindow::refresh);
    connect(&pairing_, &PairingControl::peerDisplayNameChanged, this, &PairingWindow::refresh);
    refresh();
}

// isHidden() tells whether the spinner itself was hidden, so the answer is also right while the
// window is not on screen.
bool PairingWindow::statusSpinnerShown() const { return !rowSpinner_->isHidden(); }

// Everything is read again from the control and nothing is carried over from the last state, so
// the signals may come in any order or more than once.
void PairingWindow::refresh()
{
    using namespace PairingWindowRules;
    const LinkState state = pairing_.state();
    picture_ = PairingWindowRules::picture(qrImage_.has_value(), state);
    pictureStack_->setCurrentIndex(int(picture_));

    const Message m = message(state, pairing_.peerDisplayName(), pairing_.errorMessage());
    // Font and colour start from the defaults on each run, so the red of a failure does not stay
    // on the next message.
    QFont lineFont = BrandFont::bodyRegular();
    lineFont.setWeight(QFont::Medium);
    QColor lineColor = BrandColor::textPrimary();
    if (m.tone == MessageTone::progress) {
        lineFont = BrandFont::caption();
        lineColor = BrandColor::textSecondary();
    } else if (m.tone == MessageTone::paired) {
        lineColor = BrandColor::accent();
    } else if (m.tone == MessageTone::failed) {
        lineColor = BrandColor::danger();
    }
    primary_->setFont(lineFont);
    QPalette p = primary_->palette();
    p.setColor(QPalette::WindowText, lineColor);
    primary_->setPalette(p);
    primary_->setText(m.primary);
    // A hidden label takes no room in the layout, so an empty line leaves no gap.
    primary_->setVisible(!m.primary.isEmpty());
    secondary_->setText(m.secondary);
    secondary_->setVisible(!m.secondary.isEmpty());

    indicator_->setState(state, pairing_.peerDisplayName());
    rowSpinner_->setVisible(showsSpinner(state));

    if (PairingWindowRules::button(state) == Button::done) {
        button_->setText(tr("Done"));
        button_->setDefault(true);
        button_->setStyleSheet(QStringLiteral("QPushButton { background: #2D5F3F; color: white; border-radius: 6px;"
                                              " padding: 5px 16px; }"));
    } else {
        button_->setText(tr("Cancel"));
        button_->setDefault(false);
        // Removes the "Done" look, which would otherwise stay if the state goes back from paired.
        button_->setStyleSheet(QString());
    }
    button_->setAccessibleName(button_->text());
}

// The state is read at the moment of the click. Closing goes through done() and not reject(),
// since reject() refuses to close in the "Done" state; the result is Accepted for both labels.
void PairingWindow::press()
{
    if (PairingWindowRules::button(pairing_.state()) == PairingWindowRules::Button::cancel)
        pairing_.stopAdvertising();
    QDialog::done(QDialog::Accepted);
}

void PairingWindow::reject()
{
    // Escape is the Cancel button's key; once paired there is nothing to
    // cancel and Return closes the window through "Done".
    if (PairingWindowRules::button(pairing_.state()) == PairingWindowRules::Button::done) return;
    pairing_.stopAdvertising();
    QDialog::reject();
}

// QDialog's own handler would call reject(), which ignores the request while the button is "Done",
// so the dialog is ended directly here.
void PairingWindow::closeEvent(QCloseEvent* e)
{
    // The close control closes in every state; what stops is decided when
    // the window disappears.
    e->accept();
    QDialog::done(QDialog::Rejected);
}

// A spontaneous show comes from the window system, such as a restore after minimizing; it must not
// make a new payload or start advertising again.
void PairingWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (e->spontaneous()) return;
    const QString payload = pairing_.generateQRPayload();
    // An empty payload leaves qrImage_ as it was, so on a first show picture() is told that there
    // is no code.
    if (!payload.isEmpty()) qrImage_ = makeQRCodeImage(payload, qrImageSide);
    if (qrImage_) qr_->setImage(*qrImage_);
    pairing_.startAdvertising();
    // Setting qrImage_ emits no signal, so the switch to the code's page needs this call.
    refresh();
}

// Minimizing arrives as a spontaneous hide and leaves advertising running. Each real close passes
// here, also after press() or reject() has already stopped it.
void PairingWindow::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
    if (e->spontaneous()) return;
    if (PairingWindowRules::stopsAdvertisingOnClose(pairing_.state())) pairing_.stopAdvertising();
}

} // namespace qm
