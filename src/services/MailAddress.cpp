/*
 * Rejects an address at its first line-breaking or delimiting character; each of these is a single
 * UTF-16 unit.
 */
#include "services/MailAddress.h"

namespace qm {

bool isSingleMailAddress(QStringView address)
{
    for (QChar c : address) {
        switch (c.unicode()) {
        case u'\n': case u'\v': case u'\f': case u'\r': case u'\u0085': case u'\u2028': case u'\u2029':
        case u'<': case u'>': case u',': case u';': case u'"':
            return false;
        default: break;
        }
    }
    return true;
}

} // namespace qm
