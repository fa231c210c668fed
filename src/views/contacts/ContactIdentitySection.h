// The Identity card: the contact's nine identity fields, shown as text (the
// e-mail and LinkedIn address as links) or, in edit mode, as fields that
// write every change of their text straight into the record.
#pragma once

#include "views/contacts/EditableContactSection.h"

#include <QList>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace qm {

class Contact;

class ContactLinkButton;
class StoredText;

class ContactIdentitySection : public EditableContactSection {
    Q_OBJECT
public:
    static QStringList labels();

    explicit ContactIdentitySection(QWidget* parent = nullptr);
    void showContact(Contact* contact);
    // The display value of a field as shown ("—" when empty).
    QString shownValue(int field) const;
    ContactLinkButton* linkOf(int field) const { return links_.value(field); }
    QLineEdit* editorOf(int field) const { return editors_.value(field); }

private:
    void write(int field, const QString& text);

    QStackedWidget* modes_;
    QList<QLabel*> values_;
    QList<ContactLinkButton*> links_;
    QList<QLineEdit*> editors_;
    QList<StoredText*> texts_;
};

} // namespace qm
