/*
 * Relays each post as one signal, leaving observers to filter by name.
 */
#include "views/kit/NotificationCenter.h"

namespace qm {

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never deleted, so posts during shutdown still find it.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo) { Q_EMIT posted(name, userInfo); }

} // namespace qm
