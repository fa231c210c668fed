/*
 * Coalesces repeated requests into one run through a zero-interval timer, found again by name
 * among the owner's children.
 */
#include "views/kit/DeferredFit.h"

#include <QTimer>

namespace qm {

void requestDeferredFit(QObject* owner, const std::function<void()>& fit)
{
    static const QString name = QStringLiteral("qm_deferredFit");
    auto* timer = owner->findChild<QTimer*>(name, Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(owner);
        timer->setObjectName(name);
        timer->setSingleShot(true);
        timer->setInterval(0);
        // Connected only on creation, so later requests restart the first fit.
        QObject::connect(timer, &QTimer::timeout, owner, fit);
    }
    if (!timer->isActive()) timer->start();
}

} // namespace qm
