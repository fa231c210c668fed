// The thin horizontal rule between the parts of the draft, report and
// export views, in the light border colour.
#pragma once

#include <QFrame>

namespace qm {

QFrame* horizontalDivider(QWidget* parent);

} // namespace qm
