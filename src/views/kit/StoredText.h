// Ties an editor to the stored text it edits. Every change of the editor's
// text reaches the writer, however it arrived: typed, pasted, undone, set
// through an accessibility interface or committed by an input method. Only
// the values this binding puts into the editor itself are not written back:
// a guard tells them apart, not the kind of signal.
//
// A stored value that changes while the editor has the keyboard focus is not
// put in at once (the person typing keeps text and cursor); it is put in when
// the focus leaves, unless the user changed the text since, in which case
// their text is what the store holds anyway.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLineEdit;
class QTextEdit;
class QWidget;

namespace qm {

class AutoSizingTextEditor;

class StoredText : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<void(const QString&)>;

    // The binding is a child of the editor and lives as long as it does.
    StoredText(QLineEdit* editor, Writer write);
    // A rich-text editor that holds plain text.
    StoredText(QTextEdit* editor, Writer write);
    // The growing multi-line editor.
    StoredText(AutoSizingTextEditor* editor, Writer write);

    // The stored value as it now stands: shown at once unless the editor
    // has the focus, else when the focus leaves (see above).
    void show(const QString& stored);
    // Puts the value in now whatever the focus, with the cursor at the
    // start (an unchanged text is left as it is): for another record, or
    // for a value the editor must show.
    void load(const QString& stored);

    QWidget* editor() const { return editor_; }
    // A stored value waiting for the focus to leave.
    const std::optional<QString>& waiting() const { return waiting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StoredText(QWidget* editor, Writer write);
    void changed();
    void put(const QString& value, bool cursorToStart);

    QWidget* editor_;
    Writer write_;
    std::function<QString()> text_;
    std::function<void(const QString&, bool)> setText_;
    bool loading_ = false;
    std::optional<QString> waiting_;
};

} // namespace qm
