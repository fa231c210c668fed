/*
 * Shows one row per opportunity: a symbol, the title over a subtitle, and the value where there is
 * one. Each call first condenses the rows into one signature string; only when that differs from
 * the last are all rows deleted and built again, so repeated calls with unchanged data cost no
 * widgets.
 */
#include "views/contacts/ContactOpportunitiesSection.h"

#include "views/contacts/ContactDetailRules.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"
#include "model/Opportunity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qm {

ContactOpportunitiesSection::ContactOpportunitiesSection(QWidget* parent)
    : SectionCard(tr("Linked Opportunities"), Symbol::target, nullptr, parent)
{
}

void ContactOpportunitiesSection::showOpportunities(const QList<Opportunity*>& opportunities)
{
    // Holds the id and the drawn texts, so a change to another field of an opportunity leaves the
    // rows alone. An empty list gives an empty signature, equal to the initial one.
    QString signature;
    for (const Opportunity* o : opportunities)
        signature += o->id().toString() + o->title() + ContactDetailRules::opportunitySubtitle(*o) +
                     ContactDetailRules::opportunityValueText(*o).value_or(QString()) + QLatin1Char('\x1e');
    if (signature == signature_) return;
    signature_ = signature;
    // Deleting a row also deletes its labels and takes it out of the card's layout. The list must
    // be cleared next, or it would keep dangling pointers.
    qDeleteAll(rows_);
    rows_.clear();
    for (const Opportunity* o : opportunities) {
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new SystemSymbol(Symbol::target, 12, BrandColor::accent(), row));
        auto* col = new QVBoxLayout;
        col->setSpacing(1);
        col->addWidget(plainLabel(o->title(), BrandFont::bodyEmphasis(), BrandColor::textPrimary(), row));
        col->addWidget(plainLabel(ContactDetailRules::opportunitySubtitle(*o), BrandFont::caption(),
                                  BrandColor::textSecondary(), row));
        h->addLayout(col, 1);
        if (const auto value = ContactDetailRules::opportunityValueText(*o))
            h->addWidget(plainLabel(*value, BrandFont::caption(), BrandColor::accent(), row));
        contentLayout()->addWidget(row);
        rows_.append(row);
    }
}

} // namespace qm
