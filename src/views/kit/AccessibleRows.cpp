/*
 * Attaches an open action and toggles to an item view and serves keyboard and accessibility
 * clients from the same callbacks. setRowActions hangs a RowActions on the view as a named child;
 * rowsAccessibleFor finds it there, or makes one for a combo box's list, and returns a list
 * interface that creates row and toggle interfaces on demand. Rows look their RowActions up again
 * instead of storing it, so a replacement takes effect. Key presses run the callbacks at once in
 * the event filter, while accessibility actions are queued on the event loop. Persistent indexes
 * tie interfaces to their rows as the model changes.
 */
#include "views/kit/AccessibleRows.h"

#include "views/kit/AccessibleElement.h"
#include "views/kit/Accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>

namespace qm {

namespace {

// What a view's rows do; a child of the view, found by the factory.
class RowActions : public QObject {
public:
    RowActions(QAbstractItemView* view, std::function<void(const QModelIndex&)> open, RowAccess access)
        : QObject(view), view_(view), open_(std::move(open)), access_(std::move(access))
    {
        // The class declares no Q_OBJECT, so a search by type alone would match other QObject
        // children too; actionsOf relies on this name.
        setObjectName(QStringLiteral("qmRowActions"));
        view->installEventFilter(this);
    }

    QAbstractItemView* view() const { return view_; }
    const QList<RowToggle>& toggles() const { return access_.toggles; }
    bool isSelected(const QModelIndex& index) const
    {
        if (access_.isSelected) return access_.isSelected(index);
        return view_->selectionModel() && view_->selectionModel()->isSelected(index);
    }

    // Opens the row later, from the event loop: the caller (an assistive
    // tool's request) gets its answer first, and the row may go meanwhile.
    void openLater(const QModelIndex& index)
    {
        // A persistent index follows the row if others are inserted or removed before the call
        // runs, and turns invalid if the row itself goes.
        const QPersistentModelIndex at(index);
        QPointer<RowActions> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, at] {
                if (self && at.isValid()) self->open(at);
            },
            Qt::QueuedConnection);
    }
    void flipLater(int toggle, const QModelIndex& index)
    {
        // Queued for the same reasons as openLater: the row and this object are checked again when
        // the call is delivered.
        const QPersistentModelIndex at(index);
        QPointer<RowActions> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, at, toggle] {
                if (self && at.isValid() && toggle < self->access_.toggles.size()) self->access_.toggles[toggle].flip(at);
            },
            Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // With takesKeys off the toggles' own keys are ignored here as well, not just Return and
        // Space.
        if (watched != view_ || event->type() != QEvent::KeyPress || !access_.takesKeys)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = view_->currentIndex();
        if (!current.isValid()) return false;
        // The keypad's Enter arrives with KeypadModifier set, so that bit is masked out before
        // testing for no modifiers.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            open(current);
            return true;
        }
        // The modifiers are part of the comparison, so a toggle on Ctrl+D does not react to plain
        // D. The opening keys were tested first: a toggle bound to plain Space would never be
        // reached.
        const QKeySequence pressed(key->keyCombination());
        for (const RowToggle& t : access_.toggles) {
            if (!t.key.isEmpty() && t.key == pressed) {
                t.flip(current);
                return true;
            }
        }
        return false;
    }

private:
    void open(const QModelIndex& index)
    {
        open_(index);
        // The keyboard goes on from the row that was opened.
        if (view_->currentIndex() != index && index.isValid())
            view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }

    QAbstractItemView* view_;
    std::function<void(const QModelIndex&)> open_;
    RowAccess access_;
};

RowActions* actionsOf(const QAbstractItemView* view)
{
    // Searching direct children keeps a view from picking up the actions of another view nested
    // inside it.
    return view ? view->findChild<RowActions*>(QStringLiteral("qmRowActions"), Qt::FindDirectChildrenOnly) : nullptr;
}

QRect toGlobal(const QAbstractItemView* view, const QRect& r)
{
    // Item rectangles are in viewport coordinates, so the viewport does the mapping, not the view,
    // whose frame or header would shift the result.
    return QRect(view->viewport()->mapToGlobal(r.topLeft()), r.size());
}

class RowAccessible;

// A toggle painted inside a row: a check box.
class ToggleAccessible : public AccessibleElement {
public:
    // The raw row pointer holds because the row owns its toggles: its AccessibleChildren deletes
    // their interfaces when the row is destroyed.
    ToggleAccessible(RowAccessible* row, int toggle) : row_(row), toggle_(toggle) {}

    bool isValid() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text t) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override;
    QStringList actionNames() const override { return { pressAction(), toggleAction() }; }
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

private:
    // Points into the list held by the view's RowActions, so fetch it for each call and don't keep
    // it; null when the toggle is not valid.
    const RowToggle* spec() const;
    RowAccessible* row_;
    int toggle_;
};

// One row: a list item whose press opens it.
class RowAccessible : public AccessibleElement {
public:
    RowAccessible(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}

    QAbstractItemView* view() const { return view_; }
    QModelIndex index() const { return index_; }
    RowActions* actions() const { return actionsOf(view_); }

    // Callers must test this before using actions(), which is null once the view is gone or has no
    // RowActions.
    bool isValid() const override { return view_ && index_.isValid() && actions(); }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    int childCount() const override { return isValid() ? int(actions()->toggles().size()) : 0; }
    QAccessibleInterface* child(int i) const override
    {
        if (i < 0 || i >= childCount()) return nullptr;
        // child() is const in Qt's interface, but a toggle needs a mutable row as its parent.
        // Asking for toggle 2 first also makes 0 and 1, because the list of ids is filled in
        // order.
        auto* self = const_cast<RowAccessible*>(this);
        return toggles_.at(i, [self](int toggle) { return new ToggleAccessible(self, toggle); });
    }
    int indexOfChild(const QAccessibleInterface* c) const override { return toggles_.indexOf(c); }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Takes screen coordinates, as rect() returns them. Null means that the point is on no
        // toggle, not that it is outside the row.
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) return {};
        switch (t) {
        case QAccessible::Name: {
            const QString name = index_.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? index_.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description: return index_.data(Qt::AccessibleDescriptionRole).toString();
        default: return {};
        }
    }
    QRect rect() const override
    {
        if (!isValid()) return {};
        return toGlobal(view_, view_->visualRect(index_));
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = actions()->isSelected(index_);
        // Both conditions are needed: the view keeps its current index after losing the keyboard
        // focus.
        s.focused = view_->hasFocus() && view_->currentIndex() == QModelIndex(index_);
        s.active = s.focused;
        if (!view_->isEnabled()) s.disabled = true;
        // A hidden view makes its rows invisible; a row scrolled out of a visible view is
        // offscreen instead. The two are never set together.
        if (!view_->isVisible()) s.invisible = true;
        else if (!view_->viewport()->rect().intersects(view_->visualRect(index_))) s.offscreen = true;
        return s;
    }
    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& name) override
    {
        // A disabled view refuses the press, as it would a click. The result is not known on
        // return, since the opening is merely queued.
        if (name == pressAction() && isValid() && view_->isEnabled()) actions()->openLater(index_);
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction()) return { QStringLiteral("Return"), QStringLiteral("Space") };
        return {};
    }

private:
    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
    mutable AccessibleChildren toggles_;
};

// An invalid row reports no children, so its toggles become invalid with it. The bound also covers
// replaced actions: toggle 1 is invalid once the view's RowActions holds a single toggle.
bool ToggleAccessible::isValid() const { return row_->isValid() && toggle_ < row_->childCount(); }
QWindow* ToggleAccessible::window() const { return row_->window(); }
QAccessibleInterface* ToggleAccessible::parent() const { return row_; }
const RowToggle* ToggleAccessible::spec() const
{
    return isValid() ? &row_->actions()->toggles()[toggle_] : nullptr;
}
QString ToggleAccessible::text(QAccessible::Text t) const
{
    const RowToggle* s = spec();
    return s && t == QAccessible::Name ? s->name : QString();
}
QRect ToggleAccessible::rect() const
{
    const RowToggle* s = spec();
    // Without a rectangle of its own the toggle covers the whole row, and a hit test anywhere in
    // the row then finds it.
    if (!s || !s->rect) return row_->rect();
    // The callback works in viewport coordinates. For a row at (0, 40) sized 200 by 20, a toggle
    // at its right end may return (180, 40); with the viewport's corner at (100, 300) on screen,
    // the result starts at (280, 340).
    return toGlobal(row_->view(), s->rect(row_->view()->visualRect(row_->index())));
}
QAccessible::State ToggleAccessible::state() const
{
    QAccessible::State st;
    const RowToggle* s = spec();
    if (!s) {
        st.invalid = true;
        return st;
    }
    st.checkable = true;
    // Called without a test for an empty function, so every RowToggle must supply isOn; flip is
    // needed in the same way.
    st.checked = s->isOn(row_->index());
    return st;
}
void ToggleAccessible::doAction(const QString& name)
{
    // Press and toggle do the same thing: both flip the current state, neither sets a given one.
    if ((name == pressAction() || name == toggleAction()) && isValid() && row_->view()->isEnabled())
        row_->actions()->flipLater(toggle_, row_->index());
}
QStringList ToggleAccessible::keyBindingsForAction(const QString& name) const
{
    const RowToggle* s = spec();
    if (s && !s->key.isEmpty() && (name == pressAction() || name == toggleAction()))
        return { s->key.toString(QKeySequence::NativeText) };
    return {};
}

// The view: a list whose children are its rows.
class RowsAccessible : public QAccessibleWidget {
public:
    explicit RowsAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~RowsAccessible() override
    {
        // Qt's cache holds the row interfaces by id, so they must be deleted here or they would
        // outlive their parent.
        for (QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
    }

    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

    int childCount() const override
    {
        const QAbstractItemModel* m = view()->model();
        // Counts all the model's rows below the root index, including those scrolled out of sight.
        // Child numbers are model rows, which is why childAt and focusChild can pass index.row()
        // straight to child().
        return m ? m->rowCount(view()->rootIndex()) : 0;
    }
    QAccessibleInterface* child(int i) const override
    {
        const QAbstractItemModel* m = view()->model();
        if (!m || i < 0 || i >= childCount()) return nullptr;
        forgetRemovedRows();
        // Rows are represented by column 0. Looking up by persistent index keeps a row's interface
        // the same when its number changes: after an insertion at the top, child(4) returns what
        // child(3) returned before.
        const QPersistentModelIndex index(m->index(i, 0, view()->rootIndex()));
        auto it = rows_.constFind(index);
        if (it == rows_.constEnd())
            it = rows_.insert(index, QAccessible::registerAccessibleInterface(new RowAccessible(view(), index)));
        return QAccessible::accessibleInterface(*it);
    }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
            if (QAccessible::accessibleInterface(*it) == c) return it.key().isValid() ? it.key().row() : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    // Rows the model dropped lose their interfaces.
    void forgetRemovedRows() const
    {
        // Runs when a child is requested, so the interface of a removed row may linger until then,
        // reporting itself invalid. The iterator advances inside the loop because erase already
        // returns the next entry.
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (it.key().isValid()) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(*it);
            it = rows_.erase(it);
        }
    }

    // Owns the row interfaces through their ids; mutable because the const child() fills and
    // prunes it.
    mutable QHash<QPersistentModelIndex, QAccessible::Id> rows_;
};

} // namespace

void setRowActions(QAbstractItemView* view, std::function<void(const QModelIndex&)> open, RowAccess access)
{
    installAccessibility();
    // The old object must go before the new one is made: both would carry the same name for
    // actionsOf, and both would filter the view's keys. Calls still queued on the old one are
    // dropped with it. The open callback must not be empty, as it is called unchecked.
    delete actionsOf(view);
    new RowActions(view, std::move(open), std::move(access));
    forgetAccessibleInterface(view);
}

QString accessibleParts(const QStringList& parts)
{
    QStringList shown;
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty()) shown << part;
    return shown.join(QStringLiteral(", "));
}

namespace {

// The combo box whose list the view is, or null.
QComboBox* comboOf(QAbstractItemView* view)
{
    QWidget* container = view->parentWidget();
    auto* combo = container ? qobject_cast<QComboBox*>(container->parentWidget()) : nullptr;
    // The combo box must confirm the view as its own, since another view could sit at the same
    // depth below it.
    return combo && combo->view() == view ? combo : nullptr;
}

} // namespace

QAccessibleInterface* rowsAccessibleFor(QAbstractItemView* view)
{
    // Also catches a combo box's list on later calls, because the first call leaves a RowActions
    // on it; no second one is added.
    if (actionsOf(view)) return new RowsAccessible(view);
    QComboBox* combo = comboOf(view);
    if (!combo) return nullptr;
    // A row is chosen the combo box's own way: Return on the current row
    // chooses it, closes the list and reports the choice.
    const QPointer<QAbstractItemView> list(view);
    const QPointer<QComboBox> owner(combo);
    RowAccess access;
    // Must stay off: the Return sent below passes through this view's event filter, which would
    // otherwise take it, call open again and recurse without end.
    access.takesKeys = false;
    // The choice is the combo box's current row, not the list's selection, which moves while the
    // user browses the open list.
    access.isSelected = [owner](const QModelIndex& index) { return owner && owner->currentIndex() == index.row(); };
    new RowActions(
        view,
        [list](const QModelIndex& index) {
            if (!list || !(index.flags() & Qt::ItemIsEnabled)) return;
            // Return acts on the current row, so the row has to become current before the key is
            // sent.
            list->setCurrentIndex(index);
            QKeyEvent choose(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(list, &choose);
        },
        std::move(access));
    return new RowsAccessible(view);
}

} // namespace qm
