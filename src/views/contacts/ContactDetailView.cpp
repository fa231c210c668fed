/*
 * Builds the column of contact cards once and from then on only shows, hides and refills them. A
 * newly handed item, a finished edit, a change in the store, a retry of failed reads and a changed
 * photo folder all lead to refresh(), the one place that fills the sections. It reads what decides
 * the layout first and touches the cards only when that succeeded. contact_ is the contact asked
 * for, while shownOf_ is the one the cards really hold, and the two differ after a failed read.
 * The capture preview lives beside the column and is brought up to date, or closed, at the end of
 * a whole refresh.
 */
#include "views/contacts/ContactDetailView.h"

#include "views/contacts/CapturePreviewSheet.h"
#include "views/contacts/ContactCompanyBlock.h"
#include "views/contacts/ContactConflictBanner.h"
#include "views/contacts/ContactDocumentsSection.h"
#include "views/contacts/ContactDraftSection.h"
#include "views/contacts/ContactHeaderCard.h"
#include "views/contacts/ContactIdentitySection.h"
#include "views/contacts/ContactIntelligenceSection.h"
#include "views/contacts/ContactMeetingSection.h"
#include "views/contacts/ContactNotesPanel.h"
#include "views/contacts/ContactOpportunitiesSection.h"
#include "views/contacts/ContactPlanSection.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/contacts/ContactTeamSection.h"
#include "views/handles/SyncControl.h"
#include "views/companies/DetailReadState.h"
#include "views/kit/SectionCard.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

// Defined here, where DetailReadState is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
ContactDetailView::~ContactDetailView() = default;

ContactDetailView::ContactDetailView(ViewServices& services, QWidget* parent) : DetailView(services, parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setAccessibleName(tr("Contact details"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);
    readState_ = std::make_unique<DetailReadState>(tr("Contact could not be read"), tr("the contact's details"),
                                                   scroll_, outer);
    auto* column = new QWidget(scroll_);
    column->setObjectName(QStringLiteral("contactColumn"));
    column->setStyleSheet(QStringLiteral("#contactColumn { background: transparent; }"));
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(16, 24, 16, 16);
    v->setSpacing(16);

    // Adds a section to the column and records it under its key. With wrap the content gets an
    // untitled SectionCard around it; sections that are cards themselves, such as the documents
    // and the draft, pass false and go in as they are.
    auto card = [&](ContactSection section, QWidget* content, bool wrap = true) {
        QWidget* w = content;
        if (wrap) {
            auto* c = new SectionCard(std::nullopt, std::nullopt, content, column);
            w = c;
        }
        // The company block passes wrap = false because its frame is made here, with a title and a
        // symbol; wrapping as well would build two cards around one content.
        if (section == ContactSection::company) {
            auto* c = new SectionCard(tr("Company"), Symbol::building2, content, column);
            w = c;
        }
        v->addWidget(w);
        // The outermost widget is stored, not the content, so that hiding an entry takes its frame
        // away too.
        cards_.insert(section, w);
    };
    // The order of these calls is the order on screen, and also the order in which shownSections()
    // reports the cards.
    banner_ = new ContactConflictBanner(column);
    card(ContactSection::conflictBanner, banner_, false);
    header_ = new ContactHeaderCard(services_.sync, column);
    card(ContactSection::header, header_);
    company_ = new ContactCompanyBlock(column);
    card(ContactSection::company, company_, false);
    identity_ = new ContactIdentitySection(column);
    card(ContactSection::identity, identity_);
    meeting_ = new ContactMeetingSection(column);
    card(ContactSection::meetingContext, meeting_);
    team_ = new ContactTeamSection(services_.settings, column);
    card(ContactSection::teamCollaboration, team_);
    notes_ = new ContactNotesPanel(column);
    card(ContactSection::notes, notes_, false);
    documents_ = new ContactDocumentsSection(column);
    card(ContactSection::documents, documents_, false);
    plan_ = new ContactPlanSection(column);
    card(ContactSection::followUpPlan, plan_);
    draft_ = new ContactDraftSection(services_.context, services_.sync, column);
    card(ContactSection::followUpDraft, draft_, false);
    opportunities_ = new ContactOpportunitiesSection(column);
    card(ContactSection::linkedOpportunities, opportunities_, false);
    intelligence_ = new ContactIntelligenceSection(column);
    card(ContactSection::intelligence, intelligence_);
    // Takes up the spare height so that the cards keep to the top when few are shown. It is a
    // layout item without a widget, which shownSections() has to skip.
    v->addStretch(1);
    scroll_->setWidget(column);

    // A card that starts or ends editing shows the contact again, its reads
    // watched as every showing is.
    for (EditableContactSection* section : column->findChildren<EditableContactSection*>())
        connect(section->header(), &ContactSectionHeader::editingChanged, this, &ContactDetailView::refresh);
    // A chosen row opens the preview, while a changed photo folder goes through refresh(), so that
    // the reads it causes are watched like the others.
    connect(documents_, &ContactDocumentsSection::captureChosen, this, &ContactDetailView::openPreview);
    connect(documents_, &ContactDocumentsSection::filesChanged, this, &ContactDetailView::refresh);
    // The signal gives names of entities, not records, so a change to another contact's note also
    // refreshes this view. The set is built at the first signal and kept.
    connect(services_.context, &ModelContext::entitiesChanged, this, [this](const QSet<QString>& names) {
        static const QSet<QString> watched{ Contact::entity().name,       ContactNote::entity().name,
                                            CaptureMedia::entity().name,  FollowUpDraft::entity().name,
                                            Opportunity::entity().name,   Event::entity().name };
        if (names.intersects(watched)) refresh();
    });
    // Reads again only if something is still missing: the drafts failed last time, or the contact
    // is marked unread. The drafts need their own flag because their failure alone does not put
    // the view in the unread state.
    connect(services_.context, &ModelContext::retryReads, this, [this] {
        if (draftsUnread_ || readState_->unread()) refresh();
    });
    // No contact has been handed over yet; refresh() shows the cards that apply.
    for (QWidget* w : cards_) w->hide();
}

// Null before the first preview and again once the closed sheet has been deleted, since preview_
// is a QPointer.
CapturePreviewSheet* ContactDetailView::previewSheet() const { return preview_; }

// Keeps the contact even when its read fails, so that a later retry knows what to read. An item
// without a contact empties the view through the first check in refresh().
void ContactDetailView::showItem(const DetailItem& item)
{
    contact_ = item.contact;
    refresh();
}

// Ends editing in each section. A header that reports the change calls refresh() through the
// connection made in the constructor.
void ContactDetailView::startFresh()
{
    for (EditableContactSection* section : findChildren<EditableContactSection*>())
        section->header()->setEditing(false);
}

// Walks the layout because cards_ is a hash and has no order. isHidden() asks only whether the
// card itself was hidden, so the answer also holds while the window is not on screen.
QList<ContactSection> ContactDetailView::shownSections() const
{
    QList<ContactSection> out;
    auto* column = scroll_->widget();
    for (int i = 0; i < column->layout()->count(); ++i) {
        QWidget* w = column->layout()->itemAt(i)->widget();
        if (!w || w->isHidden()) continue;
        out.append(cards_.key(w));
    }
    return out;
}

void ContactDetailView::refresh()
{
    Contact* c = contact_;
    // Without a live contact the cards go away, and shownOf_ is cleared so that a later failure
    // cannot pass them off as current. This counts as read: there is nothing to retry.
    if (!c || c->isDeleted()) {
        for (QWidget* w : cards_) w->hide();
        shownOf_ = nullptr;
        readState_->showRead();
        return;
    }
    // The latest draft as last read for this contact while the drafts
    // cannot be read; read again on the context's next retry.
    const StoreRead<QList<FollowUpDraft*>> drafts = services_.data->allDrafts();
    draftsUnread_ = drafts.failed();
    // A whole read replaces the remembered draft. After a failed one, contact A keeps the draft
    // last found for A, but moving from A to B clears it, so that A's draft is never shown under
    // B.
    if (drafts.ok()) {
        latestDraft_ = ContactDetailRules::latestDraft(*c, drafts.value());
        latestDraftOf_ = c;
    } else if (latestDraftOf_ != c) {
        latestDraft_ = nullptr;
        latestDraftOf_ = nullptr;
    }
    FollowUpDraft* latest = latestDraft_;
    // What the sections show is read whole before any of them is touched:
    // a read that fails leaves them as they were (this contact's, marked as
    // not current) or, for another contact, says the contact could not be
    // read in their place.
    const ReadWatch decided(services_.context);
    const QList<Opportunity*> linked = ContactDetailRules::linkedOpportunities(*c);
    const QList<ContactSection> present = ContactDetailRules::sections(*c, !linked.isEmpty());
    // The values are thrown away; the loops are there to make each note and capture be read while
    // the first watch is running, before a section has been changed.
    for (const ContactNote* n : c->notes()) (void)n->createdAt();
    for (const CaptureMedia* m : c->captures()) (void)m->capturedAt();
    // The flag tells whether the cards still hold this contact. If A is shown and A fails, it is
    // true and the old content stays; if B was asked for and fails, it is false.
    if (decided.failed()) {
        readState_->showUnread(decided.error(), shownOf_ == c);
        return;
    }
    // A second watch covers the reads the sections make for themselves while they are being
    // filled.
    const ReadWatch shown(services_.context);
    for (auto it = cards_.cbegin(); it != cards_.cend(); ++it) it.value()->setVisible(present.contains(it.key()));

    // The banner, the notes and the documents are filled only when present; the other sections get
    // the contact even while their cards are hidden.
    if (present.contains(ContactSection::conflictBanner)) banner_->showCount(c->unresolvedConflicts());
    header_->showContact(c, latest != nullptr);
    company_->showContact(c);
    identity_->showContact(c);
    meeting_->showContact(c);
    team_->showContact(c);
    if (present.contains(ContactSection::notes)) notes_->showNotes(c->notes());
    if (present.contains(ContactSection::documents)) documents_->showContact(c);
    plan_->showContact(c);
    draft_->showContact(c, latest);
    opportunities_->showOpportunities(linked);
    intelligence_->showContact(c);
    if (shown.failed()) {
        // Some section met a read that failed: none of them is shown as data.
        shownOf_ = nullptr;
        // By now the cards may be filled in part, so the flag is false, and with shownOf_ cleared
        // the next failure cannot claim them as this contact's either.
        readState_->showUnread(shown.error(), false);
        return;
    }
    shownOf_ = c;
    readState_->showRead();
    // Reached only after a whole read. An open preview follows the store, and closes when the
    // contact no longer has a documents card to have opened it from.
    if (preview_) {
        if (!present.contains(ContactSection::documents)) preview_->close();
        else preview_->refresh();
    }
}

// Keeps at most one preview: an open one is closed before its pointer is replaced. A contact
// without an event gives no event id. open() returns at once, so the view goes on refreshing
// behind the sheet.
void ContactDetailView::openPreview(CaptureMedia* capture)
{
    if (preview_) preview_->close();
    std::optional<QUuid> eventID;
    if (contact_ && contact_->event()) eventID = contact_->event()->id();
    preview_ = new CapturePreviewSheet(capture, eventID, this);
    preview_->setAttribute(Qt::WA_DeleteOnClose);
    preview_->open();
}

} // namespace qm
