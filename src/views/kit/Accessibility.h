// How the window's controls present themselves to assistive technology
// (screen readers, voice control, desktop test tools), beyond what Qt gives
// each widget by its class:
//
// - a checkable button says whether it is one choice of an exclusive group
//   (radio button, or page tab where it picks a page) or a check box, with
//   its checked state, and choosing it through accessibility clicks it, so
//   it does what a click does instead of only flipping its state;
// - a widget can be given the role it plays (a window is a dialog, a painted
//   row that opens something is a list item with a selected state);
// - the tabs of a tab bar expose which one is selected, and choosing one
//   shows its page;
// - a value label shown beside its caption is named after the caption and
//   exposes the value as its text;
// - the rows of an item view that open something (see AccessibleRows.h);
// - a drop-down is named by its purpose (its accessible name, else the label
//   whose buddy it is), not by its current choice, which is its value;
// - a spinning progress indicator is a busy progress bar;
// - a notice that never takes the focus (a bar above the window's content)
//   is a notification whose description and text are its message, and says
//   when it appears or its message changes;
// - a button that offers a context menu (ContextMenu.h) has the ShowMenu
//   action besides Press;
// - the application lists the popup menus open now among its windows.
//
// The roles and marks are read when assistive technology first asks for a
// widget, so they are set while the widget is built.
#pragma once

#include <QAccessible>
#include <QList>
#include <QString>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QWidget;

namespace qm {

// Installs the kit's accessibility factory once; later calls do nothing.
// The application calls it at start; the helpers below call it too.
void installAccessibility();

// Drops the interface Qt made for the object, so that the next question
// for it takes the marks set since into account.
void forgetAccessibleInterface(QObject* object);

// The role the widget plays for assistive technology.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// The selected state of a widget that plays a list item or a page tab
// without being checkable (a row that is the current choice).
void setAccessibleSelected(QWidget* widget, bool selected);

// Makes the buttons one exclusive choice: each is checkable, checking one
// unchecks the others, and each is exposed with the role (a radio button,
// or a page tab) and its checked state. The group belongs to the parent.
QButtonGroup* makeExclusiveChoice(QObject* parent, const QList<QAbstractButton*>& buttons,
                                  QAccessible::Role role = QAccessible::RadioButton);

// Shows which member of an exclusive choice is chosen; none when null.
void showChoice(QButtonGroup* group, QAbstractButton* chosen);

// A value label beside its caption: the caption names it, the label's text
// is its value and its text.
void setCaptionedValue(QLabel* value, const QString& caption);

// A notice that shows message without taking the focus: a notification
// named by its accessible name, whose description and text are what message
// shows. The label reads as its text, so it is given no name of its own.
// Set while the notice is built.
void setNotice(QWidget* notice, QLabel* message);

// Tells assistive technology that the notice appeared or that its message
// changed in place: an alert, and its description changed. A screen reader
// on the desktop's bridge announces a notification as it shows.
void announceNotice(QWidget* notice);

} // namespace qm
