/*
 * Gives clickable rows and links their shared behaviour: a hand cursor, focus by click and Tab,
 * and a height that layouts do not stretch.
 */
#include "views/dashboards/RowButton.h"

#include <QKeyEvent>
#include <QLayout>

namespace qm {

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Children take their text colours from the window roles, not the button's.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize RowButton::sizeHint() const { return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint(); }

void RowButton::keyPressEvent(QKeyEvent* event)
{
    // Handled here and not passed on, so that one press gives one click; other keys keep the base
    // class's handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace qm
