/*
 * Shows one record of a fixed kind as a title and a block of labelled lines, and rebuilds both
 * from the record when a new item is set or the store reports a change. The kind chosen at
 * construction decides which pointer of the item is read. For contacts there is also an editor for
 * the job title; its typing goes straight to the record, while refreshes bring the stored value
 * back into the editor.
 */
#include "views/main/StandInDetailView.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/EditorText.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SectionCard.h"
#include "views/main/PaneWidgets.h"
#include "views/main/ViewServices.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

StandInDetailView::StandInDetailView(DetailPaneRules::Content kind, ViewServices& services, QWidget* parent)
    : DetailView(parent), kind_(kind), services_(services)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const ScrollPage page = makeScrollPage(this);
    outer->addWidget(page.scroll);
    page.column->setSpacing(16);
    title_ = plainLabel(QString(), BrandFont::titleLarge(), BrandColor::textPrimary(), page.host);
    title_->setObjectName(QStringLiteral("detailTitle"));
    title_->setWordWrap(true);
    page.column->addWidget(title_);
    auto* card = new SectionCard(std::nullopt, std::nullopt, nullptr, page.host);
    // The editor is made for the contact kind only, and the contact branch of refresh() relies on
    // it being there.
    if (kind_ == DetailPaneRules::Content::Contact) {
        titleEditor_ = new QLineEdit(card);
        titleEditor_->setPlaceholderText(tr("Title"));
        titleEditor_->setAccessibleName(tr("Title"));
        // textEdited is sent for typing but not for text set by code, so filling the editor from
        // the record does not write back to the record.
        connect(titleEditor_, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (!item_.contact) return;
            // An emptied editor stores no title at all rather than an empty string.
            item_.contact->setTitle(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        });
        card->contentLayout()->addWidget(titleEditor_);
    }
    fields_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textPrimary(), card);
    fields_->setWordWrap(true);
    fields_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->contentLayout()->addWidget(fields_);
    page.column->addWidget(card);
    page.column->addStretch(1);
    connect(services_.context, &ModelContext::entitiesChanged, this, &StandInDetailView::refresh);
}

void StandInDetailView::showItem(const DetailItem& item)
{
    // Stored before refreshing, because refresh() reads only item_; later store changes then
    // redraw this same item.
    item_ = item;
    refresh();
}

void StandInDetailView::refresh()
{
    // Both texts start empty, so an item without a record of this kind blanks the title and the
    // lines instead of leaving the previous item's.
    QString title;
    QStringList lines;
    auto add = [&lines](const QString& label, const QString& value) {
        // An empty value drops its whole line, label included, which lets the cases below pass
        // missing fields as empty strings.
        if (!value.isEmpty()) lines << label + QStringLiteral(": ") + value;
    };
    using C = DetailPaneRules::Content;
    switch (kind_) {
    case C::Contact:
        if (Contact* c = item_.contact) {
            title = c->fullName();
            showStoredText(titleEditor_, c->title().value_or(QString()));
            add(tr("Company"), c->displayCompany());
            add(tr("Email"), c->email().value_or(QString()));
            add(tr("Phone"), c->phone().value_or(QString()));
            add(tr("Status"), c->status());
        }
        break;
    case C::Company:
        // The event is needed as well as the name, because the people listed are those of this
        // event alone.
        if (item_.company && item_.event) {
            title = *item_.company;
            // Name and contacts are compared trimmed and in lower case, so the company "Acme "
            // also gathers contacts stored under "acme". The title above keeps the text as given.
            const QString key = item_.company->trimmed().toLower();
            QStringList people;
            for (Contact* c : item_.event->contacts())
                if (c->company().trimmed().toLower() == key) people << c->fullName();
            add(tr("Contacts"), people.join(QStringLiteral(", ")));
        }
        break;
    case C::Opportunity:
        if (Opportunity* o = item_.opportunity) {
            title = o->title();
            add(tr("Company"), o->companyName());
            add(tr("Stage"), o->stage());
            // The test is for a value being present, so an amount of 0 is still shown. The number
            // format follows the default locale, and the currency is the opportunity's own.
            if (o->value()) add(tr("Value"), QLocale().toCurrencyString(*o->value(), o->currency()));
            add(tr("Next step"), o->nextStep());
        }
        break;
    case C::Draft:
        if (FollowUpDraft* d = item_.draft) {
            title = d->subject();
            // A draft without a contact yields an empty recipient, and add() then leaves the line
            // out.
            add(tr("To"), d->contact() ? d->contact()->fullName() : QString());
            add(tr("Status"), d->status());
            add(tr("Body"), d->body());
        }
        break;
    case C::Placeholder: break;
    }
    if (title_->text() != title) title_->setText(title);
    const QString text = lines.join(u'\n');
    // The fields can be selected with the mouse, and replacing the text would drop that selection;
    // a store change that alters nothing here leaves it standing.
    if (fields_->text() != text) fields_->setText(text);
}

} // namespace qm
