// A text of the application's own with one of its symbols drawn inside it,
// for a label in rich-text mode: the marker in the text becomes the symbol's
// image, the rest is escaped and shows as given. Never for stored text.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QColor>
#include <QString>

namespace qm {

QString textWithSymbol(const QString& text, const QString& marker, Symbol symbol, const QColor& color, int side);

} // namespace qm
