#include "model/RecordTypes.h"
// A view in the detail pane. The pane makes one for each kind of item (a
// contact, a company, an opportunity, a draft) and hands it every new item of
// that kind, so the view keeps its own state (scroll position, which sections
// are being edited) across selections. The view follows the store itself,
// through the window services it is given.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace qm {

struct ViewServices;

struct DetailItem {
    Event* event = nullptr;
    Contact* contact = nullptr;
    std::optional<QString> company;
    Opportunity* opportunity = nullptr;
    FollowUpDraft* draft = nullptr;

    bool operator==(const DetailItem&) const = default;
};

class DetailView : public QWidget {
    Q_OBJECT
public:
    DetailView(ViewServices& services, QWidget* parent) : QWidget(parent), services_(services) {}
    // Shows this item from now on; the item of the view's own kind is set.
    virtual void showItem(const DetailItem& item) = 0;
    // The pane gave way to its placeholder: every edit mode ends (as its
    // "Done" would end it), so the next item shown starts fresh.
    virtual void startFresh() {}

protected:
    ViewServices& services_;
};

} // namespace qm
