#include "views/kit/ContextMenu.h"

#include "views/kit/Accessibility.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace qm {

namespace {

const char* const contextMenuName = "qmContextMenu";

// Menu, or Shift+F10: the keys desktops use to open a context menu.
bool isMenuKey(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

} // namespace

ContextMenu::ContextMenu(QWidget* widget, Fill fill) : QObject(widget), widget_(widget), fill_(std::move(fill))
{
    setObjectName(QString::fromLatin1(contextMenuName));
    widget->installEventFilter(this);
}

ContextMenu* ContextMenu::offer(QWidget* widget, Fill fill)
{
    installAccessibility();
    if (ContextMenu* before = of(widget)) delete before;
    return new ContextMenu(widget, std::move(fill));
}

ContextMenu* ContextMenu::of(const QWidget* widget)
{
    return widget ? widget->findChild<ContextMenu*>(QString::fromLatin1(contextMenuName), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

QMenu* ContextMenu::openAtWidget()
{
    // Just below the widget, from its middle: what it shows stays in sight,
    // and so does the start of what follows it (the next row's name).
    const QPoint at(widget_->width() / 2, widget_->height());
    return open(widget_->mapToGlobal(at), true);
}

QMenu* ContextMenu::shownMenu() const { return menu_; }

QMenu* ContextMenu::openAt(const QPoint& globalPos) { return open(globalPos, false); }

QMenu* ContextMenu::open(const QPoint& globalPos, bool focusFirst)
{
    if (menu_) menu_->close();
    // A window of its own whose parent is the widget's window: it outlives
    // the widget being made again while it is open.
    auto* menu = new QMenu(widget_->window());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setWindowTitle(widget_->accessibleName());
    fill_(menu);
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    menu_ = menu;
    menu->popup(globalPos);
    if (focusFirst)
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isVisible() && a->isEnabled()) {
                menu->setActiveAction(a);
                break;
            }
    return menu;
}

bool ContextMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != widget_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu) {
        auto* e = static_cast<QContextMenuEvent*>(event);
        if (e->reason() == QContextMenuEvent::Mouse) openAt(e->globalPos());
        else openAtWidget();
        e->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && isMenuKey(static_cast<QKeyEvent*>(event))) {
        openAtWidget();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QAction* addMenuCommand(QMenu* menu, const QIcon& icon, const QString& text, QObject* receiver,
                        std::function<void()> command)
{
    QAction* action = menu->addAction(icon, text);
    QPointer<QMenu> owner(menu);
    QObject::connect(action, &QAction::triggered, receiver, [owner, receiver, command = std::move(command)] {
        // A click has closed the menu already; a choice made through
        // accessibility has not.
        if (owner) owner->close();
        QTimer::singleShot(0, receiver, command);
    });
    return action;
}

} // namespace qm
