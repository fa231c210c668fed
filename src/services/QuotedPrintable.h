// The quoted-printable transfer encoding (RFC 2045, section 6.7) of a text
// body: LF line breaks become CR LF, encoded lines hold at most 76
// characters (soft breaks end in "="), and only printable ASCII other than
// "=" is written as itself.
#pragma once

#include <QByteArray>

namespace qm {

QByteArray encodeQuotedPrintable(const QByteArray& textWithLF);

} // namespace qm
