// The context menu a widget offers, the same for the mouse, the keyboard
// and assistive technology: a right click opens it where the mouse is; the
// Menu key, Shift+F10 and the accessible ShowMenu action open it at the
// widget, with the keyboard focus on its first enabled item. The menu is
// made afresh each time from what it should offer then, shown as a popup
// window of the application (assistive technology finds it among the
// application's windows while it is open) and deleted when it closes.
//
// An item added with addMenuCommand closes the menu first and then runs
// its command from the event loop: the request that chose it (a click, a
// key, an assistive tool's call) is answered before the command asks
// anything (a confirmation) or changes what the menu stood on.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QIcon;
class QMenu;
class QPoint;
class QWidget;

namespace qm {

class ContextMenu : public QObject {
    Q_OBJECT
public:
    using Fill = std::function<void(QMenu*)>;

    // Offers the menu that `fill` makes on the widget; the offer belongs
    // to the widget. A menu that `fill` leaves empty is not shown.
    static ContextMenu* offer(QWidget* widget, Fill fill);
    // The offer made on the widget, or null.
    static ContextMenu* of(const QWidget* widget);

    // Opens the menu at the widget, focus on its first item, as the keys
    // and the ShowMenu action do; the menu shown, or null.
    QMenu* openAtWidget();
    // Opens it at a point on the screen (a right click), no item chosen.
    QMenu* openAt(const QPoint& globalPos);
    // The menu while it is open.
    QMenu* shownMenu() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ContextMenu(QWidget* widget, Fill fill);
    QMenu* open(const QPoint& globalPos, bool focusFirst);

    QWidget* widget_;
    Fill fill_;
    QPointer<QMenu> menu_;
};

// Adds an item that closes the menu and then runs `command` (on behalf of
// `receiver`, and only while it lives) from the event loop.
QAction* addMenuCommand(QMenu* menu, const QIcon& icon, const QString& text, QObject* receiver,
                        std::function<void()> command);

} // namespace qm
