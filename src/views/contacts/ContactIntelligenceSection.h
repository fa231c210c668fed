// The Intelligence card: the five AI texts about the contact that are
// present and not empty, each an editor in edit mode.
#pragma once

#include "views/contacts/EditableContactSection.h"

#include <QList>

class QLabel;

namespace qm {

class Contact;

class AutoSizingTextEditor;
class StoredText;

class ContactIntelligenceSection : public EditableContactSection {
    Q_OBJECT
public:
    explicit ContactIntelligenceSection(QWidget* parent = nullptr);
    void showContact(Contact* contact);
    // Labels of the fields shown, in order.
    QStringList shownFields() const;
    AutoSizingTextEditor* editorOf(const QString& label) const;

private:
    struct Field {
        QString label;
        QWidget* box;
        QLabel* text;
        AutoSizingTextEditor* editor;
        StoredText* stored;
    };
    QList<Field> fields_;
};

} // namespace qm
