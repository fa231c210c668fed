// The check every stored e-mail address passes before it is written where a
// mail client reads recipients (a To header, a mailto link): it must be one
// address, so nothing in it may end the header or start another recipient.
#pragma once

#include <QStringView>

namespace qm {

// False when the address holds a line break or one of < > , ; " — with any
// of them a header or link could carry more than one recipient (or another
// header). Everything else, the empty text included, passes: this is not a
// syntax check of the address.
bool isSingleMailAddress(QStringView address);

} // namespace qm
