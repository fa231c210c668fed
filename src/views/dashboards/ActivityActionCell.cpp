#include "views/dashboards/ActivityActionCell.h"

#include "views/dashboards/ActivityFeed.h"
#include "views/dashboards/DashboardParts.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/StatusDot.h"

#include <QHBoxLayout>

namespace qm {

ActivityActionCell::ActivityActionCell(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    dot_ = new StatusDot(6, BrandColor::fillSecondary(), this);
    // Offers its whole text, and is cut with an ellipsis where its column ends.
    label_ = new ColumnLabel(BrandFont::bodyRegular(), BrandColor::textPrimary(), this);
    label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(dot_);
    row->addWidget(label_);
}

void ActivityActionCell::setContact(const Contact* contact)
{
    dot_->setColor(ActivityFeed::isMet(contact) ? BrandColor::accent() : BrandColor::fillSecondary());
    label_->setFullText(ActivityFeed::actionLabel(contact));
}

QString ActivityActionCell::text() const { return label_->fullText(); }

QString ActivityActionCell::shownText() const { return label_->shownText(); }

} // namespace qm
