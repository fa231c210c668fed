/*
 * Shows who met the contact and lets the user pick the follow-up owner. The widgets are built once
 * and showContact() refills them, remembering the index of the stored owner. A pick runs as a
 * window command, and if its outcome is not stored, the picker goes back to that index. Updates
 * made by the code itself block the picker's signals.
 */
#include "views/contacts/ContactTeamSection.h"

#include "platform/AppSettings.h"
#include "views/contacts/ContactDetailRules.h"
#include "views/kit/DateText.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"
#include "views/main/WindowCommand.h"
#include "model/Contact.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace qm {

namespace {
// Builds a row of symbol and text. The widgets belong to parent, but the returned layout has no
// owner until the caller adds it to another. label, when given, receives the text label.
QHBoxLayout* labelled(QWidget* parent, Symbol symbol, const QColor& color, const QString& text,
                      QLabel** label = nullptr)
{
    auto* h = new QHBoxLayout;
    h->setSpacing(6);
    h->addWidget(new SystemSymbol(symbol, 12, color, parent));
    QLabel* shown = plainLabel(text, makeBrandFont(15, BrandWeight::Medium), BrandColor::textPrimary(), parent);
    h->addWidget(shown);
    h->addStretch(1);
    if (label) *label = shown;
    return h;
}
} // namespace

ContactTeamSection::ContactTeamSection(AppSettings* settings, QWidget* parent) : QWidget(parent), settings_(settings)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new SystemSymbol(Symbol::person2Fill, 18, BrandColor::textPrimary(), this));
    heading->addWidget(plainLabel(tr("Team Collaboration"), BrandFont::sectionTitle(), BrandColor::textPrimary(), this));
    heading->addStretch(1);
    v->addLayout(heading);
    auto* met = new QVBoxLayout;
    met->setSpacing(4);
    met->addLayout(labelled(this, Symbol::personFillCheckmark, BrandColor::accent(), tr("Met by")));
    metBy_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary(), this);
    met->addWidget(metBy_);
    metAt_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textTertiary(), this);
    met->addWidget(metAt_);
    // A widget of its own around the icon and text, so that one setVisible() call shows or hides
    // both.
    teamNote_ = new QWidget(this);
    auto* note = new QHBoxLayout(teamNote_);
    note->setContentsMargins(0, 2, 0, 0);
    note->setSpacing(4);
    note->addWidget(new SystemSymbol(Symbol::infoCircle, 11, BrandColor::textSecondary(), teamNote_));
    note->addWidget(plainLabel(tr("Team met — you haven’t met this contact"), BrandFont::caption(),
                               BrandColor::textSecondary(), teamNote_));
    note->addStretch(1);
    met->addWidget(teamNote_);
    v->addLayout(met);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E5DFD8;"));
    v->addWidget(line);
    QLabel* ownerLabel = nullptr;
    v->addLayout(
        labelled(this, Symbol::personBadgeKeyFill, BrandColor::highlight(), tr("Follow-up owner"), &ownerLabel));
    owner_ = new QComboBox(this);
    // The reason labelled() hands its label back: the buddy relation ties the caption to the
    // picker.
    ownerLabel->setBuddy(owner_);
    owner_->setAccessibleName(tr("Owner"));
    owner_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* ownerRow = new QHBoxLayout;
    ownerRow->addWidget(owner_);
    ownerRow->addStretch(1);
    v->addLayout(ownerRow);
    // activated comes from a choice by the user, not from setCurrentIndex(), so refreshing the
    // card cannot start a command.
    connect(owner_, &QComboBox::activated, this, [this](int index) {
        if (!contact_) return;
        // The tag identifies the owner for the change; the visible text serves only to name the
        // command.
        const QString tag = owner_->itemData(index).toString();
        const QString chosen = owner_->itemText(index);
        // A refused choice leaves the picker at the stored owner.
        WindowCommand::run(contact_->modelContext(), this, tr("Set Owner to %1").arg(chosen),
                           ContactDetailRules::chooseOwnerChange(contact_, tag), [this](const ChangeOutcome& outcome) {
                               // The picker already displays the new choice when activated fires,
                               // so a refusal has to be undone by hand. shownOwner_ is read when
                               // the outcome arrives and so reflects the latest showContact().
                               if (!outcome.stored()) showOwnerIndex(shownOwner_);
                           });
    });
}

void ContactTeamSection::showContact(Contact* c)
{
    contact_ = c;
    // The old texts stay in place, but with contact_ null a choice in the picker is ignored.
    if (!c) return;
    const QString metBy = ContactDetailRules::metByText(*c);
    if (metBy_->text() != metBy) metBy_->setText(metBy);
    metAt_->setVisible(c->metAt().has_value());
    if (c->metAt()) metAt_->setText(abbreviatedDateTimeText(*c->metAt()));
    teamNote_->setVisible(c->listStatus() == Contact::ListStatus::teamMet);

    const QList<OwnerChoice> choices =
        ContactDetailRules::ownerChoices(*c, settings_ ? settings_->displayName() : QString());
    // Compares the count, then text and tag of each choice, and stops at the first difference. An
    // unchanged list is left alone, so a refresh does not disturb the picker.
    bool same = owner_->count() == choices.size();
    for (int i = 0; same && i < choices.size(); ++i)
        same = owner_->itemText(i) == choices[i].text && owner_->itemData(i).toString() == choices[i].tag;
    if (!same) {
        // clear() and the first addItem() both move the current index, and listeners should not
        // take that for a choice. The right index is set at the end of this method.
        const QSignalBlocker block(owner_);
        owner_->clear();
        for (const OwnerChoice& choice : choices) owner_->addItem(choice.text, choice.tag);
    }
    // A contact without an owner is looked up as an empty tag.
    const QString stored = c->ownedBy().value_or(QString());
    // Stays -1 when no choice carries the stored owner's tag, and the picker then shows no
    // selection. Should two choices share the tag, the later one wins.
    shownOwner_ = -1;
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].tag == stored) shownOwner_ = i;
    showOwnerIndex(shownOwner_);
}

// Moves the picker without emitting signals. It serves both a refresh and the return after a
// refused choice, and does nothing when the index is already current.
void ContactTeamSection::showOwnerIndex(int index)
{
    if (owner_->currentIndex() == index) return;
    const QSignalBlocker block(owner_);
    owner_->setCurrentIndex(index);
}

} // namespace qm
