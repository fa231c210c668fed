// Puts a stored value into an editor without disturbing the person typing in
// it: an editor that has the keyboard focus keeps its text and cursor (what it
// shows is what it is writing through), and an unchanged value is not set
// again, so the cursor and the undo history stay where they were.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTextEdit>

namespace qm {

inline void showStoredText(QLineEdit* editor, const QString& value)
{
    if (!editor || editor->hasFocus() || editor->text() == value) return;
    editor->setText(value);
}

inline void showStoredText(QPlainTextEdit* editor, const QString& value)
{
    if (!editor || editor->hasFocus() || editor->toPlainText() == value) return;
    editor->setPlainText(value);
}

// For a rich-text editor the caller compares in its own form (HTML or
// markdown); this only guards the focus.
inline bool mayReplaceEditorText(const QTextEdit* editor)
{
    return editor && !editor->hasFocus();
}

} // namespace qm
