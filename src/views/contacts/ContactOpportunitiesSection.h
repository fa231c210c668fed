// The Linked Opportunities card: the opportunities of the contact's event
// that concern the contact's company, for reading only.
#pragma once

#include "views/kit/SectionCard.h"

#include <QList>

namespace qm {

class Opportunity;

class ContactOpportunitiesSection : public SectionCard {
    Q_OBJECT
public:
    explicit ContactOpportunitiesSection(QWidget* parent = nullptr);
    void showOpportunities(const QList<Opportunity*>& opportunities);
    int rowCount() const { return int(rows_.size()); }

private:
    QString signature_;
    QList<QWidget*> rows_;
};

} // namespace qm
