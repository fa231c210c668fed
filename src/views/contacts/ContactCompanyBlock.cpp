/*
 * Builds the card's widgets once and refills them for each contact shown. showContact takes the
 * facts from ContactDetailRules into a two-column grid, then sets the two link lines and the
 * summary. Parts without data are hidden, not removed, so the same widgets serve the next contact.
 */
#include "views/contacts/ContactCompanyBlock.h"

#include "views/contacts/ContactDetailRules.h"
#include "views/contacts/ContactLinkButton.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/CompanyFactItem.h"
#include "views/kit/LinkTarget.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"
#include "model/Contact.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qm {

namespace {

// One link line: the symbol, then the link or, when no address can be made
// of the stored text, the text itself.
QWidget* linkLine(Symbol symbol, ContactLinkButton* link, QLabel* plain, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    h->addWidget(new SystemSymbol(symbol, 11, BrandColor::textSecondary(), line));
    // The line becomes the parent of both widgets, so hiding it hides symbol, link and text
    // together.
    link->setParent(line);
    plain->setParent(line);
    h->addWidget(link);
    h->addWidget(plain);
    h->addStretch(1);
    return line;
}

void showLink(const std::optional<QString>& stored, QWidget* line, ContactLinkButton* link, QLabel* plain)
{
    // No text hides the whole line. Text that LinkTarget::web can turn into an address shows the
    // link, and other text shows the plain label.
    const bool present = stored && !stored->isEmpty();
    const std::optional<QUrl> url = present ? LinkTarget::web(*stored) : std::nullopt;
    line->setVisible(present);
    link->setVisible(url.has_value());
    plain->setVisible(present && !url);
    if (url) link->setLink(*stored, *url);
    if (present && plain->text() != *stored) plain->setText(*stored);
}
} // namespace

ContactCompanyBlock::ContactCompanyBlock(QWidget* parent) : QWidget(parent)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    grid_ = new QGridLayout;
    grid_->setVerticalSpacing(6);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    v->addLayout(grid_);
    website_ = new ContactLinkButton(this);
    websitePlain_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary(), this);
    linkedIn_ = new ContactLinkButton(this);
    linkedInPlain_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary(), this);
    auto* links = new QVBoxLayout;
    links->setSpacing(4);
    websiteLine_ = linkLine(Symbol::globe, website_, websitePlain_, this);
    linkedInLine_ = linkLine(Symbol::link, linkedIn_, linkedInPlain_, this);
    links->addWidget(websiteLine_);
    links->addWidget(linkedInLine_);
    v->addLayout(links);
    divider_ = new QFrame(this);
    divider_->setFrameShape(QFrame::HLine);
    divider_->setStyleSheet(QStringLiteral("color: #E5DFD8;"));
    v->addWidget(divider_);
    summary_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary(), this);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(summary_);
}

QStringList ContactCompanyBlock::factLabels() const
{
    QStringList out;
    // isHidden asks only for the item's own flag, so the answer is right even while the card
    // itself is not on screen.
    for (const CompanyFactItem* f : facts_)
        if (!f->isHidden()) out.append(f->labelLabel()->text());
    return out;
}

void ContactCompanyBlock::showContact(Contact* c)
{
    // A null contact leaves the card as it was.
    if (!c) return;
    const auto facts = ContactDetailRules::companyFacts(*c);
    // The grid only grows. Item n goes to row n / 2, column n % 2, so the fifth item (index 4)
    // lands in row 2, column 0.
    while (facts_.size() < facts.size()) {
        auto* item = new CompanyFactItem(QString(), QString(), this);
        grid_->addWidget(item, int(facts_.size()) / 2, int(facts_.size()) % 2);
        facts_.append(item);
    }
    // Going from five facts to three hides items 3 and 4, which keep their old text. That is why
    // factLabels leaves out hidden items.
    for (int i = 0; i < facts_.size(); ++i) {
        facts_[i]->setVisible(i < facts.size());
        if (i < facts.size()) facts_[i]->setFact(facts[i].first, facts[i].second);
    }
    showLink(c->companyWebsite(), websiteLine_, website_, websitePlain_);
    showLink(c->companyLinkedInURL(), linkedInLine_, linkedIn_, linkedInPlain_);
    // The divider belongs to the summary: without one, no line is left at the card's foot.
    const bool summary = c->companySummary() && !c->companySummary()->isEmpty();
    divider_->setVisible(summary);
    summary_->setVisible(summary);
    if (summary && summary_->text() != *c->companySummary()) summary_->setText(*c->companySummary());
}

} // namespace qm
