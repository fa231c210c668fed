// The bridge is a plugin built into the program (a static plugin), which
// Qt loads with its platform's accessibility the first time an event goes
// out. This file is compiled on its own (not in a batch with others), so
// that the plugin's definition below holds for it alone.
#define QT_STATICPLUGIN

#include "support/AccessibleEvents.h"

#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>
#include <QMetaEnum>
#include <QtPlugin>

namespace qm::test {

namespace {

AccessibleEvents* current = nullptr;

class EventBridge : public QAccessibleBridge {
public:
    void setRootObject(QAccessibleInterface*) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent* event) override { AccessibleEvents::deliver(event); }
};

} // namespace

AccessibleEvents::AccessibleEvents(QObject* watched, QList<QAccessible::Event> types)
    : watched_(watched), types_(std::move(types)), outer_(current)
{
    current = this;
}

AccessibleEvents::~AccessibleEvents() { current = outer_; }

void AccessibleEvents::deliver(QAccessibleEvent* event)
{
    for (AccessibleEvents* r = current; r; r = r->outer_) {
        if (event->object() != r->watched_ || !r->types_.contains(event->type())) continue;
        QAccessibleInterface* i = event->accessibleInterface();
        r->seen_.append({ event->type(), i ? i->text(QAccessible::Description) : QString(),
                          i && !i->state().invisible });
    }
}

void PrintTo(const AccessibleEvents::Seen& seen, std::ostream* out)
{
    const char* type = QMetaEnum::fromType<QAccessible::Event>().valueToKey(seen.type);
    *out << (type ? type : "event ") << (type ? "" : std::to_string(int(seen.type))) << " (\""
         << seen.description.toStdString() << "\", " << (seen.shown ? "shown" : "not shown") << ")";
}

} // namespace qm::test

// The plugin that makes the bridge; its key is in AccessibleEvents.json.
class QmTestEventBridgePlugin : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QAccessibleBridgeFactoryInterface" FILE "AccessibleEvents.json")
public:
    QAccessibleBridge* create(const QString&) override { return new qm::test::EventBridge; }
};

Q_IMPORT_PLUGIN(QmTestEventBridgePlugin)

#include "AccessibleEvents.moc"
