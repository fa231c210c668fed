#include "app/StoreDamageWatcher.h"

#include "platform/store/ModelContext.h"
#include "platform/store/StoreHealth.h"
#include "services/SearchIndex.h"

namespace qm {

StoreDamageWatcher::StoreDamageWatcher(ModelContext* context, QObject* parent)
    : QObject(parent), context_(context), health_(context ? context->storeHealth() : nullptr)
{
    walkTimer_.setSingleShot(true);
    connect(&walkTimer_, &QTimer::timeout, this, [this] {
        if (!context_) return;
        SearchIndex::whenBuilt(context_, this, [this] {
            if (context_) context_->startPageWalk();
        });
    });
    if (!health_) return;
    // Called on the thread that found the damage, with the health locked;
    // unsubscribing in the destructor waits for it, so this object is alive
    // while the news is posted to it.
    listener_ = health_->subscribe([this](const QString& reason) {
        QMetaObject::invokeMethod(
            this,
            [this, reason] {
                if (std::exchange(told_, true)) return;
                Q_EMIT damaged(reason);
            },
            Qt::QueuedConnection);
    });
}

StoreDamageWatcher::~StoreDamageWatcher()
{
    if (health_) health_->unsubscribe(listener_);
}

void StoreDamageWatcher::startWalkLater(int msec) { walkTimer_.start(std::max(0, msec)); }

} // namespace qm
