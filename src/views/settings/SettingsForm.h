// The building blocks the settings tabs share: a scrolling grouped form, a
// titled group, captions and labelled rows, in the brand's type and colours.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QString>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace qm {

// A scrolling page whose column of groups is returned.
QVBoxLayout* makeFormPage(QWidget* tab);
// A group with an optional heading, added to the page; its content column.
QVBoxLayout* addFormGroup(QVBoxLayout* page, const QString& heading = {});
// The whole group (heading and box) of a group's content column.
QWidget* formGroupWidget(QVBoxLayout* content);
// A secondary caption (plain text, wrapping).
QLabel* captionLabel(const QString& text, QWidget* parent = nullptr);
// A header row: a symbol in the brand colour beside a title and a caption.
QHBoxLayout* headerRow(Symbol symbol, const QString& title, const QString& caption, QWidget* parent);

} // namespace qm
