// Text comparison helpers of the sync merge: the two trim sets that the
// matching rules and the company keys use, and comparison by canonical
// equivalence. QString::trimmed() matches neither set: it also strips line
// breaks and other control characters, and misses some space separators.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace qm {

// The space separators of Unicode (general category Zs) and the tab.
bool isSpaceOrTab(char32_t c);
// The set above plus the line breaks U+000A to U+000D, U+0085, U+2028, U+2029.
bool isSpaceOrNewline(char32_t c);

// Removes characters of the space-and-tab set from both ends; line breaks stay.
QString trimSpacesAndTabs(QStringView text);
// Removes characters of the space-and-newline set from both ends.
QString trimSpacesAndNewlines(QStringView text);

// The normalised form of the matching rules: full locale-independent
// lower-casing, then the space-and-tab trim, then canonical composition, so
// that two texts match exactly when their keys are equal.
QString matchKey(QStringView text);

// The company key of a contact's opportunities: space-and-newline trim,
// lower-casing, canonical composition.
QString companyKey(QStringView text);

// Equality under canonical equivalence, case-sensitive, nothing trimmed.
bool canonicallyEqual(const QString& a, const QString& b);
bool canonicallyEqual(const std::optional<QString>& a, const std::optional<QString>& b);

} // namespace qm
