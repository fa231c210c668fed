/*
 * Lays out a warning symbol, two stacked lines of text and a "Review" tag in a tinted frame. Only
 * the count line changes after construction, through showCount, which takes its wording from
 * ContactDetailRules.
 */
#include "views/contacts/ContactConflictBanner.h"

#include "views/contacts/ContactDetailRules.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qm {

ContactConflictBanner::ContactConflictBanner(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("conflictBanner"));
    // The rule is tied to the object name because QLabel derives from QFrame: a rule for QFrame
    // would draw the border around the labels inside too.
    setStyleSheet(QStringLiteral("#conflictBanner { background: rgba(217,119,6,20); border: 1px solid rgba(217,119,6,77); "
                                 "border-radius: 8px; }"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(12, 12, 12, 12);
    h->setSpacing(8);
    h->addWidget(new SystemSymbol(Symbol::exclamationmarkTriangleFill, 14, BrandColor::warning(), this));
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    count_ = plainLabel(QString(), makeBrandFont(12, BrandWeight::Semibold), BrandColor::textPrimary(), this);
    col->addWidget(count_);
    col->addWidget(plainLabel(tr("Some enriched data differs from existing values"), makeBrandFont(11),
                              BrandColor::textSecondary(), this));
    // The stretch gives the text column the spare width, which keeps the tag at the right edge.
    h->addLayout(col, 1);
    QLabel* review = plainLabel(tr("Review"), makeBrandFont(11, BrandWeight::Semibold), BrandColor::warning(), this);
    review->setStyleSheet(QStringLiteral("QLabel { background: rgba(217,119,6,38); border-radius: 9px; padding: 4px 10px; }"));
    h->addWidget(review);
}

void ContactConflictBanner::showCount(int unresolved)
{
    // A count of zero changes only the words; it does not hide the banner.
    const QString text = ContactDetailRules::conflictCountLine(unresolved);
    if (count_->text() != text) count_->setText(text);
}

} // namespace qm
