// The detail pane for a company: its card (name, facts, links, summary), its
// status (badges, owners, the recommended next action), its contacts and its
// opportunities. It writes no record; a contact row or the next action opens
// that contact in the contacts mode, an opportunity row opens it in the
// opportunities mode. Everything is derived again on each store change and
// updated in place. While the company cannot be read the view says so (see
// DetailReadState) and reads again on the context's retries.
#pragma once

#include "views/companies/CompanyDetailData.h"
#include "views/main/DetailView.h"

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qm {

class DetailReadState;
class DetailRowButton;
class FactGrid;
class SectionCard;

class CompanyDetailView : public DetailView {
    Q_OBJECT
public:
    CompanyDetailView(ViewServices& services, QWidget* parent = nullptr);
    ~CompanyDetailView() override;

    void showItem(const DetailItem& item) override;

    const CompanyDetailData& data() const { return data_; }
    QLabel* heading() const { return heading_; }
    SectionCard* contactsCard() const { return contactsCard_; }
    SectionCard* opportunitiesCard() const { return opportunitiesCard_; }
    // The shown rows (hidden spare rows excluded).
    QList<DetailRowButton*> contactRows() const { return contactRows_.mid(0, data_.contacts.size()); }
    QList<DetailRowButton*> opportunityRows() const { return opportunityRows_.mid(0, data_.opportunities.size()); }
    DetailRowButton* nextActionButton() const { return nextAction_; }
    QList<QLabel*> badges() const;
    // The shown facts' values.
    QList<QLabel*> factValues() const;
    // The website and LinkedIn links (each in its row of the links block).
    QPushButton* websiteLink() const { return website_; }
    QPushButton* linkedInLink() const { return linkedIn_; }
    const DetailReadState& readState() const { return *readState_; }

private:
    void refresh();
    void openContact(Contact* contact);
    void openOpportunity(Opportunity* opportunity);

    DetailItem item_;
    CompanyDetailData data_;
    std::optional<DetailItem> shownItem_; // the item data_ was made for, read whole
    std::unique_ptr<DetailReadState> readState_;

    QLabel* heading_;
    FactGrid* facts_;
    QWidget* links_;
    QPushButton* website_;
    QPushButton* linkedIn_;
    QLabel* websiteText_;
    QLabel* linkedInText_;
    QWidget* summaryDivider_;
    QLabel* summary_;

    QLabel* targetBadge_;
    QLabel* contactBadge_;
    QLabel* metBadge_;
    QLabel* draftBadge_;
    QWidget* ownershipBlock_;
    QLabel* owners_;
    QLabel* unowned_;
    QWidget* nextActionBlock_;
    DetailRowButton* nextAction_;

    SectionCard* contactsCard_;
    QList<DetailRowButton*> contactRows_;
    QList<QWidget*> contactDividers_;
    SectionCard* opportunitiesCard_;
    QList<DetailRowButton*> opportunityRows_;
};

} // namespace qm
