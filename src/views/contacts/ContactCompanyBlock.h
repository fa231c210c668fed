// The Company card: the company facts that are known, the web site and
// LinkedIn page as links, and the summary.
#pragma once

#include <QList>
#include <QWidget>

class QFrame;
class QGridLayout;
class QLabel;

namespace qm {

class Contact;

class CompanyFactItem;
class ContactLinkButton;

class ContactCompanyBlock : public QWidget {
    Q_OBJECT
public:
    explicit ContactCompanyBlock(QWidget* parent = nullptr);
    void showContact(Contact* contact);
    QStringList factLabels() const;
    ContactLinkButton* websiteLink() const { return website_; }
    // The web-site and LinkedIn lines: symbol, then link or plain text.
    QWidget* websiteLine() const { return websiteLine_; }
    QWidget* linkedInLine() const { return linkedInLine_; }
    QLabel* summaryLabel() const { return summary_; }

private:
    QGridLayout* grid_;
    QList<CompanyFactItem*> facts_;
    QWidget* websiteLine_;
    QWidget* linkedInLine_;
    ContactLinkButton* website_;
    QLabel* websitePlain_;
    ContactLinkButton* linkedIn_;
    QLabel* linkedInPlain_;
    QFrame* divider_;
    QLabel* summary_;
};

} // namespace qm
