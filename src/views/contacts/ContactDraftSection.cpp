/*
 * Shows one of two pages: a preview of the contact's latest draft, or an invitation to generate or
 * write one. The owner passes in both contact and draft through showContact(), and this class
 * never looks for the draft itself. Generating goes through SyncControl, whose signals come back
 * to showGenerate() to set the button; writing goes through DraftWriter, whose result is either
 * shown as a failure or posted as a request to open the draft. Both the context and the sync
 * control may be null, and the buttons then do nothing.
 */
#include "views/contacts/ContactDraftSection.h"

#include "views/contacts/ContactDetailRules.h"
#include "views/contacts/DraftWriter.h"
#include "views/handles/SyncControl.h"
#include "views/kit/DateText.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/NotificationCenter.h"
#include "platform/store/ModelContext.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SpinningIcon.h"
#include "views/kit/SystemSymbol.h"
#include "model/Contact.h"
#include "model/FollowUpDraft.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

namespace {
// Makes a new row for each page, since a widget can sit in only one of them. The closing stretch
// pushes whatever is added later, such as the status badge, to the right edge. A free function has
// no tr(), hence the context given by name.
QHBoxLayout* titleRow(QWidget* parent)
{
    auto* h = new QHBoxLayout;
    h->addWidget(new SystemSymbol(Symbol::envelopeFill, 18, BrandColor::textPrimary(), parent));
    h->addWidget(plainLabel(QCoreApplication::translate("ContactDetailView", "Follow-Up Draft"), BrandFont::sectionTitle(),
                            BrandColor::textPrimary(), parent));
    h->addStretch(1);
    return h;
}
} // namespace

ContactDraftSection::ContactDraftSection(ModelContext* context, SyncControl* sync, QWidget* parent)
    : SectionCard(std::nullopt, std::nullopt, nullptr, parent), context_(context), sync_(sync)
{
    auto* preview = new QWidget(this);
    previewPage_ = preview;
    auto* pv = new QVBoxLayout(preview);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(8);
    QHBoxLayout* head = titleRow(preview);
    // Text and background depend on the draft's status and are set in showContact().
    badge_ = plainLabel(QString(), makeBrandFont(10, BrandWeight::Semibold), Qt::white, preview);
    head->addWidget(badge_);
    pv->addLayout(head);
    auto* subjectBlock = new QVBoxLayout;
    subjectBlock->setSpacing(2);
    subjectBlock->addWidget(plainLabel(tr("Subject"), BrandFont::caption(), BrandColor::textTertiary(), preview));
    subject_ = plainLabel(QString(), makeBrandFont(15, BrandWeight::Medium), BrandColor::textPrimary(), preview);
    subject_->setWordWrap(true);
    subject_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    subjectBlock->addWidget(subject_);
    pv->addLayout(subjectBlock);
    auto* line = new QFrame(preview);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E5DFD8;"));
    pv->addWidget(line);
    body_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textPrimary(), preview);
    body_->setWordWrap(true);
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Cuts the body after six lines: with a line spacing of 17 the limit is 17 * 6 + 2 = 104
    // pixels.
    body_->setMaximumHeight(QFontMetrics(BrandFont::bodyRegular()).lineSpacing() * 6 + 2);
    pv->addWidget(body_);
    hint_ = plainLabel(tr("Open in Drafts tab to see full message and edit"), BrandFont::caption(),
                       BrandColor::textTertiary(), preview);
    // font() gives the label's present font; the changed copy takes effect only when set back.
    QFont italic = hint_->font();
    italic.setItalic(true);
    hint_->setFont(italic);
    pv->addWidget(hint_);
    generated_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textTertiary(), preview);
    pv->addWidget(generated_);
    contentLayout()->addWidget(preview);

    auto* empty = new QWidget(this);
    emptyPage_ = empty;
    auto* ev = new QVBoxLayout(empty);
    ev->setContentsMargins(0, 0, 0, 0);
    ev->setSpacing(8);
    ev->addLayout(titleRow(empty));
    QLabel* message = plainLabel(tr("Generate a personalized follow-up email from your meeting notes and contact "
                                    "data, or write one manually."),
                                 BrandFont::caption(), BrandColor::textSecondary(), empty);
    message->setWordWrap(true);
    ev->addWidget(message);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Made without text or icon, because showGenerate() sets both according to the state.
    generate_ = new QPushButton(empty);
    generate_->setFont(makeBrandFont(15, BrandWeight::Medium));
    generate_->setIconSize(QSize(14, 14));
    generateSpinner_ = new SpinningIcon(generate_, Qt::white, 14);
    // The disabled ground is the same green, 2D5F3F being 45, 95, 63, at an opacity of 110 out of
    // 255, about 43 percent.
    generate_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #2D5F3F; border: none; "
                                            "border-radius: 8px; padding: 8px; } QPushButton:disabled { background: "
                                            "rgba(45,95,63,110); }"));
    write_ = new QPushButton(symbolIcon(Symbol::pencilLine, BrandColor::accent(), 14), tr("Write"), empty);
    write_->setAccessibleName(tr("Write"));
    write_->setFont(makeBrandFont(15, BrandWeight::Medium));
    write_->setStyleSheet(QStringLiteral("QPushButton { color: #2D5F3F; background: transparent; border: 1px solid "
                                         "#2D5F3F; border-radius: 8px; padding: 8px; }"));
    buttons->addWidget(generate_, 1);
    buttons->addWidget(write_, 1);
    ev->addLayout(buttons);
    failure_ = plainLabel(QString(), BrandFont::caption(), BrandColor::danger(), empty);
    failure_->setWordWrap(true);
    failure_->hide();
    ev->addWidget(failure_);
    contentLayout()->addWidget(empty);
    // Starts on the empty page until showContact() chooses one, so that the two are never shown
    // together.
    preview->hide();

    // Needs a contact with an event, and a sync control; otherwise the click has no effect. Only
    // the id and the tone are handed over, and progress is followed through the signals connected
    // below.
    connect(generate_, &QPushButton::clicked, this, [this] {
        if (contact_ && contact_->event() && sync_)
            sync_->generateFollowUp(contact_->id(), toRaw(FollowUpDraft::Tone::neutral));
    });
    connect(write_, &QPushButton::clicked, this, [this] {
        // The context is dereferenced below, so it has to be checked along with the contact.
        if (!contact_ || !context_) return;
        // Opened once it is stored (after the rows of an import being
        // written, when one is); a failure is shown with its reason.
        DraftWriter::write(*context_, *contact_, this, [this](const WrittenDraft& written) {
            // Set on either outcome, so that a success also takes away the message of an earlier
            // failure.
            failure_->setVisible(written.failure.has_value());
            if (written.failure) {
                failure_->setText(*written.failure);
                return;
            }
            // Reached only when there is no failure, as the draft is dereferenced here. The draft
            // is named by its id and this section does not open it itself.
            NotificationCenter::defaultCenter().post(
                QString::fromLatin1(navigateToDraftNotification),
                { { QStringLiteral("draftID"), QVariant::fromValue(written.draft->id()) } });
        });
    });
    // One signal tells which contact a draft is being generated for, the other follows a batch;
    // either can change the button while the contact stays the same.
    if (sync_) {
        connect(sync_, &SyncControl::generatingDraftForContactIDChanged, this, &ContactDraftSection::showGenerate);
        connect(sync_, &SyncControl::batchGenerationStateChanged, this, &ContactDraftSection::showGenerate);
    }
}

// Asks whether the page was hidden, not whether it can be seen, so the answer holds even while the
// card or the window is not on screen.
bool ContactDraftSection::showsPreview() const { return !previewPage_->isHidden(); }

// Called for every refresh, not only for a new contact. A null draft turns to the empty page and
// leaves the preview's old texts in place, out of sight.
void ContactDraftSection::showContact(Contact* contact, FollowUpDraft* latest)
{
    // The message belongs to the contact it arose for: it goes when another is shown, but stays
    // through refreshes of the same one.
    if (contact != contact_) failure_->hide();
    contact_ = contact;
    previewPage_->setVisible(latest != nullptr);
    emptyPage_->setVisible(latest == nullptr);
    if (latest) {
        badge_->setText(ContactDetailRules::draftStatusText(*latest));
        badge_->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 8px; padding: 3px 8px; }")
                                  .arg(ContactDetailRules::draftStatusColor(*latest).name()));
        // Setting a label's text drops what the user has selected in it. Refreshes follow many
        // changes in the store, so subject and body are set only when they differ.
        if (subject_->text() != latest->subject()) subject_->setText(latest->subject());
        if (body_->text() != latest->body()) body_->setText(latest->body());
        hint_->setVisible(ContactDetailRules::draftNeedsHint(latest->body()));
        generated_->setText(
            tr("Generated %1").arg(abbreviatedDateTimeText(latest->generatedAt())));
    }
    // Runs even while the preview is shown, so that the button is already right when the page
    // turns.
    showGenerate();
}

bool ContactDraftSection::showsProgress() const { return generateSpinner_->isSpinning(); }

// Derives the button wholly from the current state, so it can be called at any time and in any
// order. Without a contact a null id is passed, and without a sync control an empty state.
void ContactDraftSection::showGenerate()
{
    const GenerateControl g = ContactDetailRules::generateControl(
        contact_ ? contact_->id() : QUuid(), sync_ ? sync_->generatingDraftForContactID() : std::nullopt,
        sync_ ? sync_->batchGenerationState() : SyncService::BatchGenerationState{});
    // Busy: a small turning ring before "Generating…".
    if (g.busy) {
        generateSpinner_->start();
    } else {
        generateSpinner_->stop();
        // Set each time the button is idle, after the spinner has stopped; the constructor gives
        // the button only an icon size.
        generate_->setIcon(symbolIcon(Symbol::textBadgeStar, Qt::white, 14));
    }
    generate_->setText(g.text);
    // Keeps the spoken name in step with the text, which changes while a draft is being generated.
    generate_->setAccessibleName(g.text);
    generate_->setEnabled(g.enabled);
}

} // namespace qm
