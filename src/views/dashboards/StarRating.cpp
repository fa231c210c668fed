/*
 * Holds two alternatives, a row of five stars and a dash, and shows one at a time. The constructor
 * builds both and then calls setFilled() with nothing, so a new widget starts with the dash. Later
 * calls restyle and toggle these same children and renew the accessible name.
 */
#include "views/dashboards/StarRating.h"

#include "views/dashboards/DashboardText.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"

#include <QCoreApplication>
#include <QHBoxLayout>

namespace qm {

StarRating::StarRating(double starSize, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    starRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(starRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    for (int i = 0; i < 5; ++i) {
        auto* star = new SystemSymbol(Symbol::star, starSize, BrandColor::border(), starRow_);
        stars_.append(star);
        row->addWidget(star);
    }
    dash_ = plainLabel(DashboardText::missing(), makeBrandFont(starSize < 10 ? 15 : 14), BrandColor::textTertiary(),
                       this);
    outer->addWidget(starRow_);
    outer->addWidget(dash_);
    setFilled(std::nullopt);
}

void StarRating::setFilled(std::optional<int> filled)
{
    filled_ = filled;
    starRow_->setVisible(filled.has_value());
    dash_->setVisible(!filled.has_value());
    // Only the drawing and the accessible name use the clamped number: for 7 all five stars fill
    // and the name says 5, while filled() still returns 7.
    const int n = filled ? qBound(0, *filled, 5) : 0;
    for (int i = 0; i < 5; ++i) {
        stars_[i]->setSymbol(i < n ? Symbol::starFill : Symbol::star);
        stars_[i]->setColor(i < n ? BrandColor::warning() : BrandColor::border());
    }
    setAccessibleName(filled ? QCoreApplication::translate("qm::StarRating", "%1 of 5 stars").arg(n)
                             : DashboardText::missing());
}

} // namespace qm
