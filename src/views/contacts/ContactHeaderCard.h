// The first card of the contact detail: avatar with initials, name with the
// favourite star, subtitle, status badges, and the actions: copy the e-mail
// address, open the LinkedIn profile, push the contact to the iPhone.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace qm {

class Contact;

class ContactLinkButton;
class SyncControl;
class SystemSymbol;

class ContactHeaderCard : public QWidget {
    Q_OBJECT
public:
    ContactHeaderCard(SyncControl* sync, QWidget* parent = nullptr);
    void showContact(Contact* contact, bool hasLatestDraft);

    QLabel* nameLabel() const { return name_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* initialsLabel() const { return initials_; }
    QWidget* favoriteMark() const;
    QStringList badgeTexts() const;
    QPushButton* copyEmailButton() const { return copy_; }
    ContactLinkButton* linkedInButton() const { return linkedIn_; }
    QPushButton* pushButton() const { return push_; }

private:
    void showCopy();
    void showPush();

    SyncControl* sync_;
    Contact* contact_ = nullptr;
    QLabel* initials_;
    QLabel* name_;
    SystemSymbol* star_;
    QLabel* subtitle_;
    QWidget* badges_;
    QList<QLabel*> badgeLabels_;
    QPushButton* copy_;
    ContactLinkButton* linkedIn_;
    QPushButton* push_;
    bool copied_ = false;
};

} // namespace qm
