/*
 * Fills the list column for the window's selected event: a content view on top and, below it, a
 * bar with a count and an export button. Changes of selection, changes of stored records and read
 * retries all lead to refresh(), which reads the event, has ListPaneRules pick a content kind,
 * replaces the view only when the kind or the event differs, and ends in updateCountBar(). The two
 * methods share unread_: refresh() sets it afresh, the bar may only raise it, and it decides
 * whether retryReads() causes another refresh.
 */
#include "views/main/ListPane.h"

#include "views/kit/ButtonText.h"
#include "views/main/PaneViewFactory.h"
#include "views/main/PaneWidgets.h"
#include "views/main/ViewServices.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/NotificationCenter.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/UnreadText.h"
#include "views/main/StoreWindowData.h"
#include "views/kit/SystemSymbol.h"
#include "views/main/WindowSelection.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

namespace {

// Draws its symbol and text itself, so sizeHint() and paintEvent() have to agree on the font and
// on the text's left offset.
class ExportButton : public QAbstractButton {
public:
    explicit ExportButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(noMnemonic(QCoreApplication::translate("ListPane", "Export")));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // The 20 added to the text's width covers the 16 pixels the text starts at and 4 to spare:
        // a text 40 pixels wide gives a button 60 wide.
        return { QFontMetrics(makeBrandFont(11, BrandWeight::Medium)).horizontalAdvance(shownText(text())) + 20, 18 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centres the 12 pixel symbol vertically: at the hinted height of 18 its top is at 3.
        paintSymbol(p, QRectF(0, (height() - 12) / 2.0, 12, 12), Symbol::squareAndArrowUp, BrandColor::accent());
        p.setPen(BrandColor::accent());
        p.setFont(makeBrandFont(11, BrandWeight::Medium));
        p.drawText(QRect(16, 0, width() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, shownText(text()));
    }
};

} // namespace

QSize ListPane::sizeHint() const { return { idealWidth, QWidget::sizeHint().height() }; }

ListPane::ListPane(ViewServices& services, QWidget* parent) : QWidget(parent), services_(services)
{
    fillBackground(this, BrandColor::paneBackground());
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    countBar_ = new QWidget(this);
    QHBoxLayout* bar = dividedBarRow(countBar_, 0);
    countLabel_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), countBar_);
    bar->addWidget(countLabel_);
    bar->addStretch(1);
    exportButton_ = new ExportButton(countBar_);
    exportButton_->setAccessibleName(shownText(exportButton_->text()));
    // The selection is read at the moment of the click, so the button needs no update when it
    // changes; with nothing selected, no signal goes out.
    connect(exportButton_, &QAbstractButton::clicked, this, [this] {
        if (const auto e = services_.selection->selectedEvent()) Q_EMIT exportRequested(*e);
    });
    bar->addWidget(exportButton_);
    layout_->addWidget(countBar_);

    // posted carries notifications of every name, hence the filter. The export starts here whether
    // or not the button is visible.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString& name, const QVariantMap&) {
                if (name != QLatin1String(triggerCSVExportNotification)) return;
                if (const auto e = services_.selection->selectedEvent()) Q_EMIT exportRequested(*e);
            });
    connect(services_.selection, &WindowSelection::selectionChanged, this, &ListPane::refresh);
    // A pane whose last reads succeeded ignores the retry and does no reading.
    connect(services_.context, &ModelContext::retryReads, this, [this] {
        if (unread_) refresh();
    });
    // Whether there is an active event at all (the portfolio or the empty
    // state) and the counts follow the records the bar counts.
    const QSet<QString> counted{ Event::entity().name, Contact::entity().name, Opportunity::entity().name,
                                 FollowUpDraft::entity().name };
    connect(services_.context, &ModelContext::entitiesChanged, this, [this, counted](const QSet<QString>& types) {
        if (types.intersects(counted)) refresh();
    });
    // Has to come last: it inserts into layout_ and updates the bar's widgets, all made above. It
    // also makes the first content view.
    refresh();
}

QString ListPane::countText() const { return countLabel_->text(); }

void ListPane::refresh()
{
    const WindowSelection& sel = *services_.selection;
    const auto eventID = sel.selectedEvent();
    StoreWindowData& data = *services_.data;
    using C = ListPaneRules::Content;
    // The selected event, and (only to choose between the portfolio and the
    // empty state) whether any event is active. Neither is known from a read
    // that failed: the pane keeps the view it shows, or says the event could
    // not be read, and reads again on the context's retryReads().
    const StoreRead<Event*> found = watchedRead(services_.context, [&] { return eventID ? data.event(*eventID) : nullptr; });
    // Null has two meanings from here on, no such event or a failed read; found.ok() tells them
    // apart.
    Event* event = found.ok() ? found.value() : nullptr;
    // Counted in SQL: read at every store change, it reads no event.
    StoreRead<int> active = 0;
    // Skipped when the event was found, since one event is then enough for the choice and 1 is
    // passed below in place of the count.
    if (found.ok() && !event) active = data.activeEventCount();
    unread_ = found.failed() || active.failed();
    C content;
    if (!unread_) {
        content = ListPaneRules::content(eventID.has_value(), sel.listMode(), event ? 1 : active.value(),
                                         event != nullptr);
    } else if (!eventID) {
        content = C::PortfolioDashboard; // which says what it could not read
    } else if (eventID == shownEvent_ && shownRecord_) {
        event = shownRecord_; // the event as last read: records stay for the life of the context
        content = ListPaneRules::content(true, sel.listMode(), 1, true);
    } else {
        content = C::Unread;
    }
    // An unchanged kind and event keep the same widget, so a store change that alters only the
    // counts does not rebuild the view. shownRecord_ is replaced only together with the view.
    if (!contentWidget_ || content != content_ || eventID != shownEvent_) {
        content_ = content;
        shownEvent_ = eventID;
        shownRecord_ = event;
        if (contentWidget_) {
            layout_->removeWidget(contentWidget_);
            contentWidget_->hide();
            // The old view leaves the layout and is hidden at once, but is destroyed only back in
            // the event loop, so a refresh that began in one of its own signals does not delete it
            // under the running call.
            contentWidget_->deleteLater();
        }
        contentWidget_ = PaneViewFactory::makeListView(content, event, services_,
                                                       [this] { Q_EMIT settingsRequested(); }, this);
        ++viewsMade_;
        contentWidget_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Index 0 puts the view above the count bar, and the stretch of 1 gives it the height the
        // bar does not take.
        layout_->insertWidget(0, contentWidget_, 1);
    }
    updateCountBar();
}

void ListPane::updateCountBar()
{
    const WindowSelection& sel = *services_.selection;
    StoreWindowData& data = *services_.data;
    const auto eventID = sel.selectedEvent();
    const ListMode mode = sel.listMode();
    const bool show = ListPaneRules::showsCountBar(eventID.has_value(), mode);
    countBar_->setVisible(show);
    exportButton_->setVisible(ListPaneRules::showsExportButton(mode));
    // Returning here also guards *eventID below: showsCountBar() must be false when nothing is
    // selected.
    if (!show) {
        countLabel_->clear();
        return;
    }
    // Counted from what the store holds: a count that could not be read says so.
    const StoreRead<std::optional<qint64>> counted = watchedRead(services_.context, [&]() -> std::optional<qint64> {
        Event* event = data.event(*eventID);
        // No value means there is no event to count for, which is kept apart from a count of 0 and
        // from a failed read.
        if (!event || event->isDeleted()) return std::nullopt;
        return countOf(event, mode);
    });
    QString text;
    if (counted.failed()) {
        // The event itself may have been read well while its count failed; raising the flag here
        // lets retryReads() bring that count back too.
        unread_ = true;
        text = UnreadText::line();
        countLabel_->setToolTip(plainToolTip(counted.error()));
    } else {
        text = counted.value() ? ListPaneRules::countText(mode, *counted.value())
                               : ListPaneRules::countText(mode, 0, true);
        countLabel_->setToolTip(QString());
    }
    if (countLabel_->text() != text) countLabel_->setText(text);
}

// A stored event's figures are asked in SQL; one that is not saved yet has
// its lists in memory.
qint64 ListPane::countOf(Event* event, ListMode mode)
{
    // A null context selects the in-memory lists in the cases below.
    ModelContext* ctx = event->modelContext();
    qint64 n = 0;
    switch (mode) {
    // The dashboard has nothing to count and leaves n at 0.
    case ListMode::Dashboard: break;
    case ListMode::Contacts:
        n = ctx ? ctx->fetchCount(FetchDescriptor<Contact>{ {}, {}, std::nullopt, Contact::eventKey == event })
                : event->contacts().size();
        break;
    case ListMode::Companies: {
        QStringList companies;
        if (ctx) {
            FetchDescriptor<Contact> d;
            d.where = Contact::eventKey == event;
            Projection<Contact> columns;
            const auto company = columns.add(Contact::companyKey);
            // Asks for the company column alone and adds one entry per contact, repeats included;
            // companyCount() makes the figure from that list, the same way for both sources.
            ctx->project(d, columns, [&](const ProjectedRow& row) { companies << row.text(company); });
        } else {
            for (Contact* c : event->contacts()) companies << c->company();
        }
        n = ListPaneRules::companyCount(companies);
        break;
    }
    case ListMode::Opportunities:
        n = ctx ? ctx->fetchCount(FetchDescriptor<Opportunity>{ {}, {}, std::nullopt, Opportunity::eventKey == event })
                : event->opportunities().size();
        break;
    case ListMode::Drafts: {
        if (!ctx) break; // an event in no store has no drafts listed
        // The counts come back keyed by event, and value() yields 0 for an event that has no
        // entry.
        n = FollowUpDraft::countPerEvent(ctx, {}).value(event->persistentID());
        break;
    }
    }
    return n;
}

} // namespace qm
