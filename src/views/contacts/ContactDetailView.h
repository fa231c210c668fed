// The detail of one contact: a scrolling column of cards in a fixed order,
// each shown while its condition holds. Typing writes straight into the
// record (the store's automatic save keeps it); a command (the met toggle,
// the rating, the owner) is a change of its own (see WindowCommand);
// showing a contact writes nothing. While the contact cannot be read the
// view says so (see DetailReadState) and reads again on the context's
// retries. The view follows the store in place and keeps its own state (which
// sections are being edited, the copy confirmation) when another contact is
// handed to it.
#pragma once

#include "views/contacts/ContactDetailRules.h"
#include "views/main/DetailView.h"

#include <QHash>
#include <QPointer>
#include <memory>

class QScrollArea;

namespace qm {

class CaptureMedia;

class CapturePreviewSheet;
class ContactCompanyBlock;
class ContactConflictBanner;
class DetailReadState;
class ContactDocumentsSection;
class ContactDraftSection;
class ContactHeaderCard;
class ContactIdentitySection;
class ContactIntelligenceSection;
class ContactMeetingSection;
class ContactNotesPanel;
class ContactOpportunitiesSection;
class ContactPlanSection;
class ContactTeamSection;

class ContactDetailView : public DetailView {
    Q_OBJECT
public:
    ContactDetailView(ViewServices& services, QWidget* parent = nullptr);
    ~ContactDetailView() override;
    void showItem(const DetailItem& item) override;
    void startFresh() override;

    Contact* contact() const { return contact_; }
    // The sections shown, top to bottom.
    QList<ContactSection> shownSections() const;
    QWidget* sectionWidget(ContactSection section) const { return cards_.value(section); }

    ContactHeaderCard* header() const { return header_; }
    ContactIdentitySection* identity() const { return identity_; }
    ContactMeetingSection* meeting() const { return meeting_; }
    ContactTeamSection* team() const { return team_; }
    ContactCompanyBlock* company() const { return company_; }
    ContactNotesPanel* notes() const { return notes_; }
    ContactDocumentsSection* documents() const { return documents_; }
    ContactPlanSection* plan() const { return plan_; }
    ContactDraftSection* draft() const { return draft_; }
    ContactOpportunitiesSection* opportunities() const { return opportunities_; }
    ContactIntelligenceSection* intelligence() const { return intelligence_; }
    CapturePreviewSheet* previewSheet() const;
    QScrollArea* scrollArea() const { return scroll_; }
    // Says when the contact could not be read (see DetailReadState).
    const DetailReadState& readState() const { return *readState_; }

private:
    void refresh();
    void openPreview(CaptureMedia* capture);

    Contact* contact_ = nullptr;
    Contact* shownOf_ = nullptr; // the contact the sections show, read whole
    // The latest draft of latestDraftOf_ at the last whole read of the drafts.
    FollowUpDraft* latestDraft_ = nullptr;
    Contact* latestDraftOf_ = nullptr;
    bool draftsUnread_ = false;
    QScrollArea* scroll_;
    QHash<ContactSection, QWidget*> cards_;
    ContactConflictBanner* banner_;
    ContactHeaderCard* header_;
    ContactCompanyBlock* company_;
    ContactIdentitySection* identity_;
    ContactMeetingSection* meeting_;
    ContactTeamSection* team_;
    ContactNotesPanel* notes_;
    ContactDocumentsSection* documents_;
    ContactPlanSection* plan_;
    ContactDraftSection* draft_;
    ContactOpportunitiesSection* opportunities_;
    ContactIntelligenceSection* intelligence_;
    QPointer<CapturePreviewSheet> preview_;
    std::unique_ptr<DetailReadState> readState_;
};

} // namespace qm
