/*
 * Shows one draft for reading, editing and acting on, with widgets built once and refilled from
 * the store. showItem chooses the draft; refresh reads all that is shown into a DraftShown through
 * watchedRead, and touches the fields only when that read succeeded, then hands on to
 * refreshRegenerate and refreshActions. Typed text travels the other way through the StoredText
 * writers, while tone and status go through WindowCommand, whose completion calls refresh. draft_
 * is the draft chosen, loadedFor_ the one whose texts the editors hold, and unread_ marks a failed
 * read that waits for retryReads.
 */
#include "views/drafts/DraftDetailView.h"

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"
#include "services/EMLExporter.h"
#include "services/MailAddress.h"
#include "views/drafts/CopyFeedback.h"
#include "views/kit/DateText.h"
#include "views/kit/Divider.h"
#include "views/drafts/DraftDetailRules.h"
#include "views/drafts/ExportSheetRules.h"
#include "views/handles/SyncControl.h"
#include "views/kit/Accessibility.h"
#include "views/kit/BrandButton.h"
#include "views/kit/ColorHex.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/QtExportPanels.h"
#include "views/kit/SectionCard.h"
#include "views/kit/SpinningIcon.h"
#include "views/kit/StoredText.h"
#include "views/kit/SymbolTable.h"
#include "views/kit/SystemSymbol.h"
#include "views/kit/UnreadText.h"
#include "views/main/StoreRead.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowCommand.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace qm {

namespace {


// Styles map by name, and the return after the switch gives a value outside the enumerators the
// secondary look.
BrandButton::Style brandStyle(DraftActions::Style style)
{
    switch (style) {
    case DraftActions::Style::primary: return BrandButton::Style::Primary;
    case DraftActions::Style::secondary: return BrandButton::Style::Secondary;
    case DraftActions::Style::destructive: return BrandButton::Style::Destructive;
    }
    return BrandButton::Style::Secondary;
}

// Both variants share radius and padding, so choosing a tone changes colours and weight but not
// the chip's outline or spacing.
QString chipStyle(bool selected)
{
    return selected ? QStringLiteral("QPushButton { background: rgba(45,95,63,38); color: #2D5F3F; font-weight: 600;"
                                     " border: none; border-radius: 11px; padding: 6px 12px; }")
                    : QStringLiteral("QPushButton { background: rgba(212,197,185,77); color: #4B5563;"
                                     " border: none; border-radius: 11px; padding: 6px 12px; }");
}

// Everything the detail shows of a draft, read at once so that a read that
// failed on the way is seen before anything is shown.
struct DraftShown {
    bool hasContact = false;
    QString name;
    QString company;
    std::optional<QString> email;
    FollowUpDraft::Status status = FollowUpDraft::Status::draft;
    std::optional<DraftDetailRules::Owner> owner;
    QDateTime generatedAt;
    // The rows and the excerpt below are filled only when this is set; otherwise they stay empty,
    // which also clears the lines of the draft shown before.
    bool hasContext = false;
    QList<DraftDetailRules::ContextRow> rows;
    std::optional<QString> excerpt;
    QString subject;
    QString body;
    FollowUpDraft::Tone tone = FollowUpDraft::Tone::neutral;
    std::optional<QDateTime> editedAt;
    QString language;
    std::optional<QString> provider;
};

// Runs inside watchedRead and touches no widget, so a failure halfway leaves the view as it was.
// The draft must not be null.
DraftShown readDraftShown(const FollowUpDraft* draft)
{
    DraftShown s;
    // A draft may have no contact. Name, company and address then keep their empty defaults, and
    // the rules called below accept the null pointer.
    const Contact* contact = draft->contact();
    s.hasContact = contact != nullptr;
    if (contact) {
        s.name = contact->fullName();
        s.company = contact->displayCompany();
        s.email = contact->email();
    }
    s.status = draft->statusValue();
    s.owner = DraftDetailRules::owner(contact);
    s.generatedAt = draft->generatedAt();
    s.hasContext = DraftDetailRules::hasGenerationContext(contact);
    if (s.hasContext) {
        s.rows = DraftDetailRules::contextRows(contact);
        s.excerpt = DraftDetailRules::contextExcerpt(contact);
    }
    s.subject = draft->subject();
    s.body = draft->body();
    s.tone = draft->toneValue();
    s.editedAt = draft->editedAt();
    s.language = draft->language();
    s.provider = draft->aiProvider();
    return s;
}

} // namespace

DraftDetailView::DraftDetailView(ViewServices& services, QWidget* parent) : DetailView(services, parent)
{
    // Mail links are opened through this function object, and its result tells openInMail whether
    // the desktop accepted the link.
    openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The line sits above the scroll area and outside content_, so it can still be read while
    // content_ is disabled or hidden after a failed read.
    unreadLine_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::danger(), this);
    unreadLine_->setWordWrap(true);
    unreadLine_->setContentsMargins(20, 12, 20, 0);
    unreadLine_->setObjectName(QStringLiteral("readFailure"));
    unreadLine_->hide();
    outer->addWidget(unreadLine_);
    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(tr("Draft"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    content_ = new QWidget(scroll);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // The order of these calls is the order of the cards from top to bottom. Each fills members
    // that refresh uses without testing them, so all must have run before a draft is shown.
    buildHeader(column);
    buildGeneratedFrom(column);
    buildEditor(column);
    buildTone(column);
    buildActions(column);
    buildDetails(column);
    column->addStretch(1);
    // content_ gets its layout and cards before it is handed over, and the scroll area owns it
    // from here on.
    scroll->setWidget(content_);
    outer->addWidget(scroll);

    // refreshActions asks this object whether the text was just copied, so it must exist before
    // the first draft is shown. Each change of its state rebuilds the buttons with the matching
    // title.
    copyState_ = new CopyFeedback(this);
    connect(copyState_, &CopyFeedback::copiedChanged, this, [this] { refreshActions(); });

    // These five entities are the ones readDraftShown draws on. The test is by entity name, not by
    // object, so an edit of an unrelated contact refreshes too; refresh therefore has to be
    // harmless when nothing shown has changed.
    connect(services_.context, &ModelContext::entitiesChanged, this, [this](const QSet<QString>& names) {
        if (names.contains(FollowUpDraft::entity().name) || names.contains(Contact::entity().name)
            || names.contains(ContactNote::entity().name) || names.contains(Opportunity::entity().name)
            || names.contains(Event::entity().name))
            refresh();
    });
    // Only a view whose last refresh failed reads again here; one that is current ignores the
    // signal.
    connect(services_.context, &ModelContext::retryReads, this, [this] {
        if (unread_) refresh();
    });
    // The sync service may be absent. Nothing then counts as generating, and a click on Regenerate
    // returns without doing anything.
    if (services_.sync) {
        connect(services_.sync, &SyncControl::generatingDraftForContactIDChanged, this,
                &DraftDetailView::refreshRegenerate);
        connect(services_.sync, &SyncControl::batchGenerationStateChanged, this, &DraftDetailView::refreshRegenerate);
    }
}

// Labels are created empty and filled by refresh. Company, dot and address share one widget, and
// the owner's symbol and text another, so that each group can be hidden as a whole.
void DraftDetailView::buildHeader(QVBoxLayout* column)
{
    auto* card = new SectionCard(std::nullopt, std::nullopt, nullptr, content_);
    auto* row = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    name_ = plainLabel(QString(), BrandFont::headline(), BrandColor::textPrimary(), card);
    left->addWidget(name_);
    companyRow_ = new QWidget(card);
    auto* companyLayout = new QHBoxLayout(companyRow_);
    companyLayout->setContentsMargins(0, 0, 0, 0);
    companyLayout->setSpacing(4);
    company_ = plainLabel(QString(), BrandFont::bodyCompact(), BrandColor::textSecondary(), companyRow_);
    // The dot is a label of its own because it has to vanish together with the address, leaving
    // the company alone.
    emailDot_ = plainLabel(QStringLiteral("\u00B7"), BrandFont::footnote(), BrandColor::textTertiary(), companyRow_);
    email_ = plainLabel(QString(), BrandFont::footnote(), BrandColor::textTertiary(), companyRow_);
    email_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    companyLayout->addWidget(company_);
    companyLayout->addWidget(emailDot_);
    companyLayout->addWidget(email_);
    companyLayout->addStretch(1);
    left->addWidget(companyRow_);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    badge_ = new CapsuleBadge(makeBrandFont(10, BrandWeight::Semibold), 8, 3, card);
    badges->addWidget(badge_);
    owner_ = new QWidget(card);
    auto* ownerLayout = new QHBoxLayout(owner_);
    ownerLayout->setContentsMargins(0, 0, 0, 0);
    ownerLayout->setSpacing(3);
    ownerSymbol_ = new SystemSymbol(Symbol::personBadgeKey, 11, BrandColor::textTertiary(), owner_);
    ownerText_ = plainLabel(QString(), makeBrandFont(11), BrandColor::textTertiary(), owner_);
    ownerLayout->addWidget(ownerSymbol_);
    ownerLayout->addWidget(ownerText_);
    badges->addWidget(owner_);
    badges->addStretch(1);
    left->addLayout(badges);
    row->addLayout(left, 1);
    generatedAt_ = plainLabel(QString(), BrandFont::footnote(), BrandColor::textTertiary(), card);
    row->addWidget(generatedAt_, 0, Qt::AlignTop);
    card->contentLayout()->addLayout(row);
    column->addWidget(card);
}

void DraftDetailView::buildGeneratedFrom(QVBoxLayout* column)
{
    generatedFrom_ = new SectionCard(tr("Generated from"), Symbol::vovavivs, nullptr, content_);
    // The rows get a box of their own, so refresh can empty contextRows_ completely without
    // removing the divider and the excerpt beneath it.
    auto* box = new QWidget(generatedFrom_);
    contextRows_ = new QVBoxLayout(box);
    contextRows_->setContentsMargins(0, 0, 0, 0);
    contextRows_->setSpacing(8);
    generatedFrom_->contentLayout()->addWidget(box);
    excerptDivider_ = horizontalDivider(generatedFrom_);
    generatedFrom_->contentLayout()->addWidget(excerptDivider_);
    QFont italic = BrandFont::caption();
    italic.setItalic(true);
    excerpt_ = plainLabel(QString(), italic, BrandColor::textSecondary(), generatedFrom_);
    excerpt_->setWordWrap(true);
    generatedFrom_->contentLayout()->addWidget(excerpt_);
    column->addWidget(generatedFrom_);
}

void DraftDetailView::buildEditor(QVBoxLayout* column)
{
    auto* card = new SectionCard(std::nullopt, std::nullopt, nullptr, content_);
    card->contentLayout()->setSpacing(8);
    subject_ = new QLineEdit(card);
    subject_->setFrame(false);
    subject_->setPlaceholderText(tr("Subject"));
    subject_->setAccessibleName(tr("Subject"));
    subject_->setFont(makeBrandFont(14, BrandWeight::Semibold));
    card->contentLayout()->addWidget(subject_);
    card->contentLayout()->addWidget(horizontalDivider(card));

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(4, 0, 4, 0);
    toolbar->setSpacing(2);
    struct Tool {
        RichTextFormat format;
        Symbol symbol;
        const char* tip;
    } tools[] = {
        { RichTextFormat::bold, Symbol::bold, "Bold" },
        { RichTextFormat::italic, Symbol::italic, "Italic" },
        { RichTextFormat::underline, Symbol::underline, "Underline" },
        { RichTextFormat::bulletList, Symbol::listBullet, "Bullet List" },
    };
    for (const Tool& t : tools) {
        // A thin vertical line goes before the list button, setting it apart from the three
        // character formats.
        if (t.format == RichTextFormat::bulletList) {
            auto* sep = new QFrame(card);
            sep->setFrameShape(QFrame::VLine);
            sep->setFixedHeight(14);
            toolbar->addSpacing(4);
            toolbar->addWidget(sep);
            toolbar->addSpacing(4);
        }
        auto* b = new QToolButton(card);
        b->setAutoRaise(true);
        b->setFixedSize(24, 24);
        b->setIcon(symbolIcon(t.symbol, BrandColor::textSecondary(), 12));
        b->setToolTip(QString::fromLatin1(t.tip));
        b->setAccessibleName(QString::fromLatin1(t.tip));
        b->setFocusPolicy(Qt::NoFocus); // the body keeps its selection
        // The slot outlives the tools table, which is local to this method, so it captures a copy
        // of the format.
        const RichTextFormat format = t.format;
        connect(b, &QToolButton::clicked, this, [this, format] { applyFormat(format); });
        formatButtons_.insert(int(format), b);
        toolbar->addWidget(b);
    }
    toolbar->addStretch(1);
    card->contentLayout()->addLayout(toolbar);
    card->contentLayout()->addWidget(horizontalDivider(card));

    body_ = new QTextEdit(card);
    // Pasted text loses its formatting on the way in, which fits a body that is read and stored as
    // plain text.
    body_->setAcceptRichText(false);
    body_->setFrameShape(QFrame::NoFrame);
    body_->setMinimumHeight(200);
    body_->setFont(makeBrandFont(13));
    body_->setAccessibleName(tr("Body"));
    body_->document()->setDocumentMargin(8);
    card->contentLayout()->addWidget(body_);
    column->addWidget(card);

    // The writer compares with the stored subject first: without that, a write that changes
    // nothing would stamp the edit time and show the draft as edited. It also does nothing while
    // no draft is chosen. The body's writer below follows the same rule.
    subjectText_ = new StoredText(subject_, [this](const QString& text) {
        if (!draft_ || text == draft_->subject()) return;
        draft_->setSubject(text);
        markEdited();
    });
    bodyText_ = new StoredText(body_, [this](const QString& text) {
        if (!draft_ || text == draft_->body()) return;
        draft_->setBody(text);
        markEdited();
    });
}

void DraftDetailView::buildTone(QVBoxLayout* column)
{
    auto* card = new SectionCard(tr("Tone"), std::nullopt, nullptr, content_);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (FollowUpDraft::Tone tone : allCases<FollowUpDraft::Tone>()) {
        auto* chip = new QPushButton(displayName(tone), card);
        chip->setCheckable(true);
        chip->setAccessibleName(displayName(tone));
        chip->setFont(makeBrandFont(11));
        // The lambda copies the tone and looks up draft_ at the moment of the click, since the
        // chips are built once and serve whichever draft is shown.
        connect(chip, &QPushButton::clicked, this, [this, tone] {
            if (!draft_) return;
            // Refused, the chip springs back to the tone stored.
            WindowCommand::run(services_.context, this, tr("Tone: %1").arg(displayName(tone)),
                               DraftActions::toneChange(draft_, tone, QDateTime::currentDateTimeUtc()),
                               [this](const ChangeOutcome&) { refresh(); });
        });
        toneChips_.insert(int(tone), chip);
        row->addWidget(chip);
    }
    // One tone is chosen at a time: assistive tools see radio buttons.
    QList<QAbstractButton*> chips;
    // The chips are collected in a second pass in the order of allCases, once toneChips_ holds
    // them all, because the group is made from the complete list.
    for (FollowUpDraft::Tone tone : allCases<FollowUpDraft::Tone>()) chips.append(toneChips_.value(int(tone)));
    toneGroup_ = makeExclusiveChoice(card, chips);
    row->addStretch(1);
    regenerate_ = new QPushButton(tr("Regenerate"), card);
    regenerate_->setFlat(true);
    regenerate_->setFont(makeBrandFont(11, BrandWeight::Medium));
    regenerate_->setIconSize(QSize(11, 11));
    regenerate_->setStyleSheet(QStringLiteral("QPushButton { color: #2D5F3F; border: none; }"));
    regenerateSpinner_ = new SpinningIcon(regenerate_, BrandColor::accent(), 11);
    regenerate_->setToolTip(tr("Regenerate draft with selected tone"));
    regenerate_->setAccessibleName(tr("Regenerate"));
    connect(regenerate_, &QPushButton::clicked, this, [this] {
        if (!draft_ || !services_.sync) return;
        // What is typed is stored first; the draft's contact and tone are
        // read within the command, so a read that failed asks for nothing.
        auto asked = std::make_shared<std::optional<DraftActions::Regeneration>>();
        // The id is taken at the click, so the completion asks for the draft that was clicked even
        // if draft_ has moved on by then.
        const QUuid draftID = draft_->id();
        // The command fills the value through a raw pointer. The completion captures the shared
        // pointer as well, which keeps the value alive for as long as the completion exists.
        WindowCommand::run(services_.context, this, tr("Regenerate"), DraftActions::regenerationRead(draft_, asked.get()),
                           [this, asked, draftID](const ChangeOutcome& outcome) {
                               // Three things stop the request: a command that did not go through,
                               // a draft without a contact in an event, which leaves the value
                               // empty, and a missing sync service.
                               if (!outcome.stored() || !*asked || !services_.sync) return;
                               services_.sync->generateFollowUp((*asked)->contactID, (*asked)->tone, draftID);
                           });
    });
    row->addWidget(regenerate_);
    card->contentLayout()->addLayout(row);
    column->addWidget(card);
}

void DraftDetailView::buildActions(QVBoxLayout* column)
{
    auto* card = new SectionCard(tr("Actions"), std::nullopt, nullptr, content_);
    // The row stays empty until refreshActions fills it, since the buttons depend on the draft's
    // status and its contact's address.
    actionRow_ = new QHBoxLayout;
    actionRow_->setSpacing(10);
    card->contentLayout()->addLayout(actionRow_);
    actionMessage_ = plainLabel(QString(), BrandFont::footnote(), BrandColor::danger(), card);
    actionMessage_->setWordWrap(true);
    actionMessage_->hide();
    card->contentLayout()->addWidget(actionMessage_);
    column->addWidget(card);
}

void DraftDetailView::buildDetails(QVBoxLayout* column)
{
    auto* card = new SectionCard(tr("Details"), std::nullopt, nullptr, content_);
    card->contentLayout()->setSpacing(4);
    // Builds one line of label and value. The value label comes back through the pointer and the
    // whole row as the result, so a caller can hide the row when the value is absent, as is done
    // for the edit time and the provider.
    auto addRow = [&](const QString& label, QLabel** value) {
        auto* row = new QWidget(card);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        QLabel* l = plainLabel(label, BrandFont::footnote(), BrandColor::textSecondary(), row);
        // The fixed width lines the values up in a column, whatever the length of their labels.
        l->setFixedWidth(100);
        h->addWidget(l);
        *value = plainLabel(QString(), BrandFont::footnote(), BrandColor::textPrimary(), row);
        h->addWidget(*value, 1);
        card->contentLayout()->addWidget(row);
        return row;
    };
    // These labels are shown as they stand.
    addRow(QStringLiteral("Generated"), &detailGenerated_);
    detailEditedRow_ = addRow(QStringLiteral("Last edited"), &detailEdited_);
    addRow(QStringLiteral("Language"), &detailLanguage_);
    detailProviderRow_ = addRow(QStringLiteral("AI Provider"), &detailProvider_);
    column->addWidget(card);
}

void DraftDetailView::showItem(const DetailItem& item)
{
    // Choosing the same draft again only refreshes it, so a message from its last action stays.
    // Another draft clears the message, which would otherwise seem to belong to the new one.
    if (item.draft == draft_) {
        refresh();
        return;
    }
    // draft_ changes before refresh runs, because refresh compares it with loadedFor_ to decide
    // whether the editors must be loaded anew. A null draft is allowed and leaves the content
    // disabled.
    draft_ = item.draft;
    actionMessage_->clear();
    actionMessage_->hide();
    refresh();
}

void DraftDetailView::refresh()
{
    if (!draft_) {
        content_->setEnabled(false);
        return;
    }
    // Everything is read in one go before any widget changes, so the header, card and editors come
    // from the same successful read.
    const StoreRead<DraftShown> read = watchedRead(services_.context, [this] { return readDraftShown(draft_); });
    if (read.failed()) {
        // What was shown of this draft stays, marked as not current; another
        // draft's gives way to the line alone. Nothing can be edited until
        // the draft is read.
        unread_ = true;
        unreadLine_->setText(tr("Not current: %1 (%2). Trying again\u2026")
                                 .arg(UnreadText::about(tr("The draft")), read.error()));
        unreadLine_->setAccessibleName(unreadLine_->text());
        unreadLine_->show();
        content_->setEnabled(false);
        content_->setVisible(loadedFor_ == draft_);
        // A tone chosen and refused springs back to the tone last read.
        showChoice(toneGroup_, toneChips_.value(int(shownTone_)));
        return;
    }
    if (unread_) {
        unread_ = false;
        unreadLine_->hide();
        content_->show();
    }
    const DraftShown& shown = read.value();
    // A deleted draft stays on view but takes no input. For any other draft this also lifts the
    // disabling left by a failed read or by having had no draft.
    content_->setEnabled(!draft_->isDeleted());

    name_->setVisible(shown.hasContact);
    companyRow_->setVisible(shown.hasContact);
    if (shown.hasContact) {
        name_->setText(shown.name);
        company_->setText(shown.company);
        // An address that is set but empty counts as none, so no dot is left hanging after the
        // company.
        const bool hasEmail = shown.email && !shown.email->isEmpty();
        emailDot_->setVisible(hasEmail);
        email_->setVisible(hasEmail);
        email_->setText(hasEmail ? *shown.email : QString());
    }
    const FollowUpDraft::Status status = shown.status;
    badge_->setText(displayName(status));
    badge_->setColors(Qt::white, colorFromHex(DraftDetailRules::statusColorHex(status)));
    badge_->setAccessibleName(displayName(status));
    const auto& owner = shown.owner;
    owner_->setVisible(owner.has_value());
    if (owner) {
        const QColor colour = owner->assigned ? BrandColor::highlight() : BrandColor::textTertiary();
        ownerSymbol_->setSymbol(owner->symbol);
        ownerSymbol_->setColor(colour);
        ownerText_->setText(owner->text);
        ownerText_->setFont(makeBrandFont(11, owner->assigned ? BrandWeight::Medium : BrandWeight::Regular));
        setLabelColor(ownerText_, colour);
    }
    generatedAt_->setText(abbreviatedDateTimeText(shown.generatedAt));

    // What the draft was written from.
    generatedFrom_->setVisible(shown.hasContext);
    // Symbol and text of each row are joined into one list that is compared with the last one
    // built. If the rating goes from 4 to 5, "4-star meeting" becomes "5-star meeting" and the
    // rows are rebuilt; after an edit of the subject the lists are equal and the widgets stay.
    QStringList texts;
    for (const auto& r : shown.rows) texts.append(symbolName(r.symbol) + QLatin1Char('|') + r.text);
    if (texts != contextTexts_) {
        contextTexts_ = texts;
        // takeAt hands the item over to the caller, and deleting an item does not delete its
        // widget, so both are deleted, the widget first because it is reached through the item.
        // Immediate deletion suits these rows: they hold no button whose click could be running.
        while (QLayoutItem* item = contextRows_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& r : shown.rows) {
            // The line is created without a parent and gets one when it is added to contextRows_
            // below.
            auto* line = new QWidget;
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            auto* symbol = new SystemSymbol(r.symbol, 11, BrandColor::accent(), line);
            symbol->setFixedWidth(14);
            h->addWidget(symbol);
            h->addWidget(plainLabel(r.text, BrandFont::bodyRegular(), BrandColor::textPrimary(), line), 1);
            contextRows_->addWidget(line);
        }
    }
    // Divider and excerpt depend on the same value, so the divider is not left over when the
    // newest note has no text.
    excerptDivider_->setVisible(shown.excerpt.has_value());
    excerpt_->setVisible(shown.excerpt.has_value());
    excerpt_->setText(shown.excerpt.value_or(QString()));

    // Another draft's texts replace the editors' at once; the shown one's
    // follow the store without disturbing the person typing.
    if (loadedFor_ != draft_) {
        subjectText_->load(shown.subject);
        bodyText_->load(shown.body);
        // Set only after a read that succeeded. A draft whose first read fails is therefore still
        // loaded, not merely shown, when a later one works.
        loadedFor_ = draft_;
    } else {
        subjectText_->show(shown.subject);
        bodyText_->show(shown.body);
    }

    // Kept for the failure branch above, which has no fresh tone to put the chips back to.
    shownTone_ = shown.tone;
    // A click checks the chip by itself, before the store has agreed, so the checked chip is set
    // from the tone read on each refresh.
    showChoice(toneGroup_, toneChips_.value(int(shown.tone)));
    for (FollowUpDraft::Tone t : allCases<FollowUpDraft::Tone>())
        toneChips_.value(int(t))->setStyleSheet(chipStyle(t == shown.tone));
    refreshRegenerate();
    refreshActions();

    detailGenerated_->setText(abbreviatedDateTimeText(shown.generatedAt));
    detailEditedRow_->setVisible(shown.editedAt.has_value());
    detailEdited_->setText(shown.editedAt ? abbreviatedDateTimeText(*shown.editedAt) : QString());
    detailLanguage_->setText(shown.language);
    detailProviderRow_->setVisible(shown.provider && !shown.provider->isEmpty());
    detailProvider_->setText(shown.provider.value_or(QString()));
}

bool DraftDetailView::regenerateShowsProgress() const { return regenerateSpinner_->isSpinning(); }

// Called by refresh and directly by the two sync signals, so it works out everything from the
// current state and relies on regenerating_ alone for what went before.
void DraftDetailView::refreshRegenerate()
{
    if (!draft_) return;
    const auto generating = services_.sync ? services_.sync->generatingDraftForContactID() : std::nullopt;
    const bool batch = services_.sync && services_.sync->batchGenerationState().generating;
    const auto state = DraftDetailRules::regenerateState(draft_, generating, batch);
    const bool busy = state == DraftDetailRules::Regenerate::busy;
    regenerate_->setText(busy ? tr("Regenerating\u2026") : tr("Regenerate"));
    regenerate_->setAccessibleName(regenerate_->text());
    // Busy and disabled both block the click; they differ in the text, the ring and the read-only
    // editors.
    regenerate_->setEnabled(state == DraftDetailRules::Regenerate::idle);
    // Busy: a turning ring before the text; idle: the arrow, in the button's
    // colour even while another draft is being written.
    if (busy) {
        regenerateSpinner_->start();
    } else {
        regenerateSpinner_->stop();
        regenerate_->setIcon(symbolIconKeptWhenDisabled(Symbol::arrowClockwise, BrandColor::accent(), 11));
    }

    // While the draft is being written again nobody types into it, so the
    // new text cannot be overwritten by the old; when it ends, the editors
    // show what was stored, from the start.
    subject_->setReadOnly(busy);
    body_->setReadOnly(busy);
    // regenerating_ still holds the state of the previous call, so this branch runs once, when
    // busy ends. Moving from a draft being written to another contact's also passes here, and
    // loads the new draft's texts a second time.
    if (regenerating_ && !busy) {
        const StoreRead<QStringList> texts =
            watchedRead(services_.context, [this] { return QStringList{ draft_->subject(), draft_->body() }; });
        if (texts.ok()) {
            subjectText_->load(texts.value()[0]);
            bodyText_->load(texts.value()[1]);
        } else {
            // With no owner recorded for the editors' texts, the next successful refresh takes the
            // loading branch instead of the one that spares the person typing.
            loadedFor_ = nullptr; // loaded once they read
        }
    }
    // Assigned last, because the test above needs the old value to notice that the writing has
    // ended.
    regenerating_ = busy;
}

void DraftDetailView::refreshActions(bool force)
{
    if (!draft_) return;
    // Unread, the buttons shown stay (the draft can be acted on once read).
    const StoreRead<QList<DraftAction>> read = watchedRead(services_.context, [this] {
        const Contact* contact = draft_->contact();
        return DraftActions::actionsFor(draft_->statusValue(), contact ? contact->email() : std::nullopt);
    });
    if (read.failed()) return;
    const QList<DraftAction>& actions = read.value();
    const bool copied = copyState_->copied();
    // The buttons are rebuilt only if the list of actions or the copied state differs from what is
    // shown. Most refreshes thus leave them, and their keyboard focus, alone; force skips the
    // comparison.
    if (!force && actions == shownActions_ && copied == shownCopied_) return;
    // Buttons go later: the one pressed may be running this.
    for (QAbstractButton* b : std::as_const(actionButtons_)) {
        b->hide();
        b->deleteLater();
    }
    // The list is emptied along with the layout, so that no pointer to a button awaiting deletion
    // stays behind. Deleting the layout items does not touch the buttons themselves.
    actionButtons_.clear();
    while (QLayoutItem* item = actionRow_->takeAt(0)) delete item;
    bool primary = false;
    for (DraftAction action : actions) {
        auto* b = new BrandButton(DraftActions::title(action, copied), DraftActions::symbol(action),
                                  brandStyle(DraftActions::style(action)), [this, action] { runAction(action); },
                                  content_);
        b->setAccessibleName(DraftActions::title(action, copied));
        // A primary button takes the width the others leave.
        const bool widens = b->style() == BrandButton::Style::Primary;
        primary = primary || widens;
        actionRow_->addWidget(b, widens ? 1 : 0);
        // Buttons are appended in the order of the actions, so index i here matches index i of
        // shownActions_. actionButton depends on that.
        actionButtons_.append(b);
    }
    // With no primary button to fill the row, a stretch takes the spare width and keeps the others
    // to the left at their own size.
    if (!primary) actionRow_->addStretch(1);
    shownActions_ = actions;
    shownCopied_ = copied;
}

QAbstractButton* DraftDetailView::actionButton(DraftAction action) const
{
    const qsizetype i = shownActions_.indexOf(action);
    // An action that is not on offer gives null, so callers have to test the result.
    return i < 0 ? nullptr : actionButtons_.value(i);
}

// isHidden looks at the label's own flag and not at its parents, so the answer also holds while
// the window is not on screen. The two methods below rely on the same.
QString DraftDetailView::actionMessage() const { return actionMessage_->isHidden() ? QString() : actionMessage_->text(); }

bool DraftDetailView::generatedFromShown() const { return !generatedFrom_->isHidden(); }

QString DraftDetailView::lastEditedText() const
{
    return detailEditedRow_->isHidden() ? QString() : detailEdited_->text();
}

// Stamps the edit time straight on the draft and is called after the changed text has been set.
// Status and tone do not come through here: their commands stamp the time themselves.
void DraftDetailView::markEdited()
{
    if (draft_) draft_->setEditedAt(QDateTime::currentDateTimeUtc());
}

void DraftDetailView::applyFormat(RichTextFormat format)
{
    // The format buttons are not made read-only with the body, so the check for a rewrite in
    // progress has to be made here.
    if (!draft_ || draft_->isDeleted() || body_->isReadOnly()) return;
    const QTextCursor cursor = body_->textCursor();
    // When nothing could be applied, the draft is neither written nor stamped as edited.
    if (!applyRichTextFormat(body_->document(), cursor.selectionStart(), cursor.selectionEnd(), format)) return;
    // The body is stored here directly. Should the writer of bodyText_ run afterwards with the
    // same text, it finds it already stored and returns without a second stamp.
    draft_->setBody(body_->toPlainText());
    markEdited();
    refresh();
}

void DraftDetailView::setStatus(FollowUpDraft::Status status)
{
    // Refused, the badge and the buttons show the status stored.
    WindowCommand::run(services_.context, this, displayName(status),
                       DraftActions::statusChange(draft_, status, QDateTime::currentDateTimeUtc()),
                       [this](const ChangeOutcome&) { refresh(); });
}

bool DraftDetailView::openInMail(const QString& email)
{
    // The draft must not be null; runAction has checked that and has read the texts once before it
    // calls this.
    const auto link = DraftActions::mailLink(email, draft_->subject(), draft_->body());
    if (!link) return true; // no link could be made: nothing to open
    // The note on the missing recipient is for a person who now has the message open in a mail
    // client. If opening failed, the message below takes its place.
    if (openUrl_(*link)) {
        if (!isSingleMailAddress(email)) showActionMessage(tr(DraftActions::noRecipientMessage));
        return true;
    }
    showActionMessage(tr(DraftActions::noMailApplicationMessage));
    return false;
}

// An empty message hides the label instead of leaving a blank line in the card; runAction uses
// this to clear the last result.
void DraftDetailView::showActionMessage(const QString& message)
{
    actionMessage_->setText(message);
    actionMessage_->setVisible(!message.isEmpty());
}

void DraftDetailView::runAction(DraftAction action)
{
    // A button can still be pressed after its draft was deleted, so this is tested at each press.
    if (!draft_ || draft_->isDeleted()) return;
    // Cleared before anything else, so that a message seen afterwards belongs to this action and
    // not to an earlier one.
    showActionMessage(QString());
    // What the action hands on (the address, subject and body) must have
    // been read: nothing is opened, copied or saved from a read that failed.
    const StoreRead<QStringList> read = watchedRead(services_.context, [this] {
        const Contact* contact = draft_->contact();
        return QStringList{ contact ? contact->email().value_or(QString()) : QString(), draft_->subject(),
                            draft_->body() };
    });
    if (read.failed()) {
        showActionMessage(tr("Nothing was done: %1 (%2).").arg(UnreadText::about(tr("The draft")), read.error()));
        return;
    }
    // The list holds the address, the subject and the body in that order; a missing contact or
    // address arrives as an empty string.
    const QString email = read.value()[0];
    switch (action) {
    case DraftAction::approveAndOpenInMail:
        // The draft is approved only once a mail application took it.
        if (openInMail(email)) setStatus(FollowUpDraft::Status::approved);
        break;
    case DraftAction::openInMail: openInMail(email); break;
    case DraftAction::approve:
    case DraftAction::markSent:
    // The result is dereferenced untested, so statusAfter has to name a status for each of these
    // three actions. An action added here needs one too.
    case DraftAction::dismiss: setStatus(*DraftActions::statusAfter(action)); break;
    // Copies the subject and body read above, so the clipboard gets exactly the texts whose read
    // was checked.
    case DraftAction::copy: copyState_->copy(DraftActions::clipboardText(read.value()[1], read.value()[2])); break;
    case DraftAction::saveEML: {
        // The panels belong to this case alone and are destroyed when its block ends, after the
        // export has returned.
        std::unique_ptr<ExportPanels> panels = makeExportPanels(this);
        const auto outcome = EMLExporter::exportDraft(draft_, *panels);
        // Failure is tested first, as it outweighs the note on the recipient. An outcome that is
        // neither leaves the message cleared.
        if (outcome.status == EMLExporter::SingleOutcome::Status::failed)
            showActionMessage(ExportSheetRules::failureText(outcome.error));
        else if (outcome.withoutRecipient)
            showActionMessage(tr(DraftActions::savedWithoutRecipientMessage));
        break;
    }
    }
}

} // namespace qm
