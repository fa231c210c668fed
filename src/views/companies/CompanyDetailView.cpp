/*
 * Shows one company as a scrolling page of cards. The constructor builds the widgets once, and
 * refresh() refills them whenever an item is set, the context reports changed entities, or it
 * announces a retry while the view is unread. Each refresh reads a complete new CompanyDetailData
 * first, then replaces data_ and shownItem_ together, then writes the widgets. Click handlers look
 * things up in data_ at the time of the click and navigate by changing the shared selection.
 */
#include "views/companies/CompanyDetailView.h"

#include "views/companies/DetailReadState.h"
#include "views/companies/DetailRowButton.h"
#include "views/companies/FactGrid.h"
#include "views/kit/BrandColor.h"
#include "views/kit/CapsuleBadge.h"
#include "views/kit/BrandFont.h"
#include "views/kit/LinkTarget.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SectionCard.h"
#include "views/kit/SystemSymbol.h"
#include "views/main/PaneWidgets.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"
#include "services/CurrencyText.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

namespace {


QPushButton* linkButton(QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(BrandFont::bodyRegular());
    // Without border and padding the button's text starts at the same place as the plain label
    // that takes its turn in the row.
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #2D5F3F; text-align: left; padding: 0; }"));
    return b;
}

// A row of the links block: symbol, then either the link or the plain text.
QWidget* linkRow(Symbol symbol, QPushButton* link, QLabel* text, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    h->addWidget(new SystemSymbol(symbol, 11, BrandColor::textSecondary(), w));
    // The button and label were created as children of the card and move into the row here.
    // showLink() relies on this: it takes the button's direct parent to be the row that it shows
    // or hides.
    link->setParent(w);
    text->setParent(w);
    // Both widgets are in the layout, and showLink() leaves one of them visible at a time.
    h->addWidget(link);
    h->addWidget(text);
    h->addStretch(1);
    return w;
}

void showLink(const std::optional<CompanyLink>& link, QPushButton* button, QLabel* text)
{
    QWidget* row = button->parentWidget();
    // Without a link the whole row goes, symbol included. The old text and URL remain in the
    // hidden widgets until a later link overwrites them.
    row->setVisible(link.has_value());
    if (!link) return;
    const bool isLink = link->url.has_value();
    button->setVisible(isLink);
    text->setVisible(!isLink);
    if (isLink) {
        if (button->text() != link->text) button->setText(link->text);
        button->setAccessibleName(link->text);
        // The URL travels with the button as a dynamic property, so the click handler is connected
        // once and still opens the link of the latest refresh.
        button->setProperty("url", *link->url);
    } else if (text->text() != link->text) {
        text->setText(link->text);
    }
}

void openLink(QPushButton* button)
{
    const QUrl url = button->property("url").toUrl();
    // The URL derives from stored contact text, so it goes to the desktop only if LinkTarget
    // accepts it.
    if (LinkTarget::isOpenable(url)) QDesktopServices::openUrl(url);
}

} // namespace

// Defined here, where DetailReadState is a complete type, as the unique_ptr in readState_ needs
// for deleting it.
CompanyDetailView::~CompanyDetailView() = default;

CompanyDetailView::CompanyDetailView(ViewServices& services, QWidget* parent) : DetailView(services, parent)
{
    setAccessibleName(tr("Company details"));
    const ScrollPage page = fillWithScrollPage(this, QMargins(16, 24, 16, 16));

    // Company card.
    auto* companyCard = new SectionCard(std::nullopt, std::nullopt, nullptr, page.host);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingRow->addWidget(new SystemSymbol(Symbol::building2Fill, 24, BrandColor::accent(), companyCard));
    heading_ = plainLabel(QString(), BrandFont::titleLarge(), BrandColor::textPrimary(), companyCard);
    heading_->setObjectName(QStringLiteral("detailTitle"));
    heading_->setWordWrap(true);
    headingRow->addWidget(heading_, 1);
    companyCard->contentLayout()->addLayout(headingRow);
    facts_ = new FactGrid({ BrandFont::caption(), BrandColor::textTertiary(), BrandFont::bodyRegular(),
                            BrandColor::textPrimary() },
                          companyCard);
    companyCard->contentLayout()->addWidget(facts_);
    website_ = linkButton(companyCard);
    linkedIn_ = linkButton(companyCard);
    websiteText_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary(), companyCard);
    linkedInText_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary(), companyCard);
    // The links: 4 points apart, closer than the card's other parts.
    links_ = new QWidget(companyCard);
    auto* linkColumn = new QVBoxLayout(links_);
    linkColumn->setContentsMargins(0, 0, 0, 0);
    linkColumn->setSpacing(4);
    linkColumn->addWidget(linkRow(Symbol::globe, website_, websiteText_, links_));
    linkColumn->addWidget(linkRow(Symbol::link, linkedIn_, linkedInText_, links_));
    companyCard->contentLayout()->addWidget(links_);
    // The handlers read the member button at click time, so nothing has to be reconnected when the
    // company changes.
    connect(website_, &QPushButton::clicked, this, [this] { openLink(website_); });
    connect(linkedIn_, &QPushButton::clicked, this, [this] { openLink(linkedIn_); });
    summaryDivider_ = makeDivider(companyCard);
    companyCard->contentLayout()->addWidget(summaryDivider_);
    summary_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary(), companyCard);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    companyCard->contentLayout()->addWidget(summary_);
    page.column->addWidget(companyCard);

    // Status card.
    auto* statusCard = new SectionCard(std::nullopt, std::nullopt, nullptr, page.host);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->setSpacing(6);
    const QFont badgeFont = makeBrandFont(11, BrandWeight::Medium);
    // Appends to the row as it creates, so the order of the four calls below is the order on
    // screen. It captures locals by reference and must not outlive the constructor.
    const auto badge = [&](const QColor& text, const QColor& fill, const QColor& outline) {
        auto* b = new CapsuleBadge(badgeFont, 8, 3, statusCard);
        b->setColors(text, fill, outline);
        badgeRow->addWidget(b);
        return b;
    };
    targetBadge_ = badge(BrandColor::accent(), Qt::transparent, BrandColor::accent());
    contactBadge_ = badge(BrandColor::textSecondary(), Qt::transparent, BrandColor::border());
    metBadge_ = badge(Qt::white, BrandColor::accent(), Qt::transparent);
    draftBadge_ = badge(Qt::white, BrandColor::highlight(), Qt::transparent);
    badgeRow->addStretch(1);
    // This text is fixed; refresh() just shows or hides the badge.
    targetBadge_->setText(tr("Target organization"));
    statusCard->contentLayout()->addLayout(badgeRow);

    ownershipBlock_ = new QWidget(statusCard);
    auto* ownershipColumn = new QVBoxLayout(ownershipBlock_);
    ownershipColumn->setContentsMargins(0, 0, 0, 0);
    // The divider belongs to the block, so hiding the block leaves no stray line in the card. The
    // next-action block below is built the same way.
    ownershipColumn->addWidget(makeDivider(ownershipBlock_));
    auto* ownershipRow = new QHBoxLayout;
    ownershipRow->setSpacing(6);
    ownershipRow->addWidget(
        new SystemSymbol(Symbol::personBadgeKeyFill, 12, BrandColor::highlight(), ownershipBlock_));
    auto* ownerLines = new QVBoxLayout;
    ownerLines->setSpacing(2);
    owners_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textPrimary(), ownershipBlock_);
    unowned_ = plainLabel(QString(), BrandFont::caption(), BrandColor::highlight(), ownershipBlock_);
    ownerLines->addWidget(owners_);
    ownerLines->addWidget(unowned_);
    ownershipRow->addLayout(ownerLines, 1);
    ownershipColumn->addLayout(ownershipRow);
    statusCard->contentLayout()->addWidget(ownershipBlock_);

    nextActionBlock_ = new QWidget(statusCard);
    auto* nextColumn = new QVBoxLayout(nextActionBlock_);
    nextColumn->setContentsMargins(0, 0, 0, 0);
    nextColumn->setSpacing(4);
    nextColumn->addWidget(makeDivider(nextActionBlock_));
    nextColumn->addWidget(
        plainLabel(tr("Recommended next action"), BrandFont::caption(), BrandColor::textTertiary(), nextActionBlock_));
    nextAction_ = new DetailRowButton(Symbol::vovavivs, nextActionBlock_);
    nextAction_->addLine(makeBrandFont(15, BrandWeight::Medium), BrandColor::accent());
    nextColumn->addWidget(nextAction_);
    connect(nextAction_, &QPushButton::clicked, this, [this] {
        // Checked at the click, because a refresh may have replaced data_ since the button was
        // last filled.
        if (data_.nextAction) openContact(data_.nextAction->contact);
    });
    statusCard->contentLayout()->addWidget(nextActionBlock_);
    page.column->addWidget(statusCard);

    // Given an empty title where the two cards above have none, because refresh() writes the title
    // with the contact count through titleLabel().
    contactsCard_ = new SectionCard(QString(), Symbol::person2, nullptr, page.host);
    page.column->addWidget(contactsCard_);
    opportunitiesCard_ = new SectionCard(tr("Opportunities"), Symbol::target, nullptr, page.host);
    page.column->addWidget(opportunitiesCard_);
    // Takes up the spare height, so the cards stay together at the top of a tall window.
    page.column->addStretch(1);

    // Comes after fillWithScrollPage(), whose scroll area it takes. The cast is unchecked and
    // requires this view's layout to be a QBoxLayout.
    readState_ = std::make_unique<DetailReadState>(tr("Company could not be read"), tr("the company's details"),
                                                   page.scroll, static_cast<QBoxLayout*>(layout()));
    connect(services_.context, &ModelContext::entitiesChanged, this, &CompanyDetailView::refresh);
    // A retry matters only while the last read is outstanding; a view that was read in full is not
    // rebuilt for it.
    connect(services_.context, &ModelContext::retryReads, this, [this] {
        if (readState_->unread()) refresh();
    });
}

void CompanyDetailView::showItem(const DetailItem& item)
{
    // Set before refresh(), which reads it. shownItem_ still names the item last shown, and
    // comparing the two tells refresh() whether the widgets belong to this company.
    item_ = item;
    refresh();
}

QList<QLabel*> CompanyDetailView::badges() const
{
    QList<QLabel*> out;
    // Uses isHidden() because isVisible() is also false for a badge whose window is not on screen
    // yet. The list follows the order of the row.
    for (QLabel* b : { targetBadge_, contactBadge_, metBadge_, draftBadge_ })
        if (!b->isHidden()) out.append(b);
    return out;
}

QList<QLabel*> CompanyDetailView::factValues() const { return facts_->values(); }

// Works in three steps: read, replace, write. A failure in the first step returns with data_
// untouched, so the rows on screen and the handlers behind them still agree. A failure in the last
// step comes too late for that and is handled at the end.
void CompanyDetailView::refresh()
{
    const QString name = item_.company.value_or(QString());
    // Everything shown is read before anything is touched: while it cannot
    // be read, what was shown of this company stays as it was, marked as not
    // current, or for another company the view says it could not be read;
    // read again on the context's next retry.
    const bool kept = shownItem_ && *shownItem_ == item_;
    const StoreRead<QList<FollowUpDraft*>> drafts = services_.data->allDrafts();
    if (drafts.failed()) {
        readState_->showUnread(drafts.error(), kept);
        return;
    }
    // Created before make() runs, since make() returns no error itself: a failed read inside it
    // shows up only through this watch.
    const ReadWatch made(services_.context);
    CompanyDetailData data = CompanyDetailData::make(item_.event, name, drafts.value());
    // make() reads just the company name of an opportunity. Reading the title here, with the value
    // discarded, lets a failure surface while the old content can still be kept.
    for (const Opportunity* o : data.opportunities) (void)o->title();
    if (made.failed()) {
        readState_->showUnread(made.error(), kept);
        return;
    }
    // From here on the handlers see the new data. shownItem_ has to change along with it, or the
    // next refresh would judge wrongly whether the content on screen may be kept.
    data_ = std::move(data);
    shownItem_ = item_;
    // Filling the rows reads fields that make() did not, such as a contact's email or an
    // opportunity's value, so this step needs a watch of its own.
    const ReadWatch shown(services_.context);
    if (heading_->text() != name) heading_->setText(name);

    facts_->setFacts(data_.facts);
    showLink(data_.website, website_, websiteText_);
    showLink(data_.linkedIn, linkedIn_, linkedInText_);
    // Hides the container when both links are absent, so that two hidden rows do not leave an
    // empty item in the card.
    links_->setVisible(data_.website || data_.linkedIn);
    summaryDivider_->setVisible(!data_.summary.isEmpty());
    setShownText(summary_, data_.summary);

    targetBadge_->setVisible(data_.targetCount >= 1);
    contactBadge_->setText(CompanyDetailData::contactBadge(data_.contacts.size()));
    // A count of 0 passes an empty text instead of "0 met". The contact badge above has no such
    // case and shows its count even at 0.
    setShownText(metBadge_, data_.metCount >= 1 ? CompanyDetailData::metBadge(data_.metCount) : QString());
    setShownText(draftBadge_, data_.openDraftCount >= 1 ? CompanyDetailData::draftBadge(data_.openDraftCount) : QString());

    // The block also appears when nobody owns a member but some met members lack an owner: with no
    // owners and 2 unowned, the owner text is empty and the second line reads "2 contacts
    // unowned".
    ownershipBlock_->setVisible(!data_.owners.isEmpty());
    setShownText(owners_, data_.owners.owners.isEmpty() ? QString() : tr("Owner: %1").arg(data_.owners.owners));
    setShownText(unowned_, data_.owners.unowned >= 1 ? CompanyDetailData::unownedLine(data_.owners.unowned) : QString());
    nextActionBlock_->setVisible(data_.nextAction.has_value());
    nextAction_->setLine(0, data_.nextAction ? data_.nextAction->text : QString());
    // The button keeps an accessible name even without an action, when its block is hidden.
    nextAction_->setAccessibleName(data_.nextAction ? data_.nextAction->text : tr("Recommended next action"));

    // Contacts card: rows reused in place, spares hidden.
    contactsCard_->titleLabel()->setText(CompanyDetailData::contactsTitle(data_.contacts.size()));
    // The list of rows grows and is not shortened here. After 5 contacts, a company with 3 hides
    // rows 3 and 4, and one with 6 then adds a single row.
    while (contactRows_.size() < data_.contacts.size()) {
        auto* row = new DetailRowButton(Symbol::None, contactsCard_);
        row->addLine(BrandFont::bodyEmphasis(), BrandColor::textPrimary());
        row->addLine(BrandFont::bodyRegular(), BrandColor::textSecondary());
        row->addLine(BrandFont::caption(), BrandColor::textTertiary());
        row->addTrailing(makeBrandFont(11, BrandWeight::Medium), BrandColor::accent());
        row->addTrailing(makeBrandFont(11, BrandWeight::Medium), BrandColor::accent());
        // Taken before the append, so it equals the row's own position. The handler captures this
        // number and not a contact, because the same row stands for different contacts over time.
        const qsizetype index = contactRows_.size();
        connect(row, &QPushButton::clicked, this, [this, index] {
            // The bound covers a row that has become a spare since data_ shrank.
            if (index < data_.contacts.size()) openContact(data_.contacts[index]);
        });
        contactRows_.append(row);
        contactsCard_->contentLayout()->addWidget(row);
        contactDividers_.append(makeDivider(contactsCard_));
        contactsCard_->contentLayout()->addWidget(contactDividers_.last());
    }
    for (qsizetype i = 0; i < contactRows_.size(); ++i) {
        // Inside the loop this name hides the ReadWatch called shown; the check after both loops
        // refers to the watch again.
        const bool shown = i < data_.contacts.size();
        DetailRowButton* row = contactRows_[i];
        row->setVisible(shown);
        // A divider follows each shown row except the last: 3 contacts show dividers 0 and 1.
        contactDividers_[i]->setVisible(shown && i + 1 < data_.contacts.size());
        // A spare keeps its old texts, which are overwritten before it is shown again.
        if (!shown) continue;
        const Contact* c = data_.contacts[i];
        row->setLine(0, c->fullName());
        row->setLine(1, c->title().value_or(QString()));
        row->setLine(2, c->email().value_or(QString()));
        row->setTrailing(0, c->statusValue() == Contact::MeetingStatus::met ? tr("Met") : QString());
        row->setTrailing(1, c->isTarget() ? tr("Target") : QString());
        row->setAccessibleName(c->fullName());
    }

    // Opportunities card.
    opportunitiesCard_->setVisible(!data_.opportunities.isEmpty());
    // Grows like the contact rows, with one handler per position, but has no dividers to keep in
    // step.
    while (opportunityRows_.size() < data_.opportunities.size()) {
        auto* row = new DetailRowButton(Symbol::target, opportunitiesCard_);
        row->addLine(BrandFont::bodyEmphasis(), BrandColor::textPrimary());
        row->addLine(BrandFont::caption(), BrandColor::textSecondary());
        row->addTrailing(BrandFont::caption(), BrandColor::accent());
        const qsizetype index = opportunityRows_.size();
        connect(row, &QPushButton::clicked, this, [this, index] {
            if (index < data_.opportunities.size()) openOpportunity(data_.opportunities[index]);
        });
        opportunityRows_.append(row);
        opportunitiesCard_->contentLayout()->addWidget(row);
    }
    for (qsizetype i = 0; i < opportunityRows_.size(); ++i) {
        const bool shown = i < data_.opportunities.size();
        DetailRowButton* row = opportunityRows_[i];
        row->setVisible(shown);
        if (!shown) continue;
        const Opportunity* o = data_.opportunities[i];
        row->setLine(0, o->title());
        row->setLine(1, CompanyDetailData::opportunityLine(o));
        const std::optional<double> v = o->value();
        // Tests whether a value is present, not whether it is above zero, so a stored 0 is still
        // formatted as an amount.
        row->setTrailing(0, v ? currencyText(*v, o->currency()) : QString());
        row->setAccessibleName(o->title());
    }
    if (shown.failed()) {
        // A row met a read that failed: nothing of it is shown as data.
        shownItem_.reset();
        // Passes false because some widgets may already hold new values, so the content cannot
        // stand as the earlier state. With shownItem_ cleared, later failures also count as
        // nothing kept until a refresh gets through.
        readState_->showUnread(shown.error(), false);
        return;
    }
    // Reached only when the drafts, the collected data and the row fields were all read without a
    // failure.
    readState_->showRead();
}

void CompanyDetailView::openContact(Contact* contact)
{
    if (!contact) return;
    // The selection receives the id and not the pointer. It is set before the list mode changes,
    // so the contact is already selected when the mode switches to Contacts.
    services_.selection->setSelectedContact(contact->id());
    services_.selection->setListMode(ListMode::Contacts);
}

void CompanyDetailView::openOpportunity(Opportunity* opportunity)
{
    if (!opportunity) return;
    // Same order as in openContact(): first the selected opportunity, then the list that shows it.
    services_.selection->setSelectedOpportunity(opportunity->id());
    services_.selection->setListMode(ListMode::Opportunities);
}

} // namespace qm
