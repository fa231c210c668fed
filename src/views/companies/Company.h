// One company of an event: no stored record, but the event's contacts that
// share a company key, shown under the company text of the first of them.
// Also the figures the company list and the company detail derive from the
// members: mean rating and stars, met count, owners and the industry text.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace qm {

class Contact;

struct OwnerSummary {
    // The distinct owners in plain scalar order, each in its short form,
    // joined with ", "; empty when no member is owned.
    QString owners;
    // Members met by the user or a team mate that have no owner.
    int unowned = 0;

    bool isEmpty() const { return owners.isEmpty() && unowned == 0; }
};

struct Company {
    QString name;
    QList<Contact*> contacts;

    // Groups contacts by company key in one pass, each group in the order
    // given, named after its first member's stored company text; contacts
    // with an empty key belong to no company. Groups in order of first
    // appearance.
    static QList<Company> group(const QList<Contact*>& contacts);

    // Mean of the ratings above 0; 0 when there are none.
    double averageRating() const;
    // The filled stars: the mean rounded half away from zero; 0 = no stars.
    int filledStars() const;
    // Members met by the user or by a team mate.
    int metCount() const;
    // The first member's industry text; empty when it has none.
    QString industry() const;
};

// Met by the user (status met) or by a team mate (alsoMetBy not empty).
bool isMetByAnyone(const Contact* contact);

// companyIndustry, or industry when companyIndustry is absent (an empty
// companyIndustry does not fall back).
std::optional<QString> industryOf(const Contact* contact);

OwnerSummary ownerSummary(const QList<Contact*>& members);

// Plain text order: scalar by scalar after canonical composition,
// case-sensitive, no locale rules.
bool scalarLess(const QString& a, const QString& b);

} // namespace qm
