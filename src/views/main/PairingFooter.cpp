/*
 * Builds the sidebar's footer and keeps it in step with the pairing and the settings. The
 * constructor makes the widgets once and ties four change signals to refresh(), which asks
 * PairingControl for the state and the bond, has PairingFooterModel::make turn them into a model
 * and copies that model into the widgets. A click on the action button runs what the model last
 * drawn says, so the button does what it showed. The iPhone notice goes its own way: watchSync()
 * fills it from a SyncControl, and refresh() leaves it alone.
 */
#include "views/main/PairingFooter.h"

#include "platform/AppSettings.h"
#include "views/handles/SyncControl.h"
#include "views/kit/Accessibility.h"
#include "views/kit/ButtonText.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/StatusDot.h"
#include "views/kit/SystemSymbol.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QStringList>
#include <QSysInfo>
#include <QVBoxLayout>

namespace qm {

namespace {

// An empty host name becomes nullopt, so that callers can put their own fallback in its place with
// value_or.
std::optional<QString> computerName()
{
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty()) return std::nullopt;
    return host;
}


// The footer's action button: symbol and title in the button's colour on a
// 10 % fill with a 30 % outline, as wide as the footer.
class FooterActionButton : public QAbstractButton {
public:
    // refresh() writes symbol and color directly. They are plain fields, so a change of them asks
    // for no repaint by itself and the writer has to call update().
    Symbol symbol = Symbol::None;
    QColor color;
    explicit FooterActionButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFont(makeBrandFont(12, BrandWeight::Medium));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return { 120, QFontMetrics(font()).height() + 14 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The button paints itself completely, so the disabled look has to be made here too: the
        // opacity dims the fill, outline, symbol and title together.
        if (!isEnabled()) p.setOpacity(0.45);
        // The outline is 0.5 wide and centred on its path, so a quarter of a point would fall
        // outside the widget and be cut off without this inset.
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        p.setPen(QPen(withOpacity(color, 0.3), 0.5));
        p.setBrush(withOpacity(color, 0.1));
        p.drawRoundedRect(r, 6, 6);
        const int gw = 14;
        const QString shown = shownText(text());
        const int tw = QFontMetrics(font()).horizontalAdvance(shown);
        // Symbol, a gap of 6 and title are centred as one group. In a button 200 wide with a title
        // of 80, x is (200 - 14 - 6 - 80) / 2 = 50; the title starts at 70 and ends at 150,
        // leaving 50 on both sides.
        int x = (width() - gw - 6 - tw) / 2;
        paintSymbol(p, QRectF(x, (height() - gw) / 2.0, gw, gw), symbol, color);
        x += gw + 6;
        p.setPen(color);
        p.setFont(font());
        p.drawText(QRect(x, 0, tw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
};

class UnpairButton : public QAbstractButton {
public:
    explicit UnpairButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(noMnemonic(QCoreApplication::translate("PairingFooter", "Unpair")));
        setFont(makeBrandFont(11, BrandWeight::Medium));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // The size follows the text, so a longer translation widens the button: a text of 40 gives
        // a width of 56, which leaves 8 on each side once paintEvent centres it.
        return { fm.horizontalAdvance(shownText(text())) + 16, fm.height() + 6 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(BrandColor::danger(), 0.1));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        p.setPen(BrandColor::danger());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, shownText(text()));
    }
};

class GearButton : public QAbstractButton {
public:
    explicit GearButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFont(makeBrandFont(13));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The button draws a gear and has no text, so this name is what a screen reader has to go
        // by.
        setAccessibleName(QStringLiteral("Settings"));
    }
    QSize sizeHint() const override { return { 20, 20 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintSymbol(p, QRectF(rect()).adjusted(2, 2, -2, -2), Symbol::gearshape, BrandColor::textSecondary());
    }
};

} // namespace

// pairing and settings are kept as references and read at every refresh(), so both must outlive
// the footer.
PairingFooter::PairingFooter(PairingControl& pairing, AppSettings& settings, QWidget* parent)
    : QWidget(parent), pairing_(pairing), settings_(settings)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E5DFD8;"));
    outer->addWidget(divider);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 8);
    body->setSpacing(8);
    // Hidden until a sync control says changes from the iPhone wait.
    waitingNotice_ = new QWidget(this);
    waitingNotice_->setFocusPolicy(Qt::NoFocus);
    waitingNotice_->setAccessibleName(QCoreApplication::translate("PairingFooter", "iPhone changes"));
    auto* waitingLayout = new QHBoxLayout(waitingNotice_);
    waitingLayout->setContentsMargins(0, 0, 0, 0);
    waiting_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), waitingNotice_);
    // Several messages can be joined into this one label, so it has to wrap to fit the width of
    // the sidebar.
    waiting_->setWordWrap(true);
    waiting_->setFocusPolicy(Qt::NoFocus);
    waiting_->setTextInteractionFlags(Qt::NoTextInteraction);
    waitingLayout->addWidget(waiting_);
    setNotice(waitingNotice_, waiting_);
    waitingNotice_->setVisible(false);
    body->addWidget(waitingNotice_);
    action_ = new FooterActionButton(this);
    connect(action_, &QAbstractButton::clicked, this, &PairingFooter::runAction);
    body->addWidget(action_);

    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    // The colour is a placeholder until refresh() sets the real one at the end of the constructor.
    dot_ = new StatusDot(6, QColor(), this);
    status->addWidget(dot_, 0, Qt::AlignVCenter);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(0);
    name_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textPrimary(), this);
    organization_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), this);
    identity->addWidget(name_);
    identity->addWidget(organization_);
    // The stretch of 1 gives the names all the spare width, which keeps the unpair and settings
    // buttons at the far edge.
    status->addLayout(identity, 1);
    unpair_ = new UnpairButton(this);
    connect(unpair_, &QAbstractButton::clicked, this, &PairingFooter::askToForget);
    status->addWidget(unpair_);
    settingsButton_ = new GearButton(this);
    connect(settingsButton_, &QAbstractButton::clicked, this, &PairingFooter::settingsRequested);
    status->addWidget(settingsButton_);
    body->addLayout(status);
    outer->addLayout(body);

    connect(&pairing_, &PairingControl::stateChanged, this, &PairingFooter::refresh);
    connect(&pairing_, &PairingControl::peerDisplayNameChanged, this, &PairingFooter::refresh);
    connect(&settings_, &AppSettings::displayNameChanged, this, &PairingFooter::refresh);
    connect(&settings_, &AppSettings::organizationNameChanged, this, &PairingFooter::refresh);
    // This has to come last, because refresh() writes to the button, the dot and the labels made
    // above.
    refresh();
}

QColor PairingFooter::dotColor() const { return dot_->color(); }

void PairingFooter::refresh()
{
    const LinkState state = pairing_.state();
    // The bond is read afresh at every drawing, never cached.
    const bool bond = state == LinkState::Paired ? false : pairing_.hasStoredBond();
    model_ = PairingFooterModel::make(state, bond);
    // The cast holds because action_ is set once, in the constructor, to a FooterActionButton.
    // That class is local to this file, so the header can only name its base; making action_
    // another kind of button means changing this line too.
    auto* action = static_cast<FooterActionButton*>(action_);
    action->setText(noMnemonic(model_.actionTitle));
    action->symbol = model_.actionSymbol;
    action->color = model_.actionColor;
    action->setEnabled(model_.actionEnabled);
    action->update();
    dot_->setColor(model_.dotColor);
    dot_->update();

    const std::optional<QString> host = computerName();
    name_->setText(PairingFooterModel::machineName(settings_.displayName(), host));
    name_->parentWidget()->setToolTip(QString());
    // The tooltip gives the computer's own name even when the label shows the display name from
    // the settings.
    name_->setToolTip(plainToolTip(host.value_or(QStringLiteral("Mac"))));
    organization_->setText(settings_.organizationName());
    organization_->setToolTip(plainToolTip(host.value_or(QStringLiteral("Mac"))));
    // Without an organization the label is hidden, so it leaves no blank line under the name.
    organization_->setVisible(!settings_.organizationName().isEmpty());
    unpair_->setVisible(model_.showsUnpair);
    unpair_->setToolTip(plainToolTip(PairingFooterModel::unpairTooltip(pairing_.peerDisplayName())));
}

// Each call adds its own connections, so call it once for a control. The lambda keeps a plain
// pointer to sync, which must therefore still exist when a queued call runs.
void PairingFooter::watchSync(SyncControl& sync)
{
    auto show = [this, sync = &sync] {
        const QStringList lines = PairingFooterModel::phoneChangesLines(
            sync->phoneChangesWaitFor(), sync->phoneChangesSetAside(), sync->phoneEventsNotKept(),
            sync->phoneMessagesTrouble(), sync->phoneEventsKeptAside(), sync->phoneChangeRefused(),
            sync->phoneMessagesKeeping());
        const QString text = lines.join(QLatin1Char(' '));
        // Both signals lead here, often with nothing new to say. Stopping at an equal text keeps a
        // screen reader from hearing the same notice twice. The label starts empty and its notice
        // hidden, so an empty first text rightly ends here as well.
        if (waiting_->text() == text) return;
        waiting_->setText(text);
        waitingNotice_->setVisible(!text.isEmpty());
        // The notice is made visible before it is announced, and an emptied one just disappears
        // without an announcement.
        if (!text.isEmpty()) announceNotice(waitingNotice_);
    };
    // Taken from the event loop, never from within the change that told it.
    connect(&sync, &SyncControl::phoneChangesWaitChanged, this, show, Qt::QueuedConnection);
    connect(&sync, &SyncControl::phoneChangesRefusedChanged, this, show, Qt::QueuedConnection);
    // Called directly once, so that a condition which began before the watching is shown without
    // waiting for the next signal.
    show();
}

// Reconnecting needs nothing further from the user and goes straight to the pairing control;
// importing and pairing are left to whoever receives the signals.
void PairingFooter::runAction()
{
    switch (model_.action) {
    case PairingFooterModel::Action::ImportEvents: Q_EMIT importRequested(); break;
    case PairingFooterModel::Action::Reconnect: pairing_.reconnect(); break;
    case PairingFooterModel::Action::Pair: Q_EMIT pairRequested(); break;
    }
}

// Nothing is forgotten unless confirm_ returns true. confirm_ is askForConfirmation unless
// setConfirm() has replaced it, which lets the question be answered without a dialog.
void PairingFooter::askToForget()
{
    const auto peer = pairing_.peerDisplayName();
    if (confirm_(this, PairingFooterModel::forgetTitle(peer), PairingFooterModel::forgetMessage(),
                 QCoreApplication::translate("PairingFooter", "Forget & Unpair")))
        pairing_.forgetPairing();
    // The footer listens for changes of the state and the names, not of the stored bond. A bond
    // forgotten while the link state stays the same would otherwise leave the old action and the
    // unpair button on show.
    refresh();
}

} // namespace qm
