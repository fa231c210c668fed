/*
 * Shows a title and a few counts on a scrolling card, either for one event or summed over the
 * active events. The constructor builds the empty labels, then a single refresh function fills
 * them, both at the start and after each change the store reports. What is shown is read anew each
 * time and no counts are kept.
 */
#include "views/main/StandInDashboard.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SectionCard.h"
#include "views/main/PaneWidgets.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "model/Event.h"
#include "platform/store/ModelContext.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

StandInDashboard::StandInDashboard(Event* event, ViewServices& services, QWidget* parent)
    : QWidget(parent), event_(event), services_(services)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const ScrollPage page = makeScrollPage(this);
    outer->addWidget(page.scroll);
    title_ = plainLabel(QString(), BrandFont::titleLarge(), BrandColor::textPrimary(), page.host);
    page.column->addWidget(title_);
    auto* card = new SectionCard(std::nullopt, std::nullopt, nullptr, page.host);
    lines_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary(), card);
    card->contentLayout()->addWidget(lines_);
    page.column->addWidget(card);
    page.column->addStretch(1);
    // The signal's list of changed types is not looked at, so a change to any entity reads the
    // figures again.
    connect(services_.context, &ModelContext::entitiesChanged, this, &StandInDashboard::refresh);
    refresh();
}

void StandInDashboard::refresh()
{
    QStringList lines;
    // The event is held as a plain pointer and read at each refresh, so it must stay valid as long
    // as this widget does.
    if (event_) {
        title_->setText(event_->name());
        lines << tr("%1 contacts").arg(event_->contacts().size()) << tr("%1 met").arg(event_->metCount())
              << tr("%1 opportunities").arg(event_->opportunities().size());
    } else {
        title_->setText(tr("Portfolio"));
        int contacts = 0;
        const QList<Event*> active = services_.data->activeEvents();
        // Adds up the contacts event by event: active events with 12 and 30 contacts give "42
        // contacts".
        for (Event* e : active) contacts += int(e->contacts().size());
        lines << tr("%1 active events").arg(active.size()) << tr("%1 contacts").arg(contacts);
    }
    const QString text = lines.join(u'\n');
    // An unchanged text is left alone, as most store changes need not touch these lines.
    if (lines_->text() != text) lines_->setText(text);
}

} // namespace qm
