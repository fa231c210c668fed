#include "views/kit/StoredText.h"

#include "views/kit/AutoSizingTextEditor.h"

#include <QEvent>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextEdit>

namespace qm {

StoredText::StoredText(QWidget* editor, Writer write) : QObject(editor), editor_(editor), write_(std::move(write))
{
    editor_->installEventFilter(this);
}

StoredText::StoredText(QLineEdit* editor, Writer write) : StoredText(static_cast<QWidget*>(editor), std::move(write))
{
    text_ = [editor] { return editor->text(); };
    setText_ = [editor](const QString& value, bool cursorToStart) {
        editor->setText(value);
        if (cursorToStart) editor->setCursorPosition(0);
    };
    connect(editor, &QLineEdit::textChanged, this, &StoredText::changed);
}

StoredText::StoredText(QTextEdit* editor, Writer write) : StoredText(static_cast<QWidget*>(editor), std::move(write))
{
    text_ = [editor] { return editor->toPlainText(); };
    setText_ = [editor](const QString& value, bool cursorToStart) {
        editor->setPlainText(value);
        if (cursorToStart) {
            QTextCursor c = editor->textCursor();
            c.movePosition(QTextCursor::Start);
            editor->setTextCursor(c);
        }
    };
    connect(editor, &QTextEdit::textChanged, this, &StoredText::changed);
    // A stored text is a form field: Tab moves on instead of typing a tab,
    // so a keyboard user is never held inside it.
    editor->setTabChangesFocus(true);
}

StoredText::StoredText(AutoSizingTextEditor* editor, Writer write)
    : StoredText(static_cast<QWidget*>(editor), std::move(write))
{
    text_ = [editor] { return editor->text(); };
    setText_ = [editor](const QString& value, bool cursorToStart) {
        editor->setText(value);
        if (cursorToStart) editor->moveCursor(QTextCursor::Start);
    };
    // The editor's own signal: every change but the ones put in by setText.
    connect(editor, &AutoSizingTextEditor::textEdited, this, &StoredText::changed);
    editor->setTabChangesFocus(true);
}

void StoredText::changed()
{
    if (loading_) return;
    // The user's text is what counts now; a value that waited gives way.
    waiting_.reset();
    if (write_) write_(text_());
}

void StoredText::put(const QString& value, bool cursorToStart)
{
    waiting_.reset();
    // An unchanged text is not set again: cursor and undo history stay.
    if (text_() == value) return;
    loading_ = true;
    setText_(value, cursorToStart);
    loading_ = false;
}

void StoredText::show(const QString& stored)
{
    if (text_() == stored) {
        waiting_.reset();
        return;
    }
    if (editor_->hasFocus()) {
        waiting_ = stored;
        return;
    }
    put(stored, false);
}

void StoredText::load(const QString& stored) { put(stored, true); }

bool StoredText::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editor_ && event->type() == QEvent::FocusOut && waiting_) {
        const QString value = *waiting_;
        put(value, false);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qm
