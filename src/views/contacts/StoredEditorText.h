// showStoredText for the growing editor: replaces its text without echoing
// it back as an edit, and never while it has the focus.
#pragma once

#include "views/kit/AutoSizingTextEditor.h"

namespace qm {

inline void showStoredText(AutoSizingTextEditor* editor, const QString& value)
{
    if (!editor || editor->hasFocus() || editor->text() == value) return;
    editor->setText(value);
}

} // namespace qm
