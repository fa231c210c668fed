/*
 * Shows the longer texts about a contact, each in a box holding a caption, a read-only label and
 * an editor, of which the label or the editor is visible. A field is known by its index, which
 * runs in step through fieldLabels, the two switches and fields_. showContact brings the record's
 * values into the boxes, and each StoredText sends edits back through write to whichever contact
 * contact_ then points to.
 */
#include "views/contacts/ContactIntelligenceSection.h"

#include "views/contacts/ContactDetailRules.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/StoredText.h"
#include "views/kit/PlainLabel.h"
#include "model/Contact.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qm {

namespace {
// The position of a label decides which property it captions: "Watch Outs" at index 3 goes with
// case 3 of both functions below. Reordering the list alone would put texts under the wrong
// captions.
const QStringList& fieldLabels()
{
    static const QStringList labels{ QStringLiteral("Who They Are"), QStringLiteral("Why Meet"),
                                     QStringLiteral("Approach Angle"), QStringLiteral("Watch Outs"),
                                     QStringLiteral("Company Snapshot") };
    return labels;
}

std::optional<QString> intelligenceValueOf(const Contact& c, int i)
{
    switch (i) {
    case 0: return c.whoTheyAre();
    case 1: return c.whyMeet();
    case 2: return c.approachAngle();
    case 3: return c.watchOuts();
    // Index 4, and with it any other number, means the company snapshot. A field added to
    // fieldLabels therefore needs its own case here and in write.
    default: return c.companySnapshot();
    }
}

void write(Contact& c, int i, const std::optional<QString>& v)
{
    switch (i) {
    case 0: c.setWhoTheyAre(v); break;
    case 1: c.setWhyMeet(v); break;
    case 2: c.setApproachAngle(v); break;
    case 3: c.setWatchOuts(v); break;
    default: c.setCompanySnapshot(v); break;
    }
}
} // namespace

ContactIntelligenceSection::ContactIntelligenceSection(QWidget* parent) : EditableContactSection(tr("Intelligence"), Symbol::brain, parent)
{
    QVBoxLayout* v = column();
    auto* content = new QVBoxLayout;
    content->setSpacing(10);
    for (int i = 0; i < fieldLabels().size(); ++i) {
        auto* box = new QWidget(this);
        auto* bv = new QVBoxLayout(box);
        bv->setContentsMargins(0, 0, 0, 0);
        bv->setSpacing(2);
        bv->addWidget(plainLabel(fieldLabels()[i], BrandFont::caption(), BrandColor::textTertiary(), box));
        QLabel* text = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textPrimary(), box);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        bv->addWidget(text);
        auto* editor = new AutoSizingTextEditor(QString(), BrandFont::bodyRegular(), 40, box);
        editor->setAccessibleName(fieldLabels()[i]);
        bv->addWidget(editor);
        content->addWidget(box);
        auto* stored = new StoredText(editor, [this, i](const QString& t) {
            // contact_ is null until the first showContact and after one with null; an edit is
            // then dropped.
            if (contact_) write(*contact_, i, ContactDetailRules::optionalText(t));
        });
        fields_.append({ fieldLabels()[i], box, text, editor, stored });
    }
    v->addLayout(content);
}

// Goes by the hidden flag of each box, set in showContact, and so does not depend on the card
// being on screen.
QStringList ContactIntelligenceSection::shownFields() const
{
    QStringList out;
    for (const Field& f : fields_)
        if (!f.box->isHidden()) out.append(f.label);
    return out;
}

// The label must match the caption exactly; any other text gives null.
AutoSizingTextEditor* ContactIntelligenceSection::editorOf(const QString& label) const
{
    for (const Field& f : fields_)
        if (f.label == label) return f.editor;
    return nullptr;
}

void ContactIntelligenceSection::showContact(Contact* c)
{
    const bool another = c != contact_;
    contact_ = c;
    if (!c) return;
    // The mode is taken from the header on every call and applied to each field below.
    const bool editing = header_->isEditing();
    for (int i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        const auto value = intelligenceValueOf(*c, i);
        // Applies in edit mode too: a field whose value is absent or empty has its whole box
        // hidden, editor included.
        f.box->setVisible(value && !value->isEmpty());
        f.text->setVisible(!editing);
        f.editor->setVisible(editing);
        if (f.text->text() != value.value_or(QString())) f.text->setText(value.value_or(QString()));
        // A change of contact loads the editor afresh; a repeated call for the same contact goes
        // through show instead.
        if (another) f.stored->load(value.value_or(QString()));
        else f.stored->show(value.value_or(QString()));
    }
}

} // namespace qm
