/*
 * Decides from a control's marker property, then its type, then its button grouping whether it
 * keeps the arrow keys; the first match settles it.
 */
#include "views/main/ControlKeys.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QVariant>

namespace qm {

bool controlUsesArrowKeys(const QWidget* control)
{
    if (!control) return false;
    // Only a true value settles it: unset or false falls through to the type checks, so a slider
    // cannot opt out this way.
    if (control->property(usesArrowKeysProperty).toBool()) return true;
    if (qobject_cast<const QComboBox*>(control) || qobject_cast<const QAbstractSpinBox*>(control) ||
        qobject_cast<const QAbstractSlider*>(control) || qobject_cast<const QAbstractScrollArea*>(control) ||
        qobject_cast<const QLineEdit*>(control))
        return true;
    // The buttons of an exclusive group move the focus among themselves.
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->autoExclusive() || button->group();
    return false;
}

} // namespace qm
