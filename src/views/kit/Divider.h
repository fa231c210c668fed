// The thin rules between the parts of a view, one point wide, in the light
// border colour.
#pragma once

#include <QFrame>

namespace qm {

QFrame* horizontalDivider(QWidget* parent);
QFrame* verticalDivider(QWidget* parent);

} // namespace qm
