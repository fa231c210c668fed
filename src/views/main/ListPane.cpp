#include "views/main/ListPane.h"

#include "views/main/PaneWidgets.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/NotificationCenter.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/SectionCard.h"
#include "views/main/SelectionStepper.h"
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
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

constexpr int idRole = Qt::UserRole + 1;

class ExportButton : public QAbstractButton {
public:
    explicit ExportButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(QCoreApplication::translate("ListPane", "Export"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        return { QFontMetrics(makeBrandFont(11, BrandWeight::Medium)).horizontalAdvance(text()) + 20, 18 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(BrandColor::accent());
        p.setFont(makeBrandFont(10));
        p.drawText(QRect(0, 0, 12, height()), Qt::AlignCenter, symbolGlyph(QStringLiteral("square.and.arrow.up")));
        p.setFont(makeBrandFont(11, BrandWeight::Medium));
        p.drawText(QRect(16, 0, width() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

QWidget* summaryCard(const QString& title, const QStringList& lines, QWidget* parent)
{
    const ScrollPage page = makeScrollPage(parent);
    QWidget* host = page.host;
    QVBoxLayout* v = page.column;
    v->addWidget(plainLabel(title, BrandFont::titleLarge(), BrandColor::textPrimary(), host));
    auto* card = new SectionCard(std::nullopt, std::nullopt, nullptr, host);
    for (const QString& line : lines) card->contentLayout()->addWidget(plainLabel(line, BrandFont::bodyRegular(), BrandColor::textSecondary(), card));
    v->addWidget(card);
    v->addStretch(1);
    return page.scroll;
}

} // namespace

ListPane::ListPane(WindowSelection& selection, StoreWindowData& data, QWidget* parent)
    : QWidget(parent), selection_(selection), data_(data)
{
    fillBackground(this, BrandColor::paneBackground());
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    countBar_ = new QWidget(this);
    auto* barOuter = new QVBoxLayout(countBar_);
    barOuter->setContentsMargins(0, 0, 0, 0);
    barOuter->setSpacing(0);
    auto* divider = new QFrame(countBar_);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E5DFD8;"));
    barOuter->addWidget(divider);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 16, 8);
    bar->setSpacing(0);
    countLabel_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), countBar_);
    bar->addWidget(countLabel_);
    bar->addStretch(1);
    exportButton_ = new ExportButton(countBar_);
    connect(exportButton_, &QAbstractButton::clicked, this, [this] {
        if (const auto e = selection_.selectedEvent()) Q_EMIT exportRequested(*e);
    });
    bar->addWidget(exportButton_);
    barOuter->addLayout(bar);
    layout_->addWidget(countBar_);

    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString& name, const QVariantMap&) {
                if (name != QLatin1String(triggerCSVExportNotification)) return;
                if (const auto e = selection_.selectedEvent()) Q_EMIT exportRequested(*e);
            });
    auto invalidate = [this] {
        contentValid_ = false;
        refresh();
    };
    connect(&selection_, &WindowSelection::selectedEventChanged, this, invalidate);
    connect(&selection_, &WindowSelection::listModeChanged, this, invalidate);
    connect(&selection_, &WindowSelection::itemSelectionChanged, this, &ListPane::syncListSelection);
    if (data_.context())
        connect(data_.context(), &ModelContext::changed, this, [this] {
            if (refreshQueued_) return;
            refreshQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                refreshQueued_ = false;
                contentValid_ = false;
                refresh();
            });
        });
    refresh();
}

QString ListPane::countText() const { return countLabel_->text(); }

void ListPane::refresh()
{
    if (!contentValid_) rebuildContent();
    updateCountBar();
}

void ListPane::rebuildContent()
{
    contentValid_ = true;
    const auto eventID = selection_.selectedEvent();
    Event* event = eventID ? data_.event(*eventID) : nullptr;
    content_ = ListPaneRules::content(eventID.has_value(), selection_.listMode(), data_.activeEvents().size());

    if (contentWidget_) {
        layout_->removeWidget(contentWidget_);
        contentWidget_->hide();
        contentWidget_->deleteLater();
    }
    itemList_ = nullptr;
    QWidget* w = nullptr;
    using C = ListPaneRules::Content;
    switch (content_) {
    case C::NoEvents:
        w = new QMEmptyState(ListPaneRules::emptyIcon(), ListPaneRules::emptyTitle(), ListPaneRules::emptyMessage(),
                             QMEmptyState::CTA{ ListPaneRules::emptyAction(), [this] { Q_EMIT settingsRequested(); },
                                                QStringLiteral("gearshape") },
                             this);
        break;
    case C::PortfolioDashboard: {
        QStringList lines;
        int contacts = 0;
        const QList<Event*> active = data_.activeEvents();
        for (Event* e : active) contacts += int(e->contacts().size());
        lines << tr("%1 active events").arg(active.size()) << tr("%1 contacts").arg(contacts);
        w = summaryCard(tr("Portfolio"), lines, this);
        break;
    }
    case C::EventDashboard: {
        QStringList lines;
        if (event) {
            lines << tr("%1 contacts").arg(event->contacts().size()) << tr("%1 met").arg(event->metCount())
                  << tr("%1 opportunities").arg(event->opportunities().size());
        }
        w = summaryCard(event ? event->name() : QString(), lines, this);
        break;
    }
    case C::Contacts:
    case C::Companies:
    case C::Opportunities:
    case C::Drafts: {
        auto* list = new QListWidget(this);
        list->setFrameShape(QFrame::NoFrame);
        list->setFont(BrandFont::bodyRegular());
        list->setStyleSheet(QStringLiteral("QListWidget { background: #F5F2EE; } QListWidget::item { padding: 6px 10px; }"
                                           "QListWidget::item:selected { background: #2D5F3F; color: white; }"));
        if (event) {
            if (content_ == C::Contacts) {
                QVector<ContactEntry> entries = data_.contactsOf(event->id());
                for (const QUuid& id : SelectionStepper::contactOrder(entries)) {
                    for (const auto& c : entries)
                        if (c.id == id) {
                            auto* item = new QListWidgetItem(SelectionStepper::fullName(c.firstName, c.lastName), list);
                            item->setData(idRole, c.id);
                        }
                }
            } else if (content_ == C::Companies) {
                for (const QString& company : SelectionStepper::companyOrder(data_.contactsOf(event->id()))) {
                    auto* item = new QListWidgetItem(company, list);
                    item->setData(idRole, company);
                }
            } else if (content_ == C::Opportunities) {
                for (const QUuid& id : SelectionStepper::opportunityOrder(data_.opportunitiesOf(event->id())))
                    if (Opportunity* o = data_.opportunity(id)) {
                        auto* item = new QListWidgetItem(o->title().isEmpty() ? o->companyName() : o->title(), list);
                        item->setData(idRole, id);
                    }
            } else {
                for (FollowUpDraft* d : data_.allDrafts()) {
                    Contact* c = d->contact();
                    if (!c || c->isDeleted() || !c->event() || c->event()->id() != event->id()) continue;
                    auto* item = new QListWidgetItem(d->subject().isEmpty() ? c->fullName() : d->subject(), list);
                    item->setData(idRole, d->id());
                }
            }
        }
        connect(list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
            if (!item) return;
            const QVariant v = item->data(idRole);
            switch (content_) {
            case C::Contacts: selection_.setSelectedContact(v.toUuid()); break;
            case C::Companies: selection_.setSelectedCompany(v.toString()); break;
            case C::Opportunities: selection_.setSelectedOpportunity(v.toUuid()); break;
            case C::Drafts: selection_.setSelectedDraft(v.toUuid()); break;
            default: break;
            }
        });
        itemList_ = list;
        w = list;
        break;
    }
    }
    contentWidget_ = w;
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout_->insertWidget(0, w, 1);
    syncListSelection();
}

void ListPane::syncListSelection()
{
    if (!itemList_) return;
    QVariant want;
    switch (content_) {
    case ListPaneRules::Content::Contacts:
        if (auto c = selection_.selectedContact()) want = *c;
        break;
    case ListPaneRules::Content::Companies:
        if (auto c = selection_.selectedCompany()) want = *c;
        break;
    case ListPaneRules::Content::Opportunities:
        if (auto o = selection_.selectedOpportunity()) want = *o;
        break;
    case ListPaneRules::Content::Drafts:
        if (auto d = selection_.selectedDraft()) want = *d;
        break;
    default: break;
    }
    const QSignalBlocker block(itemList_);
    for (int i = 0; i < itemList_->count(); ++i) {
        if (want.isValid() && itemList_->item(i)->data(idRole) == want) {
            itemList_->setCurrentRow(i);
            itemList_->scrollToItem(itemList_->item(i));
            return;
        }
    }
    itemList_->setCurrentRow(-1);
}

void ListPane::updateCountBar()
{
    const auto eventID = selection_.selectedEvent();
    const ListMode mode = selection_.listMode();
    const bool show = ListPaneRules::showsCountBar(eventID.has_value(), mode);
    countBar_->setVisible(show);
    exportButton_->setVisible(ListPaneRules::showsExportButton(mode));
    if (!show) {
        countLabel_->clear();
        return;
    }
    Event* event = data_.event(*eventID);
    if (!event || event->isDeleted()) {
        countLabel_->setText(ListPaneRules::countText(mode, 0, true));
        return;
    }
    qint64 n = 0;
    switch (mode) {
    case ListMode::Dashboard: break;
    case ListMode::Contacts: n = event->contacts().size(); break;
    case ListMode::Companies: {
        QStringList companies;
        for (Contact* c : event->contacts()) companies << c->company();
        n = ListPaneRules::companyCount(companies);
        break;
    }
    case ListMode::Opportunities: n = event->opportunities().size(); break;
    case ListMode::Drafts: {
        QVector<ListPaneRules::DraftOwner> owners;
        for (FollowUpDraft* d : data_.allDrafts()) {
            Contact* c = d->contact();
            ListPaneRules::DraftOwner o{ c != nullptr, c && c->isDeleted(), std::nullopt };
            if (c && c->event()) o.contactEventID = c->event()->id();
            owners.append(o);
        }
        n = ListPaneRules::draftCount(owners, event->id());
        break;
    }
    }
    countLabel_->setText(ListPaneRules::countText(mode, n));
}

} // namespace qm
