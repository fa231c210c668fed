/*
 * Builds the pairing page once in the constructor and afterwards only updates what it shows. The
 * buttons call into PairingControl, its signals come back to refresh(), and refresh() reads the
 * state anew and asks PairingSettingsModel which buttons are enabled, which status card stands and
 * what the labels say. A timer runs the same refresh(), since the elapsed time ages without a
 * signal. The device identifier stays outside this path and is read when its row is unfolded. The
 * pairing control and the dialogs are used through services_ without a null check, so both must be
 * set.
 */
#include "views/settings/PairingSettings.h"

#include "platform/Keychain.h"
#include "views/handles/PairingControl.h"
#include "views/kit/BrandButton.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/StatusDot.h"
#include "views/kit/SystemSymbol.h"
#include "views/pairing/PairingWindow.h"
#include "views/settings/PairingSettingsModel.h"
#include "views/settings/SettingsForm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qm {

namespace {

// Everything made here hangs on row, which belongs to parent; the caller still has to put the
// returned widget into a layout.
QWidget* stepRow(int number, const QString& title, const QString& description, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* badge = new QLabel(QString::number(number), row);
    // The side of 22 and the style sheet's radius of 11, half of it, make the badge a circle, so
    // the two numbers have to change together.
    badge->setFixedSize(22, 22);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(makeBrandFont(12, BrandWeight::Semibold));
    badge->setStyleSheet(QStringLiteral("background: #2D5F3F; color: white; border-radius: 11px;"));
    h->addWidget(badge, 0, Qt::AlignTop);
    auto* v = new QVBoxLayout;
    v->setSpacing(2);
    v->addWidget(plainLabel(title, makeBrandFont(13, BrandWeight::Medium), BrandColor::textPrimary(), row));
    QLabel* d = plainLabel(description, makeBrandFont(12), BrandColor::textSecondary(), row);
    d->setWordWrap(true);
    v->addWidget(d);
    // The stretch of 1 hands the text all the width the badge leaves, and the wrapped description
    // breaks its lines to that width.
    h->addLayout(v, 1);
    return row;
}

// One colour serves both the symbol and the title, while the body keeps the secondary text colour.
// As with stepRow(), the caller places the block in a layout.
QWidget* noteBlock(Symbol symbol, const QString& title, const QColor& color, const QString& text,
                   QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(4);
    head->addWidget(new SystemSymbol(symbol, 12, color, block));
    head->addWidget(plainLabel(title, makeBrandFont(12, BrandWeight::Semibold), color, block));
    head->addStretch(1);
    v->addLayout(head);
    QLabel* body = plainLabel(text, makeBrandFont(12), BrandColor::textSecondary(), block);
    body->setWordWrap(true);
    v->addWidget(body);
    return block;
}

} // namespace

// The services are copied into a member, but the pairing control is held by pointer, so it has to
// outlive this page: the button callbacks and refresh() go back to it at any later time.
PairingSettings::PairingSettings(const SettingsServices& services, QWidget* parent)
    : QWidget(parent), services_(services)
{
    PairingControl& pairing = *services_.pairing;
    QVBoxLayout* page = makeFormPage(this);

    QVBoxLayout* actions = addFormGroup(page);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    openQR_ = new BrandButton(tr("Open QR Code"), Symbol::qrcode, BrandButton::Style::Primary,
                              [this] { openQRCode(); });
    openQR_->setAccessibleName(tr("Open QR Code"));
    reconnect_ = new BrandButton(tr("Reconnect"), Symbol::arrowTriangle2Circlepath,
                                 BrandButton::Style::Secondary, [this] { services_.pairing->reconnect(); });
    reconnect_->setAccessibleName(tr("Reconnect"));
    buttons->addWidget(openQR_);
    buttons->addWidget(reconnect_);
    buttons->addStretch(1);
    actions->addLayout(buttons);

    QVBoxLayout* status = addFormGroup(page);
    // Both status cards are built here and kept; refresh() shows exactly one of them, so they can
    // share the same group without ever standing together.
    pairedCard_ = new QWidget;
    auto* paired = new QVBoxLayout(pairedCard_);
    paired->setContentsMargins(0, 0, 0, 0);
    auto* peerRow = new QHBoxLayout;
    peerRow->addWidget(new SystemSymbol(Symbol::iphone, 20, BrandColor::accent(), pairedCard_));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // Left empty here, like the elapsed time and the connection text. The refresh() that ends the
    // constructor fills all three.
    peerName_ = plainLabel(QString(), makeBrandFont(13, BrandWeight::Semibold), BrandColor::textPrimary(), pairedCard_);
    pairedAgo_ = plainLabel(QString(), makeBrandFont(11), BrandColor::textSecondary(), pairedCard_);
    names->addWidget(peerName_);
    names->addWidget(pairedAgo_);
    peerRow->addLayout(names, 1);
    dot_ = new StatusDot(8, BrandColor::warning(), pairedCard_);
    connection_ = plainLabel(QString(), makeBrandFont(11), BrandColor::textSecondary(), pairedCard_);
    peerRow->addWidget(dot_);
    peerRow->addWidget(connection_);
    paired->addLayout(peerRow);
    forget_ = new QPushButton(tr("Forget Pairing"), pairedCard_);
    forget_->setAccessibleName(tr("Forget Pairing"));
    forget_->setStyleSheet(QStringLiteral("color: #8B2635;"));
    connect(forget_, &QPushButton::clicked, this, &PairingSettings::confirmForget);
    paired->addWidget(forget_, 0, Qt::AlignLeft);
    status->addWidget(pairedCard_);

    notPairedCard_ = new QWidget;
    auto* notPaired = new QHBoxLayout(notPairedCard_);
    notPaired->setContentsMargins(0, 0, 0, 0);
    notPaired->addWidget(new SystemSymbol(Symbol::iphoneSlash, 20, BrandColor::textSecondary(), notPairedCard_));
    auto* notPairedText = new QVBoxLayout;
    notPairedText->setSpacing(2);
    notPairedText->addWidget(plainLabel(tr("Not yet paired"), makeBrandFont(13, BrandWeight::Semibold),
                                        BrandColor::textPrimary(), notPairedCard_));
    notPairedText->addWidget(captionLabel(tr("Pair with your iOS device to sync contacts and events."), notPairedCard_));
    notPaired->addLayout(notPairedText, 1);
    status->addWidget(notPairedCard_);

    QVBoxLayout* how = addFormGroup(page, tr("How Pairing Works"));
    how->setSpacing(12);
    how->addWidget(stepRow(1, QStringLiteral("Open QR Code"),
                           QStringLiteral("Click \"Open QR Code\" above. A QR code unique to this Mac appears."), this));
    how->addWidget(stepRow(2, QStringLiteral("Scan from iPhone"),
                           QStringLiteral("On your iPhone, open Quillmere \u2192 Settings \u2192 Quillmere Companion "
                                          "\u2192 Scan Mac QR Code."),
                           this));
    how->addWidget(stepRow(3, QStringLiteral("Automatic Sync"),
                           QStringLiteral("Once paired, events and contacts sync automatically whenever both devices "
                                          "are on the same Wi-Fi network or within Bluetooth range."),
                           this));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E5DFD8;"));
    how->addWidget(divider);
    how->addWidget(noteBlock(Symbol::exclamationmarkTriangleFill, tr("Important"), BrandColor::highlight(),
                             tr("Both the iPhone app and this Mac app must be open for sync to work. Sync is "
                                "peer-to-peer \u2014 no internet connection required, but both devices need to be "
                                "running."),
                             this));
    how->addWidget(noteBlock(Symbol::lockFill, tr("Security"), BrandColor::accent(),
                             tr("The pairing uses Curve25519 key agreement with HMAC-SHA256 message signing. All sync "
                                "data is encrypted end-to-end between your devices. No data passes through external "
                                "servers."),
                             this));

    QVBoxLayout* identity = addFormGroup(page);
    // The identity row starts folded. Unchecked button, right arrow and hidden row have to agree
    // here by hand, because the toggled handler is connected further down and runs only on a
    // change.
    identityToggle_ = new QToolButton;
    identityToggle_->setText(tr("Device Identity"));
    identityToggle_->setAccessibleName(tr("Device Identity"));
    identityToggle_->setCheckable(true);
    identityToggle_->setChecked(false);
    identityToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    identityToggle_->setArrowType(Qt::RightArrow);
    identityToggle_->setAutoRaise(true);
    identity->addWidget(identityToggle_, 0, Qt::AlignLeft);
    identityRow_ = new QWidget;
    auto* idRow = new QHBoxLayout(identityRow_);
    idRow->setContentsMargins(0, 0, 0, 0);
    idRow->addWidget(plainLabel(tr("Device UUID"), makeBrandFont(12), BrandColor::textPrimary(), identityRow_));
    idRow->addStretch(1);
    QFont mono = makeBrandFont(11);
    mono.setFamily(QStringLiteral("monospace"));
    // The style hint makes font matching fall back to a fixed-width face where no family has the
    // name set above.
    mono.setStyleHint(QFont::Monospace);
    deviceUUID_ = plainLabel(QString(), mono, BrandColor::textSecondary(), identityRow_);
    // Lets the user select the identifier by mouse or keyboard and copy it; a label's text is not
    // selectable by default.
    deviceUUID_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    idRow->addWidget(deviceUUID_);
    identityRow_->setVisible(false);
    identity->addWidget(identityRow_);
    // The text is set before the row becomes visible, so the row does not appear with an empty or
    // older identifier. Folding leaves the label's text as it is and only hides it.
    connect(identityToggle_, &QToolButton::toggled, this, [this](bool open) {
        identityToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        // Read (or made and stored) each time the row is shown.
        if (open) deviceUUID_->setText(deviceIdentifier());
        identityRow_->setVisible(open);
    });

    clock_ = new QTimer(this);
    // The interval is in milliseconds: 30 * 1000 is 30 seconds. A label such as "Paired 5 minutes
    // ago" therefore trails the real time by about half a minute at most.
    clock_->setInterval(30 * 1000);
    connect(clock_, &QTimer::timeout, this, &PairingSettings::refresh);
    clock_->start();
    // All three signals lead to the same full refresh. One event that raises several of them
    // merely repeats the work, since refresh() keeps nothing from its previous run.
    connect(&pairing, &PairingControl::stateChanged, this, &PairingSettings::refresh);
    connect(&pairing, &PairingControl::peerDisplayNameChanged, this, &PairingSettings::refresh);
    connect(&pairing, &PairingControl::lastConnectedAtChanged, this, &PairingSettings::refresh);
    // Has to come after every widget is built, because refresh() uses the buttons, cards, labels
    // and dot without checking them.
    refresh();
}

// Recomputes everything that depends on the pairing from the control's current values, so it may
// be called at any time and any number of times.
void PairingSettings::refresh()
{
    PairingControl& pairing = *services_.pairing;
    const LinkState state = pairing.state();
    const std::optional<QString> name = pairing.peerDisplayName();
    openQR_->setEnabled(PairingSettingsModel::openQRCodeEnabled(state));
    // The bond lookup is passed as a function, so that it runs only if the state allows
    // reconnecting. The lambda holds pairing by reference, which is sound because the model calls
    // it before returning and does not keep it.
    reconnect_->setEnabled(PairingSettingsModel::reconnectEnabled(state, [&pairing] { return pairing.hasStoredBond(); }));
    // The name counts as well as the state: with the link down but a peer name still held, the
    // paired card stays and reads "Offline", which keeps "Forget Pairing" within reach.
    const bool pairedCard = PairingSettingsModel::showsPairedCard(state, name);
    pairedCard_->setVisible(pairedCard);
    notPairedCard_->setVisible(!pairedCard);
    peerName_->setText(PairingSettingsModel::peerName(name));
    const QString ago = PairingSettingsModel::pairedAgoText(pairing.lastConnectedAt(), QDateTime::currentDateTimeUtc());
    pairedAgo_->setText(ago);
    // Without a last connection the text is empty, and hiding the label keeps the layout from
    // reserving a blank line under the name.
    pairedAgo_->setVisible(!ago.isEmpty());
    // Green stands for LinkState::Paired alone; a connection still in progress shows the warning
    // colour, in step with the "Offline" text.
    dot_->setColor(state == LinkState::Paired ? QColor(0x2E, 0xA0, 0x43) : BrandColor::warning());
    connection_->setText(PairingSettingsModel::connectionText(state));
}

// Keeps to one pairing window at a time: the first call creates it, and further calls while it
// exists bring the same one forward.
void PairingSettings::openQRCode()
{
    // The pointer is a QPointer, so it turns null by itself when the window is destroyed, and the
    // next click builds a new one.
    if (!pairingWindow_) {
        auto* sheet = new PairingWindow(*services_.pairing, this);
        sheet->setWindowFlag(Qt::Sheet);
        // Window modality blocks input to the window holding this page, not to the application's
        // other windows.
        sheet->setWindowModality(Qt::WindowModal);
        // Closing deletes the window rather than hiding it. Without this the old window would be
        // kept and shown again by the next click.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        pairingWindow_ = sheet;
    }
    pairingWindow_->show();
    pairingWindow_->raise();
}

// Forgets the pairing only after the user agrees; a refusal changes nothing.
void PairingSettings::confirmForget()
{
    // The name is read before the question is asked, since the title includes it. With no name
    // held, the title says "iPhone".
    const std::optional<QString> name = services_.pairing->peerDisplayName();
    if (services_.dialogs->confirm(this, PairingSettingsModel::forgetTitle(name),
                                  tr("You'll need to scan the QR code again to re-pair."), tr("Forget"), true))
        services_.pairing->forgetPairing();
    // Runs after either answer, so the page is up to date without relying on which signals
    // forgetPairing() raises.
    refresh();
}

} // namespace qm
