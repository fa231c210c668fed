// A card of the main fields of a contact, company, opportunity or draft,
// shown until the item's own detail view takes its place. It is made once
// for its kind and shows each new item in place; the contact's title is
// edited in place and written through to the record.
#pragma once

#include "views/main/DetailPaneRules.h"
#include "views/main/DetailView.h"

class QLabel;
class QLineEdit;

namespace qm {

class TierBadge;
struct ViewServices;

class StandInDetailView : public DetailView {
    Q_OBJECT
public:
    StandInDetailView(DetailPaneRules::Content kind, ViewServices& services, QWidget* parent = nullptr);

    void showItem(const DetailItem& item) override;

    QLabel* titleLabel() const { return title_; }
    // The contact's job title, editable; null for the other kinds.
    QLineEdit* titleEditor() const { return titleEditor_; }

private:
    void refresh();

    DetailPaneRules::Content kind_;
    ViewServices& services_;
    DetailItem item_;
    QLabel* title_;
    QLineEdit* titleEditor_ = nullptr;
    QLabel* fields_;
};

} // namespace qm
