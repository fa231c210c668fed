// The short form of a person's name that lists show for owners and
// teammates: first name and the initial of the last name ("Lena V.").
#pragma once

#include <QString>

namespace qm {

// Trims Unicode space separators and tabs (not line breaks) at both ends,
// splits at spaces (U+0020) dropping empty parts, and with two or more parts
// gives the first part, a space, the upper-cased first character of the last
// part and "."; with fewer parts gives the argument unchanged, untrimmed.
QString shortDisplayName(const QString& name);

} // namespace qm
