/*
 * Builds one shared translucent black on first use.
 */
#include "views/kit/SystemColor.h"

namespace qm {

const QColor& SystemColor::secondaryLabel()
{
    static const QColor c(0, 0, 0, 128);
    return c;
}

} // namespace qm
