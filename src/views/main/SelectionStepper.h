// The arrow keys' stepping lists: the order in which up and down walk the
// selected event's contacts, companies and opportunities, independent of
// whatever filter or sort order the list pane shows, and the step itself.
#pragma once

#include "views/main/WindowDataSource.h"

#include <QStringList>
#include <optional>

namespace qm {

enum class StepDirection { Down, Up };

struct SelectionStepper {
    // First name, one blank, last name, with blanks and tabs trimmed.
    static QString fullName(const QString& firstName, const QString& lastName);
    // By full name, locale-aware and case-insensitive; stable.
    static QVector<QUuid> contactOrder(const QVector<ContactEntry>& contacts);
    // One entry per company key (trimmed, lower-cased, empty dropped), keys
    // sorted locale-aware and case-insensitive; each entry is the company
    // text of the group's first contact exactly as stored.
    static QStringList companyOrder(const QVector<ContactEntry>& contacts);
    // By value descending, a missing value counting as 0; stable.
    static QVector<QUuid> opportunityOrder(const QVector<OpportunityEntry>& opportunities);

    // The new position in a list of count entries. current is the position
    // of the selected entry, or none when nothing (or nothing listed) is
    // selected. No wrap-around. count must be positive.
    static int step(std::optional<int> current, int count, StepDirection direction);
};

} // namespace qm
