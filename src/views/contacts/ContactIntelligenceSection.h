// The Intelligence card: the five AI texts about the contact that are
// present and not empty, each an editor in edit mode.
#pragma once

#include <QList>
#include <QWidget>

class QLabel;

class Contact;

namespace qm {

class AutoSizingTextEditor;
class ContactSectionHeader;

class ContactIntelligenceSection : public QWidget {
    Q_OBJECT
public:
    explicit ContactIntelligenceSection(QWidget* parent = nullptr);
    void showContact(Contact* contact);
    ContactSectionHeader* header() const { return header_; }
    // Labels of the fields shown, in order.
    QStringList shownFields() const;
    AutoSizingTextEditor* editorOf(const QString& label) const;

private:
    struct Field {
        QString label;
        QWidget* box;
        QLabel* text;
        AutoSizingTextEditor* editor;
    };
    Contact* contact_ = nullptr;
    ContactSectionHeader* header_;
    QList<Field> fields_;
};

} // namespace qm
