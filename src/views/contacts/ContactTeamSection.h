// The Team Collaboration card: who met the contact and when, a note when
// only teammates did, and the follow-up owner chosen among the teammates (a
// choice is a command of its own, see WindowCommand).
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace qm {

class Contact;

class AppSettings;

class ContactTeamSection : public QWidget {
    Q_OBJECT
public:
    ContactTeamSection(AppSettings* settings, QWidget* parent = nullptr);
    void showContact(Contact* contact);
    QLabel* metByLabel() const { return metBy_; }
    QWidget* teamMetNote() const { return teamNote_; }
    QComboBox* ownerPicker() const { return owner_; }

private:
    void showOwnerIndex(int index);

    AppSettings* settings_;
    Contact* contact_ = nullptr;
    QLabel* metBy_;
    QLabel* metAt_;
    QWidget* teamNote_;
    QComboBox* owner_;
    int shownOwner_ = -1; // the stored owner's choice as last shown
};

} // namespace qm
