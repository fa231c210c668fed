/*
 * Builds the cards of the opportunity detail once and fills them again in refresh, which showItem,
 * store changes, pipeline changes and the edit buttons lead to. refresh reads the whole record
 * into one Shown value before it touches a widget; a failed read goes to showUnread, which
 * disables the cards until a later read works. Title, currency, next steps and notes are written
 * as they are typed through their StoredText, while the header's value waits in valueText_ until
 * Done. Stage, new note and value go through WindowCommand, whose outcome callback refreshes
 * again.
 */
#include "views/opportunities/OpportunityDetailView.h"

#include "views/companies/DetailRowButton.h"
#include "views/companies/FactGrid.h"
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/BrandColor.h"
#include "views/kit/Accessibility.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ButtonText.h"
#include "views/kit/ColorHex.h"
#include "views/kit/NotificationCenter.h"
#include "views/kit/StoredText.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SectionCard.h"
#include "views/kit/StatusDot.h"
#include "views/kit/SystemSymbol.h"
#include "views/main/PaneWidgets.h"
#include "views/main/StoreRead.h"
#include "views/main/WindowCommand.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"
#include "views/opportunities/OpportunityCompany.h"
#include "views/opportunities/OpportunityDetailLogic.h"
#include "views/opportunities/OpportunityValueText.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "model/PipelineManager.h"
#include "model/ShortDisplayName.h"
#include "platform/store/ModelContext.h"
#include "services/CurrencyText.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

namespace {

// Stands in wherever a stage has no pipeline colour: the stage badge falls back to it and the
// extra chip uses it throughout.
const QColor& systemGray()
{
    static const QColor gray(0x8E, 0x8E, 0x93);
    return gray;
}


QPushButton* plainControl(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(makeBrandFont(12, BrandWeight::Medium));
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #2D5F3F; padding: 0; }"));
    return b;
}

// The head of an editable section: symbol and title, then Edit/Done.
QPushButton* sectionHead(SectionCard* card, Symbol symbol, const QString& title)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new SystemSymbol(symbol, 18, BrandColor::textPrimary(), card));
    row->addWidget(plainLabel(title, BrandFont::sectionTitle(), BrandColor::textPrimary(), card));
    row->addStretch(1);
    // Created without text: setEditDone gives it "Edit" or "Done" on each refresh.
    QPushButton* editDone = plainControl(QString(), card);
    row->addWidget(editDone);
    card->contentLayout()->addLayout(row);
    return editDone;
}

QLabel* readingText(SectionCard* card)
{
    QLabel* l = plainLabel(QString(), BrandFont::bodyCompact(), BrandColor::textPrimary(), card);
    l->setWordWrap(true);
    // A label's text cannot be selected by default; this lets the person copy from it while the
    // section is not being edited.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->contentLayout()->addWidget(l);
    return l;
}

QLabel* badge(QWidget* parent, QHBoxLayout* row, const QFont& font)
{
    QLabel* b = makeBadge(parent);
    b->setFont(font);
    row->addWidget(b);
    return b;
}

// The three colours are written with their alpha (#AARRGGBB). Plain names would drop it, and
// Qt::transparent would come out as #000000, a black fill.
void styleCapsule(QLabel* b, const QColor& text, const QColor& fill, const QColor& outline, int padY = 5)
{
    b->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 11px;"
                                    " padding: %4px 10px; }")
                         .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb), outline.name(QColor::HexArgb))
                         .arg(padY));
}

// present is whether the section has text. While it is empty the button is hidden, even during an
// edit, and comes back once something has been typed and stored.
void setEditDone(QPushButton* b, bool editing, bool present)
{
    b->setVisible(present);
    // A free function has no tr of its own; borrowing the view's keeps these texts in the view's
    // translation context.
    b->setText(editing ? OpportunityDetailView::tr("Done") : OpportunityDetailView::tr("Edit"));
    b->setAccessibleName(b->text());
}

} // namespace

OpportunityDetailView::OpportunityDetailView(ViewServices& services, QWidget* parent)
    : DetailView(services, parent)
{
    setAccessibleName(tr("Opportunity details"));
    const ScrollPage page = fillWithScrollPage(this, QMargins(20, 20, 20, 20));

    // Over everything: the line saying the opportunity could not be read.
    unreadLine_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::danger(), page.host);
    unreadLine_->setWordWrap(true);
    unreadLine_->setObjectName(QStringLiteral("readFailure"));
    unreadLine_->hide();
    // First in the column and not part of cards_, so it stays visible and enabled while showUnread
    // disables or hides the cards.
    page.column->addWidget(unreadLine_);

    // Header card.
    auto* header = new SectionCard(std::nullopt, std::nullopt, nullptr, page.host);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto* icon = new QLabel(header);
    icon->setFixedSize(48, 48);
    // The radius is half of the fixed 48 pixels, which makes the box a circle. The last number is
    // an alpha out of 255, so 38 is a tint of about 15 percent.
    icon->setStyleSheet(QStringLiteral("QLabel { background: rgba(45, 95, 63, 38); border-radius: 24px; }"));
    auto* iconLayout = new QHBoxLayout(icon);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(new SystemSymbol(Symbol::scope, 20, BrandColor::accent(), icon), 0, Qt::AlignCenter);
    titleRow->addWidget(icon);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(4);
    title_ = plainLabel(QString(), BrandFont::titleLarge(), BrandColor::textPrimary(), header);
    title_->setObjectName(QStringLiteral("detailTitle"));
    title_->setWordWrap(true);
    titleEditor_ = new QLineEdit(header);
    titleEditor_->setFrame(false);
    titleEditor_->setFont(BrandFont::titleLarge());
    titleEditor_->setPlaceholderText(tr("Opportunity name"));
    titleEditor_->setAccessibleName(tr("Opportunity name"));
    // Title label and title editor share one place in the column; refresh shows one of them
    // depending on editingHeader_.
    titleEditor_->hide();
    company_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary(), header);
    titleColumn->addWidget(title_);
    titleColumn->addWidget(titleEditor_);
    titleColumn->addWidget(company_);
    titleRow->addLayout(titleColumn, 1);
    header->contentLayout()->addLayout(titleRow);

    auto* badges = new QHBoxLayout;
    badges->setContentsMargins(0, 4, 0, 0);
    badges->setSpacing(6);
    // The stage badge: a dot in the stage's colour (on a capsule of the same
    // colour, so it only adds its width) and the stage as stored.
    stageBadgeBox_ = new QFrame(header);
    // The name is what the "#stageBadge" rule set in refresh selects, so renaming one without the
    // other loses the capsule.
    stageBadgeBox_->setObjectName(QStringLiteral("stageBadge"));
    auto* stageRow = new QHBoxLayout(stageBadgeBox_);
    stageRow->setContentsMargins(10, 5, 10, 5);
    stageRow->setSpacing(4);
    stageDot_ = new StatusDot(7, systemGray(), stageBadgeBox_);
    stageRow->addWidget(stageDot_);
    stageBadge_ = plainLabel(QString(), makeBrandFont(12, BrandWeight::Medium), Qt::white, stageBadgeBox_);
    stageRow->addWidget(stageBadge_);
    badges->addWidget(stageBadgeBox_);
    confidenceBadge_ = badge(header, badges, makeBrandFont(12, BrandWeight::Semibold));
    valueBadge_ = badge(header, badges, makeBrandFont(12, BrandWeight::Semibold));
    timelineBadge_ = badge(header, badges, makeBrandFont(12, BrandWeight::Medium));
    // The owner badge: the key symbol and the short name in one outlined capsule.
    ownerBadgeBox_ = new QFrame(header);
    ownerBadgeBox_->setObjectName(QStringLiteral("ownerBadge"));
    // Selecting by object name keeps the border on the box; a rule without a selector would also
    // reach the symbol and the label inside it.
    ownerBadgeBox_->setStyleSheet(
        QStringLiteral("#ownerBadge { border: 1px solid #D4953D; border-radius: 11px; }"));
    auto* ownerRow = new QHBoxLayout(ownerBadgeBox_);
    ownerRow->setContentsMargins(10, 4, 10, 4);
    ownerRow->setSpacing(3);
    ownerRow->addWidget(new SystemSymbol(Symbol::personBadgeKeyFill, 9, BrandColor::highlight(), ownerBadgeBox_));
    ownerBadge_ = plainLabel(QString(), makeBrandFont(12, BrandWeight::Medium), BrandColor::highlight(), ownerBadgeBox_);
    ownerRow->addWidget(ownerBadge_);
    badges->addWidget(ownerBadgeBox_);
    // These two badges have fixed colours and are styled once. The confidence badge is coloured by
    // its value, so refresh styles it.
    styleCapsule(valueBadge_, BrandColor::accent(), Qt::transparent, BrandColor::accent());
    styleCapsule(timelineBadge_, BrandColor::textSecondary(), Qt::transparent, BrandColor::border());
    badges->addStretch(1);
    header->contentLayout()->addLayout(badges);
    header->contentLayout()->addWidget(makeDivider(header));
    headerEdit_ = new QPushButton(header);
    headerEdit_->setFont(BrandFont::caption());
    connect(headerEdit_, &QPushButton::clicked, this, &OpportunityDetailView::toggleHeaderEditing);
    header->contentLayout()->addWidget(headerEdit_, 0, Qt::AlignLeft);

    editPanel_ = new QWidget(header);
    auto* panel = new QVBoxLayout(editPanel_);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(8);
    panel->addWidget(makeDivider(editPanel_));
    panel->addWidget(plainLabel(tr("Stage"), BrandFont::caption(), BrandColor::textTertiary(), editPanel_));
    auto* strip = new QScrollArea(editPanel_);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    // Both scroll bars are off because the strip is only 34 pixels high and a bar would cover the
    // chips.
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setFocusPolicy(Qt::NoFocus); // nothing to scroll by keys: Tab goes to the stages themselves
    auto* chipHost = new QWidget(strip);
    chipRow_ = new QHBoxLayout(chipHost);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(6);
    // Created before the pipeline's chips, which rebuildStageChips inserts in front of it and
    // gives the same parent.
    extraStage_ = plainLabel(QString(), makeBrandFont(11, BrandWeight::Semibold), Qt::white, chipHost);
    styleCapsule(extraStage_, Qt::white, systemGray(), systemGray());
    chipRow_->addWidget(extraStage_);
    chipRow_->addStretch(1);
    strip->setWidget(chipHost);
    strip->setFixedHeight(34);
    panel->addWidget(strip);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    // The editor comes in as a reference to a member pointer, so the one call builds the cell and
    // sets valueEditor_ or currencyEditor_. It has to run before the StoredText objects below are
    // given those members.
    auto field = [this](const QString& label, QLineEdit*& editor) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(2);
        cell->addWidget(plainLabel(label, BrandFont::caption(), BrandColor::textTertiary(), editPanel_));
        editor = new QLineEdit(editPanel_);
        editor->setPlaceholderText(label);
        editor->setAccessibleName(label);
        editor->setFont(BrandFont::bodyRegular());
        cell->addWidget(editor);
        return cell;
    };
    fields->addLayout(field(tr("Value"), valueEditor_), 1);
    fields->addLayout(field(tr("Currency"), currencyEditor_), 1);
    panel->addLayout(fields);
    header->contentLayout()->addWidget(editPanel_);
    page.column->addWidget(header);

    titleText_ = new StoredText(titleEditor_, [this](const QString& text) {
        // Text equal to the stored title neither writes nor refreshes, so only a real difference
        // reaches the record.
        if (!opportunity_ || text == opportunity_->title()) return;
        opportunity_->setTitle(text);
        refresh();
    });
    currencyText_ = new StoredText(currencyEditor_, [this](const QString& text) {
        if (!opportunity_ || text == opportunity_->currency()) return;
        opportunity_->setCurrency(text);
        refresh(); // the value badge follows each keystroke
    });
    // Nothing is written to the record here. The text is only remembered, so a half-typed amount
    // is not stored and toggleHeaderEditing can compare it with the text first filled in.
    valueEditorText_ = new StoredText(valueEditor_, [this](const QString& text) { valueText_ = text; });

    // Next Steps.
    auto* nextCard = new SectionCard(std::nullopt, std::nullopt, nullptr, page.host);
    nextEdit_ = sectionHead(nextCard, Symbol::arrowRightCircle, tr("Next Steps"));
    nextEditor_ = new AutoSizingTextEditor(QString(), BrandFont::bodyCompact(), 0, nextCard);
    nextEditor_->setLineLimits(3, 6);
    nextEditor_->setPlaceholderText(tr("Next steps..."));
    nextEditor_->setAccessibleName(tr("Next steps"));
    nextCard->contentLayout()->addWidget(nextEditor_);
    nextText_ = readingText(nextCard);
    nextAdd_ = plainControl(tr("Add next steps"), nextCard);
    nextCard->contentLayout()->addWidget(nextAdd_, 0, Qt::AlignLeft);
    page.column->addWidget(nextCard);
    // Ending the edit has nothing left to store, since each change of the text has already been
    // written.
    connect(nextEdit_, &QPushButton::clicked, this, [this] {
        editingNextSteps_ = !editingNextSteps_;
        refresh();
    });
    connect(nextAdd_, &QPushButton::clicked, this, [this] {
        editingNextSteps_ = true;
        refresh();
        // After refresh, which makes the editor visible; before it the focus would be asked for on
        // a hidden field.
        nextEditor_->setFocus();
    });
    nextStored_ = new StoredText(nextEditor_, [this](const QString& text) {
        if (!opportunity_) return;
        opportunity_->setNextStep(text);
        opportunity_->setUpdatedAt(QDateTime::currentDateTimeUtc());
        refresh();
    });

    // Contacts at the company.
    contactsCard_ = new SectionCard(QString(), Symbol::person2, nullptr, page.host);
    page.column->addWidget(contactsCard_);

    // Company facts of the first company contact.
    companyCard_ = new SectionCard(tr("Company"), Symbol::building2, nullptr, page.host);
    companyFacts_ = new FactGrid({ BrandFont::caption(), BrandColor::textTertiary(), BrandFont::bodyRegular(),
                                   BrandColor::textPrimary() },
                                 companyCard_);
    companyCard_->contentLayout()->addWidget(companyFacts_);
    companySummary_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary(), companyCard_);
    companySummary_->setWordWrap(true);
    // Room for three lines of the font; a longer summary is cut off.
    companySummary_->setMaximumHeight(3 * QFontMetrics(BrandFont::bodyRegular()).lineSpacing());
    companyCard_->contentLayout()->addWidget(companySummary_);
    page.column->addWidget(companyCard_);

    // Notes.
    auto* notesCard = new SectionCard(std::nullopt, std::nullopt, nullptr, page.host);
    notesEdit_ = sectionHead(notesCard, Symbol::noteText, tr("Notes"));
    notesEditor_ = new AutoSizingTextEditor(QString(), BrandFont::bodyCompact(), 60, notesCard);
    notesEditor_->setAccessibleName(tr("Notes"));
    notesCard->contentLayout()->addWidget(notesEditor_);
    notesText_ = readingText(notesCard);
    notesAdd_ = plainControl(tr("Add note"), notesCard);
    notesCard->contentLayout()->addWidget(notesAdd_, 0, Qt::AlignLeft);
    page.column->addWidget(notesCard);
    connect(notesEdit_, &QPushButton::clicked, this, [this] {
        editingNotes_ = !editingNotes_;
        refresh();
    });
    connect(notesAdd_, &QPushButton::clicked, this, [this] {
        if (!opportunity_) return;
        WindowCommand::run(services_.context, this, tr("Add Note"), OpportunityDetailLogic::addNoteChange(opportunity_),
                           [this](const ChangeOutcome& outcome) {
                               // The editor opens only if the empty note was stored. After a
                               // refusal the section goes back to offering "Add note".
                               editingNotes_ = outcome.stored();
                               refresh();
                               if (outcome.stored()) notesEditor_->setFocus();
                           });
    });
    notesStored_ = new StoredText(notesEditor_, [this](const QString& text) {
        if (!opportunity_) return;
        // An emptied editor stores no note instead of an empty one. To the section both look the
        // same, because refresh reads a missing note as empty text.
        opportunity_->setNotes(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        opportunity_->setUpdatedAt(QDateTime::currentDateTimeUtc());
        refresh();
    });

    // Details.
    detailsCard_ = new SectionCard(tr("Details"), Symbol::infoCircle, nullptr, page.host);
    details_ = new FactGrid({ makeBrandFont(10, BrandWeight::Medium), BrandColor::textTertiary(), BrandFont::footnote(),
                              BrandColor::textPrimary(), true },
                            detailsCard_);
    detailsCard_->contentLayout()->addWidget(details_);
    page.column->addWidget(detailsCard_);
    page.column->addStretch(1);
    // showUnread disables and hides through this list and refresh brings the cards back through
    // it, so a card added to the page belongs here too.
    cards_ = { header, nextCard, contactsCard_, companyCard_, notesCard, detailsCard_ };

    // Needs chipRow_ and extraStage_ from above. The chips stay unstyled until the first refresh.
    rebuildStageChips();
    // The old chips are gone after the rebuild, so refresh has to follow to mark the current stage
    // and colour the new ones.
    connect(&PipelineManager::shared(), &PipelineManager::stagesChanged, this, [this] {
        rebuildStageChips();
        refresh();
    });
    connect(services_.context, &ModelContext::entitiesChanged, this, &OpportunityDetailView::refresh);
    connect(services_.context, &ModelContext::retryReads, this, [this] {
        // Only a view whose last read failed has something to try again.
        if (unread_) refresh();
    });
    // As the application ends, an open header edit ends as Done ends it:
    // the value typed is stored.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString& name) {
        // The check on editingHeader_ matters because the same function opens an edit when none is
        // open.
        if (name == QLatin1String(commitEditsNotification) && editingHeader_) toggleHeaderEditing();
    });
}

void OpportunityDetailView::showItem(const DetailItem& item)
{
    // Set before anything else, because fillValueField and refresh both read from this member. If
    // filling the value field for the new opportunity fails, the header edit closes.
    opportunity_ = item.opportunity;
    // An open header edit moves to the newly shown opportunity: its value
    // field is filled again from that record, so a value typed for one
    // opportunity is never stored into another.
    if (editingHeader_ && opportunity_ != valueFilledFor_) editingHeader_ = fillValueField();
    refresh();
}

void OpportunityDetailView::rebuildStageChips()
{
    // A destroyed button leaves its group by itself, so the chips can go before the group does.
    qDeleteAll(stageChips_);
    stageChips_.clear();
    delete stageGroup_;
    // One stage is chosen at a time: assistive tools see radio buttons.
    stageGroup_ = makeExclusiveChoice(this, {});
    // Counts the chips inserted so far: with three stages they take places 0 to 2, in pipeline
    // order, and the extra chip moves to place 3.
    int at = 0;
    for (const PipelineStage& s : PipelineManager::shared().stages()) {
        auto* chip = new QPushButton(noMnemonic(s.name), extraStage_->parentWidget());
        // The name is kept as it is because the button's own text has been through noMnemonic;
        // comparing that text with the stored stage could miss.
        chip->setProperty("stageName", s.name);
        chip->setCheckable(true);
        chip->setAccessibleName(s.name);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setProperty("colorHex", s.colorHex);
        const QString name = s.name;
        // The name is captured by value, since the stage the loop refers to does not outlive it.
        connect(chip, &QPushButton::clicked, this, [this, name] { chooseStage(name); });
        chipRow_->insertWidget(at++, chip);
        stageChips_.append(chip);
        stageGroup_->addButton(chip);
    }
}

// The clicked chip is already checked when this runs, before anything has been stored. The refresh
// in the callback sets the choice by the record again, whatever the outcome.
void OpportunityDetailView::chooseStage(const QString& name)
{
    if (!opportunity_) return;
    // Refused, the chip springs back to the stage stored.
    WindowCommand::run(services_.context, this, tr("Move to %1").arg(name),
                       OpportunityDetailLogic::stageChange(opportunity_, name, QDateTime::currentDateTimeUtc()),
                       [this](const ChangeOutcome&) { refresh(); });
}

// Ends an open header edit the way Done does, so a value typed is stored and not discarded. If
// storing it is refused, the edit is still open afterwards.
void OpportunityDetailView::startFresh()
{
    if (editingHeader_) toggleHeaderEditing();
}

void OpportunityDetailView::toggleHeaderEditing()
{
    if (!editingHeader_) {
        // A value that cannot be read leaves the flag false, so no edit opens, and the refresh
        // that follows makes its own attempt to read the record.
        editingHeader_ = fillValueField();
        refresh();
        return;
    }
    // Two levels of "none": an empty outer optional means there is nothing to write, while an
    // empty inner one means that the value is to be removed.
    std::optional<std::optional<double>> write;
    // The text counts only if the field was filled from the opportunity shown now.
    if (opportunity_ && valueFilledFor_ == opportunity_)
        write = OpportunityValueText::valueOnDone(valueText_, filledValueText_);
    // Ends the edit without a command, so an edit that needs no write does not store anything.
    if (!write) {
        editingHeader_ = false;
        refresh();
        return;
    }
    // The value typed is stored by Done as a command of its own (title and
    // currency are stored as they are typed). Refused, the edit stays open
    // with the text typed, for Done to be pressed again.
    Opportunity* edited = opportunity_;
    // *write is tested for holding a number, not for the number itself: a typed 0 still gives "Set
    // Value to 0", and only the empty inner optional gives "Clear Value".
    const QString command = *write ? tr("Set Value to %1").arg(valueText_) : tr("Clear Value");
    WindowCommand::run(services_.context, this, command, OpportunityDetailLogic::valueChange(edited, *write),
                       [this, edited](const ChangeOutcome& outcome) {
                           // If another opportunity is shown by the time the outcome arrives, the
                           // edit may now belong to that one and is left open.
                           if (outcome.stored() && opportunity_ == edited) editingHeader_ = false;
                           refresh();
                       });
}

// Prepares the header edit and returns whether it may open; callers put the result straight into
// editingHeader_. The text filled in is kept twice: filledValueText_ stays as the reference while
// valueText_ follows the typing.
bool OpportunityDetailView::fillValueField()
{
    // No field is filled with a value that could not be read: the header
    // is not edited then.
    const StoreRead<std::optional<double>> value =
        watchedRead(services_.context, [&] { return opportunity_ ? opportunity_->value() : std::nullopt; });
    if (value.failed()) {
        // Cleared so that whatever is left in the field cannot be matched to an opportunity and
        // stored by Done.
        valueFilledFor_ = nullptr;
        return false;
    }
    filledValueText_ = OpportunityValueText::wholeNumberText(value.value());
    valueText_ = filledValueText_;
    valueFilledFor_ = opportunity_;
    valueEditorText_->load(valueText_);
    return true;
}

// Relies on editorsShowFor_ still naming the previously shown opportunity during the whole
// refresh. The value field is not fed through here, so a refresh does not replace an amount being
// typed.
void OpportunityDetailView::showStored(StoredText* editor, const QString& value)
{
    // Another opportunity's texts replace the editors' at once; the shown
    // one's follow the store without disturbing the person typing.
    if (opportunity_ != editorsShowFor_) editor->load(value);
    else editor->show(value);
}

void OpportunityDetailView::showUnread(Opportunity* o, const QString& error)
{
    // What was shown of this opportunity stays, marked as not current; what
    // was shown of another gives way to the line alone. Nothing can be
    // edited until the opportunity is read.
    unread_ = true;
    unreadLine_->setText(tr("Not current: %1 (%2). Trying again\u2026")
                             .arg(UnreadText::about(tr("The opportunity")), error));
    unreadLine_->setAccessibleName(unreadLine_->text());
    unreadLine_->show();
    // A stage chosen and refused springs back to the stage last read.
    QAbstractButton* shownChip = nullptr;
    // Uses shownStage_, the stage of the last read that worked, because the record itself cannot
    // be asked now. Without a matching chip the choice is set to none.
    for (QPushButton* chip : std::as_const(stageChips_))
        if (OpportunityDetailLogic::isCurrentStage(chip->property("stageName").toString(), shownStage_)) shownChip = chip;
    showChoice(stageGroup_, shownChip);
    // An open header edit stays open (what is typed in it is kept), but
    // nothing can be typed until the opportunity is read.
    for (QWidget* card : std::as_const(cards_)) {
        card->setEnabled(false);
        // shownFor_ changes only after a read that worked, so it tells whose content the cards
        // still carry. A deleted opportunity arrives here as null and does not match the one shown
        // before.
        if (o != shownFor_) card->hide();
    }
}

// Brings the whole view in line with the record and the edit flags. It is called on each keystroke
// that is stored, so widgets are reused and the editors are fed through showStored rather than
// overwritten.
void OpportunityDetailView::refresh()
{
    // A deleted opportunity is treated like none: the read below then yields an empty Shown, which
    // empties the badges and hides the contacts and company cards.
    Opportunity* o = opportunity_ && !opportunity_->isDeleted() ? opportunity_ : nullptr;
    const PipelineManager& pipeline = PipelineManager::shared();
    const StoreRead<OpportunityDetailLogic::Shown> read = watchedRead(services_.context, [o] {
        return o ? OpportunityDetailLogic::read(o) : OpportunityDetailLogic::Shown{};
    });
    if (read.failed()) {
        showUnread(o, read.error());
        return;
    }
    const OpportunityDetailLogic::Shown& shown = read.value();
    // All cards are shown again here, including the two that may have nothing to show; their
    // setVisible calls further down hide them again, so this has to come first.
    if (unread_) {
        unread_ = false;
        unreadLine_->hide();
        for (QWidget* card : std::as_const(cards_)) {
            card->setEnabled(true);
            card->show();
        }
    }
    const QString& stage = shown.stage;
    // Kept for showUnread, which needs a stage to mark when the next read fails.
    shownStage_ = stage;

    // Header.
    title_->setVisible(!editingHeader_);
    titleEditor_->setVisible(editingHeader_);
    if (o) {
        // The label is kept up to date while the editor covers for it, so pressing Done reveals
        // the current title at once.
        if (title_->text() != shown.title) title_->setText(shown.title);
        showStored(titleText_, shown.title);
        showStored(currencyText_, shown.currency);
    }
    setShownText(company_, shown.companyName);
    const QColor stageColor = OpportunityDetailLogic::stageColor(stage, pipeline).value_or(systemGray());
    if (stageBadge_->text() != stage) stageBadge_->setText(stage);
    stageDot_->setColor(stageColor);
    const QString stageCss = QStringLiteral("#stageBadge { background: %1; border-radius: 11px; }").arg(stageColor.name());
    // Setting a style sheet makes Qt work out the widget's style anew, so it is done only when the
    // colour has really changed.
    if (stageBadgeBox_->styleSheet() != stageCss) stageBadgeBox_->setStyleSheet(stageCss);
    stageBadgeBox_->setVisible(o != nullptr);
    const auto confidence = shown.confidence;
    setShownText(confidenceBadge_, confidence ? toRaw(*confidence) : QString());
    if (confidence) {
        const QColor c = OpportunityDetailLogic::confidenceColor(*confidence);
        styleCapsule(confidenceBadge_, Qt::white, c, c);
    }
    // Only an absent value leaves the badge without text; a stored 0 is formatted like other
    // amounts.
    setShownText(valueBadge_, shown.value ? currencyText(*shown.value, shown.currency) : QString());
    setShownText(timelineBadge_, shown.timeline ? OpportunityDetailLogic::timelineLabel(*shown.timeline) : QString());
    setShownText(ownerBadge_, shown.owner ? shortDisplayName(*shown.owner) : QString());
    // The box is hidden separately, as it would otherwise remain as an outline around the key
    // symbol.
    ownerBadgeBox_->setVisible(shown.owner.has_value());
    headerEdit_->setText(editingHeader_ ? tr("Done") : tr("Edit"));
    headerEdit_->setIcon(symbolIcon(editingHeader_ ? Symbol::checkmark : Symbol::pencil,
                                    BrandColor::textPrimary(), 13));
    headerEdit_->setAccessibleName(editingHeader_ ? tr("Done editing the opportunity") : tr("Edit the opportunity"));
    editPanel_->setVisible(editingHeader_);
    QAbstractButton* currentChip = nullptr;
    // Letter case is ignored, so the stored stage "demo" marks the chip "Demo". No match leaves
    // currentChip null, and the stage then appears in the extra chip below.
    for (QPushButton* chip : stageChips_)
        if (OpportunityDetailLogic::isCurrentStage(chip->property("stageName").toString(), stage)) currentChip = chip;
    showChoice(stageGroup_, currentChip);
    for (QPushButton* chip : stageChips_) {
        const bool current = chip == currentChip;
        const QColor c = colorFromHex(chip->property("colorHex").toString());
        chip->setFont(makeBrandFont(11, current ? BrandWeight::Semibold : BrandWeight::Medium));
        // The current chip is filled with its stage's colour under white text; the others use that
        // colour for the text over a faint fill of it.
        const QString css = current
            ? QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 11px;"
                             " padding: 5px 10px; }")
                  .arg(c.name())
            : QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 11px;"
                             " padding: 5px 10px; }")
                  .arg(c.name(), withOpacity(c, 0.12).name(QColor::HexArgb));
        if (chip->styleSheet() != css) chip->setStyleSheet(css);
    }
    setShownText(extraStage_, OpportunityDetailLogic::showsExtraStageChip(stage, pipeline) ? stage : QString());

    // Next Steps.
    const QString& next = shown.nextStep;
    setEditDone(nextEdit_, editingNextSteps_, !next.isEmpty());
    nextEditor_->setVisible(editingNextSteps_);
    showStored(nextStored_, next);
    // Text goes to the label only outside an edit, so label and editor do not show the same words
    // together.
    setShownText(nextText_, !editingNextSteps_ ? next : QString());
    // The Add control is for an empty section that is not being edited; with text present, the
    // Edit button takes its place.
    nextAdd_->setVisible(!editingNextSteps_ && next.isEmpty());

    // Contacts at the company and its facts.
    contactIDs_.clear();
    // Same order as the rows below, so a row's position is also the position of its contact's id.
    for (const auto& c : shown.contacts) contactIDs_.append(c.id);
    shownContacts_ = shown.contacts.size();
    contactsCard_->setVisible(!shown.contacts.isEmpty());
    if (o) contactsCard_->titleLabel()->setText(OpportunityDetailLogic::contactsAtTitle(shown.companyName));
    // Rows are added but not removed. After five contacts and then two, five rows exist: 0 and 1
    // are filled and 2 to 4 are hidden.
    while (contactRows_.size() < shown.contacts.size()) {
        auto* row = new DetailRowButton(Symbol::None, contactsCard_);
        row->addLine(BrandFont::bodyEmphasis(), BrandColor::textPrimary());
        row->addLine(BrandFont::caption(), BrandColor::textSecondary());
        // The row captures its position and not a contact, because a later refresh may fill the
        // same row with another person; the click looks up the id that is current then.
        const qsizetype index = contactRows_.size();
        connect(row, &QPushButton::clicked, this, [this, index] {
            if (index >= contactIDs_.size()) return;
            // Switching to Contacts afterwards keeps this selection, since setListMode clears only
            // a company or a draft.
            services_.selection->setSelectedContact(contactIDs_[index]);
            services_.selection->setListMode(ListMode::Contacts);
        });
        contactRows_.append(row);
        contactsCard_->contentLayout()->addWidget(row);
    }
    for (qsizetype i = 0; i < contactRows_.size(); ++i) {
        DetailRowButton* row = contactRows_[i];
        row->setVisible(i < shown.contacts.size());
        if (i >= shown.contacts.size()) continue;
        const auto& c = shown.contacts[i];
        row->setLine(0, c.name);
        row->setLine(1, c.title);
        // Both branches set the symbol, because a reused row may still carry the checkmark of the
        // contact it showed before.
        if (c.met)
            row->setTrailingSymbol(Symbol::checkmarkCircleFill, 12, BrandColor::accent());
        else
            row->setTrailingSymbol(Symbol::None, 12, Qt::transparent);
        row->setAccessibleName(c.name);
    }
    companyCard_->setVisible(shown.hasCompanyFacts);
    companyFacts_->setFacts(shown.companyFacts);
    setShownText(companySummary_, shown.companySummary);

    // Notes.
    const QString notesText = shown.notes.value_or(QString());
    setEditDone(notesEdit_, editingNotes_, !notesText.isEmpty());
    notesEditor_->setVisible(editingNotes_);
    showStored(notesStored_, notesText);
    // Set after the last showStored call. Any earlier, the remaining editors would take a newly
    // shown opportunity for the old one and not load its text.
    editorsShowFor_ = opportunity_;
    shownFor_ = opportunity_;
    setShownText(notesText_, !editingNotes_ ? notesText : QString());
    notesAdd_->setVisible(!editingNotes_ && notesText.isEmpty());

    details_->setFacts(shown.details);
}

} // namespace qm
