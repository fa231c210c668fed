// The one table from the system-symbol names the views use to the vendored
// icon files drawn for them (resources/icons, compiled in under ":/icons").
#pragma once

#include <QString>
#include <QStringList>

namespace qm {

// The resource path of the icon drawn for a symbol name (":/icons/<file>.svg"),
// or an empty text for a name the table does not hold.
QString symbolIconPath(const QString& name);

// Every symbol name the table holds, sorted.
QStringList symbolNames();

// A short readable name for a symbol ("checkmark.circle.fill" -> "checkmark circle"),
// used as the accessible name of a lone symbol.
QString symbolReadableName(const QString& name);

} // namespace qm
