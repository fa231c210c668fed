// The rule for file names that come from the phone: a name is used only when
// it is one plain path component, so that it can never reach outside the
// folder it is meant for.
#pragma once

#include <QString>

namespace qm {

// Not empty, not "." or "..", and free of "/" and NUL.
bool isPlainFileName(const QString& name);

} // namespace qm
