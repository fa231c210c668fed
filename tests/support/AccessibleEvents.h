// The accessibility events this test program sends out, as a bridge to the
// desktop's assistive technology receives them. Qt hands every event to its
// platform's bridges whether or not a screen reader has made accessibility
// active (the offscreen platform never does, and an update handler sees
// nothing until then): the program carries a bridge of its own, and an
// AccessibleEvents object records, while it lives, the events of the kinds
// it watches about one object.
#pragma once

#include <QAccessible>
#include <QList>
#include <QString>

#include <ostream>

class QObject;

namespace qm::test {

class AccessibleEvents {
public:
    // One event as it went out, with what the object read as then.
    struct Seen {
        QAccessible::Event type;
        QString description; // the object's description
        bool shown;          // its state was not invisible
        bool operator==(const Seen&) const = default;
    };

    AccessibleEvents(QObject* watched, QList<QAccessible::Event> types);
    ~AccessibleEvents();
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    const QList<Seen>& seen() const { return seen_; }

    // Called by the program's bridge with each event it is handed.
    static void deliver(QAccessibleEvent* event);

private:
    QObject* watched_;
    QList<QAccessible::Event> types_;
    QList<Seen> seen_;
    AccessibleEvents* outer_ = nullptr; // the recorder this one stands in front of
};

void PrintTo(const AccessibleEvents::Seen& seen, std::ostream* out);

} // namespace qm::test
