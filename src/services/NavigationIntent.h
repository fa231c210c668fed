// Where choosing a search result leads: a contact, a company or an
// opportunity of an event, a follow-up draft, or an event.
#pragma once

#include <QString>
#include <QUuid>

namespace qm {

class NavigationIntent {
public:
    enum class Kind { contact, company, opportunity, draft, event };

    static NavigationIntent contact(const QUuid& eventID, const QUuid& contactID)
    {
        return NavigationIntent(Kind::contact, eventID, contactID, {});
    }
    static NavigationIntent company(const QUuid& eventID, const QString& companyName)
    {
        return NavigationIntent(Kind::company, eventID, {}, companyName);
    }
    static NavigationIntent opportunity(const QUuid& eventID, const QUuid& opportunityID)
    {
        return NavigationIntent(Kind::opportunity, eventID, opportunityID, {});
    }
    static NavigationIntent draft(const QUuid& draftID) { return NavigationIntent(Kind::draft, {}, draftID, {}); }
    static NavigationIntent event(const QUuid& eventID) { return NavigationIntent(Kind::event, eventID, {}, {}); }

    Kind kind() const { return kind_; }
    // The event of a contact, company, opportunity or event target (null for a draft).
    QUuid eventID() const { return eventID_; }
    QUuid contactID() const { return kind_ == Kind::contact ? recordID_ : QUuid(); }
    QUuid opportunityID() const { return kind_ == Kind::opportunity ? recordID_ : QUuid(); }
    QUuid draftID() const { return kind_ == Kind::draft ? recordID_ : QUuid(); }
    // The company name as stored on the first contact of the company (untrimmed).
    QString companyName() const { return companyName_; }

private:
    NavigationIntent(Kind kind, const QUuid& eventID, const QUuid& recordID, const QString& companyName)
        : kind_(kind), eventID_(eventID), recordID_(recordID), companyName_(companyName)
    {
    }

    Kind kind_;
    QUuid eventID_;
    QUuid recordID_;
    QString companyName_;
};

} // namespace qm
