#include "views/contacts/ContactCompanyBlock.h"

#include "views/contacts/ContactDetailRules.h"
#include "views/contacts/ContactLinkButton.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/CompanyFactItem.h"
#include "views/kit/LinkTarget.h"
#include "views/kit/PlainLabel.h"
#include "model/Contact.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qm {

namespace {
void showLink(const std::optional<QString>& stored, ContactLinkButton* link, QLabel* plain)
{
    const bool present = stored && !stored->isEmpty();
    const std::optional<QUrl> url = present ? LinkTarget::web(*stored) : std::nullopt;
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
    for (QWidget* w : { static_cast<QWidget*>(website_), static_cast<QWidget*>(websitePlain_),
                        static_cast<QWidget*>(linkedIn_), static_cast<QWidget*>(linkedInPlain_) })
        v->addWidget(w);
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
    for (const CompanyFactItem* f : facts_)
        if (!f->isHidden()) out.append(f->labelLabel()->text());
    return out;
}

void ContactCompanyBlock::showContact(Contact* c)
{
    if (!c) return;
    const auto facts = ContactDetailRules::companyFacts(*c);
    while (facts_.size() < facts.size()) {
        auto* item = new CompanyFactItem(QString(), QString(), this);
        grid_->addWidget(item, int(facts_.size()) / 2, int(facts_.size()) % 2);
        facts_.append(item);
    }
    for (int i = 0; i < facts_.size(); ++i) {
        facts_[i]->setVisible(i < facts.size());
        if (i < facts.size()) facts_[i]->setFact(facts[i].first, facts[i].second);
    }
    showLink(c->companyWebsite(), website_, websitePlain_);
    showLink(c->companyLinkedInURL(), linkedIn_, linkedInPlain_);
    const bool summary = c->companySummary() && !c->companySummary()->isEmpty();
    divider_->setVisible(summary);
    summary_->setVisible(summary);
    if (summary && summary_->text() != *c->companySummary()) summary_->setText(*c->companySummary());
}

} // namespace qm
