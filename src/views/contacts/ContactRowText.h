// The derived texts and marks of one contact list row: the company line, the
// rating stars, the owner line, the five status slots, and all of it as
// assistive technology reads it.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace qm {

class Contact;

struct RowOwnerLine {
    QString text; // empty: the symbol alone
    QColor color;
};

struct RowStatusSlot {
    bool visible = false;
    Symbol symbol = Symbol::None;
    QColor color;
    QString meaning; // what assistive technology reads for the icon
};

namespace ContactRowText {

// The company, then " · " and the title when there is one.
QString companyLine(const Contact& contact);
// Filled stars (1 to 5) when the rating is at least 1; none otherwise.
std::optional<int> filledStars(const Contact& contact);
// None when the row shows no owner line.
std::optional<RowOwnerLine> ownerLine(const Contact& contact);
// The five slots: missing contact data, draft, high priority, met / team
// met, target.
QList<RowStatusSlot> statusSlots(const Contact& contact, bool hasDraft);
// Everything the row draws after the name, in reading order, for assistive
// technology: the rating ("3 of 5 stars"), the company line, the owner
// line, the meaning of each status icon shown, the score.
QString accessibleDescription(const Contact& contact, bool hasDraft);
// Whether a priority text, lower-cased, begins with "immediate" or "high".
bool isHighPriority(const std::optional<QString>& priority);

} // namespace ContactRowText

} // namespace qm
