/*
 * Builds the card's controls once and refills them from a contact each time showContact runs,
 * which also reads the edit mode and enables or swaps controls to match. The status button and the
 * stars act only while a contact is held and edit mode is on, and they run a command. If it is
 * refused, the control returns to shownMet_ or shownRating_, the values of the last showContact.
 * Summary text goes another way: a StoredText callback sets it on the contact directly.
 */
#include "views/contacts/ContactMeetingSection.h"

#include "views/contacts/ContactDetailRules.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/kit/DateText.h"
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/StoredText.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/RatingControl.h"
#include "views/kit/SystemSymbol.h"
#include "views/main/WindowCommand.h"
#include "model/Contact.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

ContactMeetingSection::ContactMeetingSection(QWidget* parent) : EditableContactSection(tr("Meeting Context"), Symbol::calendarBadgeClock, parent)
{
    QVBoxLayout* v = column();
    auto* content = new QVBoxLayout;
    content->setSpacing(8);
    auto* statusLine = new QHBoxLayout;
    status_ = new QPushButton(this);
    status_->setFlat(true);
    status_->setFont(BrandFont::bodyRegular());
    statusLine->addWidget(status_);
    metAt_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), this);
    statusLine->addWidget(metAt_);
    statusLine->addStretch(1);
    content->addLayout(statusLine);
    auto* rating = new QHBoxLayout;
    rating->setSpacing(4);
    rating->addWidget(plainLabel(tr("Rating:"), BrandFont::caption(), BrandColor::textSecondary(), this));
    rating_ = new RatingControl(12, this);
    // contact_ is read when a star is chosen, not when the connection is made, so the command goes
    // to the contact then held. After a stored rating nothing is set here; shownRating_ moves on
    // at the next showContact.
    connect(rating_, &RatingControl::chosen, this, [this](int n) {
        if (!contact_ || !header_->isEditing()) return;
        // A refused rating leaves the stars at the stored one.
        WindowCommand::run(contact_->modelContext(), this, n == 1 ? tr("Rate 1 Star") : tr("Rate %1 Stars").arg(n),
                           ContactDetailRules::rateChange(contact_, n), [this](const ChangeOutcome& outcome) {
                               if (!outcome.stored()) rating_->setRating(shownRating_);
                           });
    });
    rating->addWidget(rating_);
    rating->addStretch(1);
    content->addLayout(rating);
    divider_ = new QFrame(this);
    divider_->setFrameShape(QFrame::HLine);
    divider_->setStyleSheet(QStringLiteral("color: #E5DFD8;"));
    content->addWidget(divider_);
    summary_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textPrimary(), this);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->addWidget(summary_);
    editor_ = new AutoSizingTextEditor(QString(), BrandFont::bodyRegular(), 40, this);
    editor_->setAccessibleName(tr("Summary"));
    content->addWidget(editor_);
    v->addLayout(content);

    // Once showContact has made the button checkable, Qt flips its checked state before clicked
    // arrives, so the command's name comes from shownMet_, not isChecked(). With shownMet_ false,
    // a click checks the button and runs Mark as Met; a refusal unchecks it.
    connect(status_, &QPushButton::clicked, this, [this] {
        if (!contact_ || !header_->isEditing()) {
            status_->setChecked(shownMet_);
            return;
        }
        // A refused change leaves the toggle at the stored status.
        WindowCommand::run(contact_->modelContext(), this, shownMet_ ? tr("Mark as Not Met") : tr("Mark as Met"),
                           ContactDetailRules::toggleMeetingChange(contact_, QDateTime::currentDateTimeUtc()),
                           [this](const ChangeOutcome& outcome) {
                               if (!outcome.stored()) status_->setChecked(shownMet_);
                           });
    });
    summaryText_ = new StoredText(editor_, [this](const QString& text) {
        if (contact_) contact_->setAiSummary(ContactDetailRules::optionalText(text));
    });
}

void ContactMeetingSection::showContact(Contact* c)
{
    // Compared before contact_ is overwritten, or it would be false each time. A null contact ends
    // the call with the widgets untouched, and the same contact shown after that counts as another
    // one.
    const bool another = c != contact_;
    contact_ = c;
    if (!c) return;
    const bool editing = header_->isEditing();
    const bool met = c->statusValue() == Contact::MeetingStatus::met;
    shownMet_ = met;
    const QColor statusColor = met ? BrandColor::accent() : BrandColor::textSecondary();
    // Outside edit mode the controls are inert, not unavailable: they keep
    // their colours.
    status_->setIcon(symbolIconKeptWhenDisabled(met ? Symbol::checkmarkCircleFill : Symbol::circle, statusColor, 15));
    status_->setText(met ? tr("Met") : tr("Not Met"));
    status_->setAccessibleName(met ? tr("Met") : tr("Not Met"));
    // Must come before setChecked, which Qt ignores on a button that is not checkable. setChecked
    // does not emit clicked, so filling the card runs no command.
    status_->setCheckable(true);
    status_->setChecked(met);
    status_->setEnabled(editing);
    status_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; text-align: left; }")
                               .arg((met ? BrandColor::accent() : BrandColor::textSecondary()).name()));
    metAt_->setVisible(c->metAt().has_value());
    if (c->metAt())
        metAt_->setText(tr("· %1").arg(abbreviatedDateTimeText(*c->metAt())));
    shownRating_ = c->interactionRating();
    rating_->setRating(shownRating_);
    rating_->setEnabled(editing);
    // A met contact without a summary still gets the empty editor in edit mode, so that one can be
    // written; a stored summary stays visible even when the contact is not met.
    const bool showSummary = c->aiSummary().has_value() || met;
    divider_->setVisible(showSummary);
    summary_->setVisible(showSummary && !editing);
    editor_->setVisible(showSummary && editing);
    const QString text = c->aiSummary().value_or(QString());
    // Setting the same text again would drop a selection the user has made with the mouse.
    if (summary_->text() != text) summary_->setText(text);
    if (another) summaryText_->load(text);
    else summaryText_->show(text);
}

} // namespace qm
