/*
 * Shows and edits the identity fields of one contact in a two-column grid, built twice: a page of
 * labels and links, and a page of line editors. A field is known everywhere by its index, which
 * selects its caption, its widgets and, through valueOf and write, the property of the record.
 * showContact carries values from the record to both pages, whichever is in front; an edit goes
 * the other way, from a StoredText through write into contact_. The header's editing switch only
 * changes the page.
 */
#include "views/contacts/ContactIdentitySection.h"

#include "views/contacts/ContactDetailRules.h"
#include "views/contacts/ContactLinkButton.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/kit/Accessibility.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/StoredText.h"
#include "views/kit/LinkTarget.h"
#include "views/kit/PlainLabel.h"
#include "model/Contact.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qm {

namespace {
// The order is shared with labels(), the widget lists and the grid, so a new field must take the
// same position in labels() and get a case in both valueOf and write.
enum Field { First, Last, CompanyName, Title, Email, Phone, LinkedIn, Country, City };

// Gives the fields one type, so that callers can treat an absent value and a plain string alike.
std::optional<QString> valueOf(const Contact& c, int f)
{
    switch (f) {
    case First: return c.firstName();
    case Last: return c.lastName();
    case CompanyName: return c.company();
    case Title: return c.title();
    case Email: return c.email();
    case Phone: return c.phone();
    case LinkedIn: return c.linkedinURL();
    case Country: return c.country();
    case City: return c.city();
    }
    // Reached only by an index outside the enum, as f is a plain int.
    return std::nullopt;
}
} // namespace

QStringList ContactIdentitySection::labels()
{
    return { QStringLiteral("First Name"), QStringLiteral("Last Name"), QStringLiteral("Company"),
             QStringLiteral("Title"),      QStringLiteral("Email"),     QStringLiteral("Phone"),
             QStringLiteral("LinkedIn"),   QStringLiteral("Country"),   QStringLiteral("City") };
}

ContactIdentitySection::ContactIdentitySection(QWidget* parent) : EditableContactSection(tr("Identity"), Symbol::None, parent)
{
    QVBoxLayout* v = column();
    modes_ = new QStackedWidget(this);
    auto* display = new QWidget(modes_);
    auto* edit = new QWidget(modes_);
    auto* dg = new QGridLayout(display);
    auto* eg = new QGridLayout(edit);
    for (QGridLayout* g : { dg, eg }) {
        g->setContentsMargins(0, 0, 0, 0);
        g->setVerticalSpacing(10);
        g->setColumnStretch(0, 1);
        g->setColumnStretch(1, 1);
    }
    // The two columns share the width equally, whatever their texts: a cell
    // asks for no width of its own, long values wrap and links shorten.
    auto equalShare = [](QWidget* cell) {
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return cell;
    };
    const QStringList names = labels();
    for (int i = 0; i < names.size(); ++i) {
        auto* cell = equalShare(new QWidget(display));
        auto* cv = new QVBoxLayout(cell);
        cv->setContentsMargins(0, 0, 0, 0);
        cv->setSpacing(2);
        cv->addWidget(plainLabel(names[i], BrandFont::caption(), BrandColor::textTertiary(), cell));
        QLabel* value = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textPrimary(), cell);
        value->setWordWrap(true);
        setCaptionedValue(value, names[i]);
        cv->addWidget(value);
        values_.append(value);
        ContactLinkButton* link = nullptr;
        // Only these two fields can become links. The others get a null entry in links_, which
        // keeps its indexes equal to those of values_.
        if (i == Email || i == LinkedIn) {
            link = new ContactLinkButton(cell);
            link->hide();
            cv->addWidget(link, 0, Qt::AlignLeft);
        }
        links_.append(link);
        // Two fields to a row: Email, index 4, lands in row 2, column 0, and Phone, index 5,
        // beside it in column 1.
        dg->addWidget(cell, i / 2, i % 2);

        auto* ecell = equalShare(new QWidget(edit));
        auto* ev = new QVBoxLayout(ecell);
        ev->setContentsMargins(0, 0, 0, 0);
        ev->setSpacing(2);
        ev->addWidget(plainLabel(names[i], BrandFont::caption(), BrandColor::textTertiary(), ecell));
        auto* editor = new QLineEdit(ecell);
        editor->setPlaceholderText(names[i]);
        editor->setAccessibleName(names[i]);
        editor->setFont(BrandFont::bodyRegular());
        ev->addWidget(editor);
        editors_.append(editor);
        // The callback holds the index but no contact: write looks up contact_ when it runs, so
        // the editors serve one contact after another.
        texts_.append(new StoredText(editor, [this, i](const QString& text) { write(i, text); }));
        eg->addWidget(ecell, i / 2, i % 2);
    }
    modes_->addWidget(display);
    modes_->addWidget(edit);
    v->addWidget(modes_);
    // The contact is shown again by the detail, which watches its reads.
    connect(header_, &ContactSectionHeader::editingChanged, this,
            [this](bool on) { modes_->setCurrentIndex(on ? 1 : 0); });
}

QString ContactIdentitySection::shownValue(int field) const
{
    // isHidden tells whether the link itself was hidden, so the answer is right even while the
    // display page or the whole card is not on screen. An index out of range yields null from
    // value() and ends in an empty string.
    if (ContactLinkButton* l = links_.value(field); l && !l->isHidden()) return l->text();
    return values_.value(field) ? values_[field]->text() : QString();
}

void ContactIdentitySection::write(int field, const QString& text)
{
    Contact* c = contact_;
    if (!c) return;
    // Text equal to the record is not written again. An absent value counts as empty here, so an
    // empty editor over an absent phone number leaves the record untouched.
    if (valueOf(*c, field).value_or(QString()) == text) return;
    // First name, last name and company take the text as it is; the other fields are optional and
    // take the result of optionalText.
    const auto opt = ContactDetailRules::optionalText(text);
    switch (field) {
    case First: c->setFirstName(text); break;
    case Last: c->setLastName(text); break;
    case CompanyName: c->setCompany(text); break;
    case Title: c->setTitle(opt); break;
    case Email: c->setEmail(opt); break;
    case Phone: c->setPhone(opt); break;
    case LinkedIn: c->setLinkedinURL(opt); break;
    case Country: c->setCountry(opt); break;
    case City: c->setCity(opt); break;
    }
}

void ContactIdentitySection::showContact(Contact* c)
{
    // Another contact's values replace the editors' at once, so that no
    // text of one contact is ever written into another.
    const bool another = c != contact_;
    // Set before the editors are loaded, since write sends whatever reaches it to contact_.
    contact_ = c;
    if (!c) return;
    for (int i = 0; i < values_.size(); ++i) {
        const std::optional<QString> value = valueOf(*c, i);
        const bool empty = !value || value->isEmpty();
        std::optional<QUrl> url;
        // url stays empty when LinkTarget finds no usable address in the text; the value is then
        // shown as an ordinary label instead of a link.
        if (!empty && i == Email) url = LinkTarget::mail(*value);
        if (!empty && i == LinkedIn) url = LinkTarget::web(*value);
        QLabel* label = values_[i];
        // Exactly one of link and label is left unhidden, which shownValue relies on. url is only
        // ever set for Email and LinkedIn, so links_[i] is not null in this branch.
        if (url) {
            links_[i]->setLink(*value, *url);
            links_[i]->show();
            label->hide();
        } else {
            if (links_[i]) links_[i]->hide();
            label->show();
            const QString text = empty ? QStringLiteral("—") : *value;
            if (label->text() != text) label->setText(text);
            setLabelColor(label, empty ? BrandColor::textTertiary() : BrandColor::textPrimary());
            // The dash stands for a missing value and is not part of the record, so it cannot be
            // selected.
            label->setTextInteractionFlags(empty ? Qt::NoTextInteraction : Qt::TextSelectableByMouse);
        }
        if (another) texts_[i]->load(value.value_or(QString()));
        else texts_[i]->show(value.value_or(QString()));
    }
}

} // namespace qm
