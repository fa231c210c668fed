/*
 * Fills the top card of the contact detail from a Contact and from the state of the SyncControl.
 * The constructor builds the widgets once, without contact data; showContact then sets their texts
 * and visibility each time a contact is to be displayed. contact_ is a plain pointer that the
 * click handlers read at the moment of the click, so it must stay valid or be replaced through
 * showContact. The copy and push buttons have refresh methods of their own because they also
 * change while the contact stays the same: after a timer, and when the last push result changes.
 */
#include "views/contacts/ContactHeaderCard.h"

#include "views/contacts/ContactDetailRules.h"
#include "views/contacts/ContactLinkButton.h"
#include "views/handles/SyncControl.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ColorHex.h"
#include "views/kit/LinkTarget.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"
#include "model/Contact.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {
// Both forms come out the same size: the outlined badge pads by 2 and 7 pixels and adds a border
// of 1, which equals the 3 and 8 of the filled one.
QString badgeStyle(const ContactBadge& b)
{
    const QString c = b.color.name();
    return b.filled ? QStringLiteral("QLabel { color: white; background: %1; border-radius: 9px; padding: 3px 8px; }").arg(c)
                    : QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 9px; padding: 2px 7px; }")
                          .arg(c);
}
} // namespace

ContactHeaderCard::ContactHeaderCard(SyncControl* sync, QWidget* parent) : QWidget(parent), sync_(sync)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    auto* identity = new QHBoxLayout;
    identity->setSpacing(12);
    initials_ = plainLabel(QString(), BrandFont::sectionTitle(), BrandColor::accent(), this);
    initials_->setFixedSize(48, 48);
    initials_->setAlignment(Qt::AlignCenter);
    initials_->setStyleSheet(QStringLiteral("QLabel { background: rgba(45,95,63,38); border-radius: 24px; color: #2D5F3F; }"));
    identity->addWidget(initials_);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    name_ = plainLabel(QString(), BrandFont::titleLarge(), BrandColor::textPrimary(), this);
    name_->setObjectName(QStringLiteral("detailTitle"));
    nameLine->addWidget(name_);
    star_ = new SystemSymbol(Symbol::starFill, 16, BrandColor::warning(), this);
    star_->setAccessibleName(tr("Favorite"));
    nameLine->addWidget(star_);
    nameLine->addStretch(1);
    names->addLayout(nameLine);
    subtitle_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary(), this);
    subtitle_->setWordWrap(true);
    names->addWidget(subtitle_);
    identity->addLayout(names, 1);
    v->addLayout(identity);

    badges_ = new QWidget(this);
    auto* bl = new QHBoxLayout(badges_);
    bl->setContentsMargins(0, 4, 0, 0);
    bl->setSpacing(6);
    // The stretch stays the last item, since showContact inserts the labels in front of it, and so
    // pushes them to the left.
    bl->addStretch(1);
    // Keeps the height of the row when there is no badge, so that the line below does not move up.
    badges_->setMinimumHeight(22);
    v->addWidget(badges_);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E5DFD8;"));
    v->addWidget(line);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    copy_ = new QPushButton(this);
    copy_->setFont(BrandFont::caption());
    connect(copy_, &QPushButton::clicked, this, [this] {
        // The address is read at the click, not when the card was filled, so an edit made in
        // between is what gets copied.
        if (!contact_ || !contact_->email()) return;
        QClipboard* clip = QGuiApplication::clipboard();
        clip->clear();
        clip->setText(*contact_->email());
        // Only the button changes: nothing of the contact is read again.
        copied_ = true;
        showCopy();
        // With this as the context object the reset is dropped if the card is destroyed within the
        // two seconds.
        QTimer::singleShot(2000, this, [this] {
            copied_ = false;
            showCopy();
        });
    });
    actions->addWidget(copy_);
    linkedIn_ = new ContactLinkButton(this);
    // Undoes the borderless link look set by the ContactLinkButton constructor, so that it looks
    // like the buttons beside it.
    linkedIn_->setFlat(false);
    linkedIn_->setStyleSheet(QString());
    linkedIn_->setFont(BrandFont::caption());
    actions->addWidget(linkedIn_);
    push_ = new QPushButton(this);
    push_->setFont(BrandFont::caption());
    connect(push_, &QPushButton::clicked, this, [this] {
        // Does nothing for a contact without an event or on a card made without a SyncControl. The
        // label follows later, through lastPushResultChanged.
        if (contact_ && contact_->event() && sync_) sync_->pushContact(contact_->id());
    });
    actions->addWidget(push_);
    actions->addStretch(1);
    v->addLayout(actions);

    if (sync_) connect(sync_, &SyncControl::lastPushResultChanged, this, &ContactHeaderCard::showPush);
    showPush();
}

QWidget* ContactHeaderCard::favoriteMark() const { return star_; }

// Read back from the labels themselves, so showContact compares new badges with what is displayed
// and needs no second list kept in step.
QStringList ContactHeaderCard::badgeTexts() const
{
    QStringList out;
    for (const QLabel* l : badgeLabels_) out.append(l->text());
    return out;
}

void ContactHeaderCard::showContact(Contact* c, bool hasLatestDraft)
{
    contact_ = c;
    // With null the old texts stay in place, while the copy and push handlers find contact_ null
    // and do nothing.
    if (!c) return;
    const QString initials = ContactDetailRules::initials(c->firstName(), c->lastName());
    if (initials_->text() != initials) initials_->setText(initials);
    if (name_->text() != c->fullName()) name_->setText(c->fullName());
    star_->setVisible(c->isFavorite());
    const QString sub = ContactDetailRules::subtitle(*c);
    if (subtitle_->text() != sub) subtitle_->setText(sub);

    const QList<ContactBadge> badges = ContactDetailRules::badges(*c, hasLatestDraft);
    QStringList texts;
    for (const ContactBadge& b : badges) texts.append(b.text);
    // The row is remade as a whole when a text, the number or the order differs: going from two
    // badges to three replaces the first two as well.
    if (texts != badgeTexts()) {
        // Deleting a label also takes it out of the layout, which leaves the stretch at index 0.
        // The list is cleared in the same step because badgeTexts reads through its pointers.
        qDeleteAll(badgeLabels_);
        badgeLabels_.clear();
        auto* bl = static_cast<QHBoxLayout*>(badges_->layout());
        for (int i = 0; i < badges.size(); ++i) {
            QLabel* l = plainLabel(badges[i].text, makeBrandFont(11, BrandWeight::Medium), badges[i].color, badges_);
            l->setStyleSheet(badgeStyle(badges[i]));
            bl->insertWidget(i, l);
            badgeLabels_.append(l);
        }
    }

    const bool hasEmail = c->email() && !c->email()->isEmpty();
    copy_->setVisible(hasEmail);
    showCopy();

    std::optional<QUrl> linked;
    // An address for which LinkTarget::web gives no URL hides the button just as a missing one
    // does.
    if (c->linkedinURL() && !c->linkedinURL()->isEmpty()) linked = LinkTarget::web(*c->linkedinURL());
    linkedIn_->setVisible(linked.has_value());
    if (linked) {
        linkedIn_->setIcon(symbolIcon(Symbol::link, BrandColor::textPrimary(), 13));
        linkedIn_->setLink(tr("LinkedIn"), *linked);
        linkedIn_->setAccessibleName(tr("LinkedIn"));
    }
    showPush();
}

void ContactHeaderCard::showCopy()
{
    copy_->setIcon(symbolIcon(copied_ ? Symbol::checkmark : Symbol::docOnDoc, BrandColor::textPrimary(), 13));
    copy_->setText(copied_ ? tr("Copied") : tr("Copy Email"));
    copy_->setAccessibleName(copied_ ? tr("Copied") : tr("Copy Email"));
}

void ContactHeaderCard::showPush()
{
    // Without a SyncControl a default PushResult supplies the label, so the button has a text and
    // state in that case too.
    const PushLabel label = ContactDetailRules::pushLabel(sync_ ? sync_->lastPushResult() : SyncService::PushResult{});
    push_->setIcon(symbolIcon(label.symbol, label.color.value_or(BrandColor::textPrimary()), 13));
    push_->setText(label.text);
    push_->setAccessibleName(label.text);
    push_->setEnabled(label.enabled);
    // An empty style sheet takes away the colour left by an earlier result when the present label
    // has none.
    push_->setStyleSheet(label.color ? QStringLiteral("QPushButton { color: %1; }").arg(label.color->name()) : QString());
}

} // namespace qm
