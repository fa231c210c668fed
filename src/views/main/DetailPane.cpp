#include "views/main/DetailPane.h"

#include "views/main/PaneWidgets.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SectionCard.h"
#include "views/main/StoreWindowData.h"
#include "views/kit/SystemSymbol.h"
#include "views/kit/TierBadge.h"
#include "views/main/WindowSelection.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

struct Field {
    QString label;
    QString value;
};

QWidget* detailCard(const QString& title, const std::optional<QString>& tier, const QList<Field>& fields,
                    QLabel** titleOut, QWidget* parent)
{
    const ScrollPage page = makeScrollPage(parent);
    QWidget* host = page.host;
    QVBoxLayout* v = page.column;
    v->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    if (tier) header->addWidget(new TierBadge(tier, host));
    auto* t = plainLabel(title, BrandFont::titleLarge(), BrandColor::textPrimary(), host);
    t->setWordWrap(true);
    *titleOut = t;
    header->addWidget(t, 1);
    v->addLayout(header);
    auto* card = new SectionCard(std::nullopt, std::nullopt, nullptr, host);
    for (const Field& f : fields) {
        if (f.value.isEmpty()) continue;
        card->contentLayout()->addWidget(plainLabel(f.label, BrandFont::caption(), BrandColor::textTertiary(), card));
        auto* value = plainLabel(f.value, BrandFont::bodyRegular(), BrandColor::textPrimary(), card);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        card->contentLayout()->addWidget(value);
    }
    v->addWidget(card);
    v->addStretch(1);
    return page.scroll;
}

} // namespace

DetailPane::DetailPane(WindowSelection& selection, StoreWindowData& data, QWidget* parent)
    : QWidget(parent), selection_(selection), data_(data)
{
    fillBackground(this, BrandColor::paneBackground());
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&selection_, &WindowSelection::selectedEventChanged, this, &DetailPane::refresh);
    connect(&selection_, &WindowSelection::listModeChanged, this, &DetailPane::refresh);
    connect(&selection_, &WindowSelection::itemSelectionChanged, this, &DetailPane::refresh);
    if (data_.context())
        connect(data_.context(), &ModelContext::changed, this, [this] {
            if (refreshQueued_) return;
            refreshQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                refreshQueued_ = false;
                refresh();
            });
        });
    refresh();
}

void DetailPane::refresh()
{
    const auto eventID = selection_.selectedEvent();
    Event* event = eventID ? data_.event(*eventID) : nullptr;
    Contact* contact = selection_.selectedContact() ? data_.contact(*selection_.selectedContact()) : nullptr;
    Opportunity* opportunity =
        selection_.selectedOpportunity() ? data_.opportunity(*selection_.selectedOpportunity()) : nullptr;
    FollowUpDraft* draft = selection_.selectedDraft() ? data_.draftRecord(*selection_.selectedDraft()) : nullptr;
    DetailPaneRules::Selection sel{ event != nullptr, contact != nullptr, selection_.selectedCompany().has_value(),
                                    opportunity != nullptr, draft != nullptr };
    shown_ = DetailPaneRules::resolve(selection_.listMode(), sel);

    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    placeholderText_ = nullptr;
    title_ = nullptr;
    QWidget* w = nullptr;
    const QLocale locale;
    switch (shown_.content) {
    case DetailPaneRules::Content::Placeholder: {
        w = new QWidget(this);
        auto* v = new QVBoxLayout(w);
        v->setSpacing(12);
        v->addStretch(1);
        v->addWidget(new SystemSymbol(shown_.symbol, 28, BrandColor::border(), w), 0, Qt::AlignHCenter);
        placeholderText_ = plainLabel(shown_.text, BrandFont::bodyRegular(), BrandColor::textSecondary(), w);
        v->addWidget(placeholderText_, 0, Qt::AlignHCenter);
        v->addStretch(1);
        break;
    }
    case DetailPaneRules::Content::Contact:
        w = detailCard(contact->fullName(), contact->tier(),
                       { { tr("Company"), contact->displayCompany() },
                         { tr("Title"), contact->title().value_or(QString()) },
                         { tr("Email"), contact->email().value_or(QString()) },
                         { tr("Phone"), contact->phone().value_or(QString()) },
                         { tr("Status"), contact->status() } },
                       &title_, this);
        break;
    case DetailPaneRules::Content::Company: {
        QStringList people;
        const QString key = selection_.selectedCompany()->trimmed().toLower();
        for (Contact* c : event->contacts())
            if (c->company().trimmed().toLower() == key) people << c->fullName();
        w = detailCard(*selection_.selectedCompany(), std::nullopt, { { tr("Contacts"), people.join(u'\n') } }, &title_,
                       this);
        break;
    }
    case DetailPaneRules::Content::Opportunity:
        w = detailCard(opportunity->title(), std::nullopt,
                       { { tr("Company"), opportunity->companyName() },
                         { tr("Stage"), opportunity->stage() },
                         { tr("Value"), opportunity->value() ? locale.toCurrencyString(*opportunity->value(),
                                                                                         opportunity->currency())
                                                              : QString() },
                         { tr("Next step"), opportunity->nextStep() } },
                       &title_, this);
        break;
    case DetailPaneRules::Content::Draft:
        w = detailCard(draft->subject(), std::nullopt,
                       { { tr("To"), draft->contact() ? draft->contact()->fullName() : QString() },
                         { tr("Status"), draft->status() },
                         { tr("Body"), draft->body() } },
                       &title_, this);
        break;
    }
    content_ = w;
    layout_->addWidget(w, 1);
}

} // namespace qm
