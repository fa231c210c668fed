// Everything the company detail shows, derived from the event's contacts and
// opportunities and from all drafts: the members sorted by full name, the
// company's opportunities and drafts, the badge counts, the owners, the
// recommended next action, the facts and the links of the first member.
#pragma once

#include "model/RecordTypes.h"
#include "views/companies/Company.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace qm {

struct CompanyFact {
    QString label; // shown as is
    QString value;
    bool operator==(const CompanyFact&) const = default;
};

struct CompanyLink {
    QString text;             // the stored text, the link's label
    std::optional<QUrl> url;  // none: shown as plain text
};

struct CompanyNextAction {
    QString text;
    Contact* contact = nullptr;
};

struct CompanyDetailData {
    QList<Contact*> contacts;          // members, by full name
    QList<Opportunity*> opportunities; // relationship order
    QList<FollowUpDraft*> drafts;      // of any member, query order
    int targetCount = 0;
    int metCount = 0; // met by the user only
    int openDraftCount = 0;
    OwnerSummary owners;
    std::optional<CompanyNextAction> nextAction;
    QList<CompanyFact> facts;
    std::optional<CompanyLink> website;
    std::optional<CompanyLink> linkedIn;
    QString summary; // empty: no summary

    // Members are the event's contacts whose company key is that of
    // companyName; none for a missing or deleted event.
    static CompanyDetailData make(const Event* event, const QString& companyName, const QList<FollowUpDraft*>& allDrafts);

    // The badge texts: "1 contact", "3 met", "2 drafts".
    static QString contactBadge(qsizetype n);
    static QString metBadge(int n);
    static QString draftBadge(int n);
    static QString unownedLine(int n); // "1 contact unowned", "2 contacts unowned"
    static QString contactsTitle(qsizetype n); // "Contacts (3)"
    // "Exploring · High"; "Unknown" without a confidence.
    static QString opportunityLine(const Opportunity* opportunity);
};

} // namespace qm
