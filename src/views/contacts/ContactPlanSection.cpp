/*
 * Builds the card's widgets once and refills them from the contact on each showContact(). The plan
 * exists twice, as a label for reading and as an editor, and the header's edit state decides which
 * of the two is visible. Text from the editor comes back through a StoredText callback, which
 * writes it to the contact held at that moment.
 */
#include "views/contacts/ContactPlanSection.h"

#include "views/contacts/ContactDetailRules.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/kit/DateText.h"
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/StoredText.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"
#include "model/Contact.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace qm {

ContactPlanSection::ContactPlanSection(QWidget* parent) : EditableContactSection(tr("Follow-Up Plan"), Symbol::flagFill, parent)
{
    QVBoxLayout* v = column();
    auto* content = new QVBoxLayout;
    content->setSpacing(10);
    priorityRow_ = new QWidget(this);
    auto* pr = new QHBoxLayout(priorityRow_);
    pr->setContentsMargins(0, 0, 0, 0);
    pr->setSpacing(6);
    priorityIcon_ = new SystemSymbol(Symbol::flagFill, 12, BrandColor::textPrimary(), priorityRow_);
    pr->addWidget(priorityIcon_);
    priority_ = plainLabel(QString(), BrandFont::bodyEmphasis(), BrandColor::textPrimary(), priorityRow_);
    pr->addWidget(priority_);
    pr->addStretch(1);
    content->addWidget(priorityRow_);
    auto* block = new QVBoxLayout;
    block->setSpacing(2);
    block->addWidget(plainLabel(tr("Action Plan"), BrandFont::caption(), BrandColor::textTertiary(), this));
    plan_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textPrimary(), this);
    plan_->setWordWrap(true);
    plan_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    block->addWidget(plan_);
    editor_ = new AutoSizingTextEditor(QString(), BrandFont::bodyRegular(), 60, this);
    editor_->setAccessibleName(tr("Action Plan"));
    block->addWidget(editor_);
    content->addLayout(block);
    generated_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textTertiary(), this);
    content->addWidget(generated_);
    v->addLayout(content);
    // The callback captures this and reads contact_ when it runs, so a write goes to the contact
    // shown then, and nowhere when there is none.
    planText_ = new StoredText(editor_, [this](const QString& text) {
        // The plan alone: neither the edited flag nor the generation time.
        if (contact_) contact_->setAiActionPlan(ContactDetailRules::optionalText(text));
    });
}

void ContactPlanSection::showContact(Contact* c)
{
    // Must be worked out before contact_ is overwritten; it chooses between load() and show()
    // below.
    const bool another = c != contact_;
    contact_ = c;
    // With no contact the widgets keep their last texts, but contact_ is already null, so the
    // editor's callback stores nothing.
    if (!c) return;
    const bool editing = header_->isEditing();
    const auto priority = c->aiFollowUpPriority();
    // An absent and an empty priority are treated alike: the whole row, icon included, is hidden
    // and its old text stays unseen.
    priorityRow_->setVisible(priority && !priority->isEmpty());
    if (priority && !priority->isEmpty()) {
        priority_->setText(tr("%1 Priority").arg(ContactDetailRules::capitalizedWords(*priority)));
        setLabelColor(priority_, ContactDetailRules::priorityColor(*priority));
        priorityIcon_->setSymbol(ContactDetailRules::priorityIcon(*priority));
        priorityIcon_->setColor(ContactDetailRules::priorityColor(*priority));
    }
    const QString plan = c->aiActionPlan().value_or(QString());
    // Exactly one of the two is made visible. Both still receive the plan below, so the hidden one
    // does not fall behind.
    plan_->setVisible(!editing);
    editor_->setVisible(editing);
    if (plan_->text() != plan) plan_->setText(plan);
    // A change of contact goes through load() and a refresh of the same contact through show(), so
    // that StoredText can tell new content from an update that arrives while the user may be
    // typing.
    if (another) planText_->load(plan);
    else planText_->show(plan);
    generated_->setVisible(c->aiActionPlanGeneratedAt().has_value());
    if (c->aiActionPlanGeneratedAt())
        generated_->setText(
            tr("Generated %1").arg(abbreviatedDateTimeText(*c->aiActionPlanGeneratedAt())));
}

} // namespace qm
