// The Follow-Up Plan card: the priority line, the action plan (an editor
// in edit mode) and when the plan was generated.
#pragma once

#include "views/contacts/EditableContactSection.h"

class QLabel;

namespace qm {

class Contact;

class AutoSizingTextEditor;
class StoredText;

class ContactPlanSection : public EditableContactSection {
    Q_OBJECT
public:
    explicit ContactPlanSection(QWidget* parent = nullptr);
    void showContact(Contact* contact);
    QLabel* priorityLabel() const { return priority_; }
    QLabel* planLabel() const { return plan_; }
    AutoSizingTextEditor* planEditor() const { return editor_; }
    QLabel* generatedLabel() const { return generated_; }

private:
    QWidget* priorityRow_;
    class SystemSymbol* priorityIcon_;
    QLabel* priority_;
    QLabel* plan_;
    AutoSizingTextEditor* editor_;
    StoredText* planText_;
    QLabel* generated_;
};

} // namespace qm
