// The parts the kit's accessible elements share that are no widgets of their
// own (a page tab, a list row, a toggle painted in a row): an element with
// no object and no text to set, offering actions; and the interfaces of a
// parent's children, made when first asked for, registered with Qt's cache
// and dropped with the parent.
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QList>
#include <functional>

namespace qm {

class AccessibleElement : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    QObject* object() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

class AccessibleChildren {
public:
    AccessibleChildren() = default;
    AccessibleChildren(const AccessibleChildren&) = delete;
    AccessibleChildren& operator=(const AccessibleChildren&) = delete;
    ~AccessibleChildren()
    {
        for (QAccessible::Id id : std::as_const(ids_)) QAccessible::deleteAccessibleInterface(id);
    }

    // Child i, made by `make` (for each index not made yet) the first time.
    QAccessibleInterface* at(int i, const std::function<QAccessibleInterface*(int)>& make)
    {
        while (ids_.size() <= i) ids_.append(QAccessible::registerAccessibleInterface(make(int(ids_.size()))));
        return QAccessible::accessibleInterface(ids_[i]);
    }
    int indexOf(const QAccessibleInterface* child) const
    {
        for (int i = 0; i < ids_.size(); ++i)
            if (QAccessible::accessibleInterface(ids_[i]) == child) return i;
        return -1;
    }

private:
    QList<QAccessible::Id> ids_;
};

} // namespace qm
