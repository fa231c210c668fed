// An editor bound to a stored text writes whatever way its text changed, and
// never writes back what the store put in; a stored value that arrives while
// the editor has the focus waits for the focus to leave.
#include "views/kit/StoredText.h"

#include "views/kit/AutoSizingTextEditor.h"

#include "support/KeyTyping.h"
#include "support/LoopWait.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace qm {
namespace {

// A key as the keyboard sends it: Tab carries its character, as it does on a
// real keyboard, so an editor that takes Tab as input would type it.
void pressKey(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QString text = key == Qt::Key_Tab ? QStringLiteral("\t") : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(w, &release);
}

// A window with a line edit, a rich-text editor, a growing editor and a
// field to take the focus; what each editor wrote, in order.
struct Editors {
    QWidget window;
    QLineEdit* line = new QLineEdit(&window);
    QTextEdit* rich = new QTextEdit(&window);
    AutoSizingTextEditor* growing = new AutoSizingTextEditor(QString(), QFont(), 40, &window);
    QLineEdit* elsewhere = new QLineEdit(&window);
    QStringList lineWrites, richWrites, growingWrites;
    StoredText* lineText = new StoredText(line, [this](const QString& t) { lineWrites.append(t); });
    StoredText* richText = new StoredText(rich, [this](const QString& t) { richWrites.append(t); });
    StoredText* growingText = new StoredText(growing, [this](const QString& t) { growingWrites.append(t); });

    Editors()
    {
        auto* v = new QVBoxLayout(&window);
        v->addWidget(line);
        v->addWidget(rich);
        v->addWidget(growing);
        v->addWidget(elsewhere);
        window.show();
        QApplication::setActiveWindow(&window);
    }
};

struct Arrival {
    const char* name;
    std::function<void(QWidget* editor)> enter; // puts "Hello" into the empty editor
};

TEST(StoredText, EveryWayTextArrivesIsWrittenOnce)
{
    const Arrival arrivals[] = {
        { "typed", [](QWidget* e) { test::typeInto(e, QStringLiteral("Hello")); } },
        { "pasted",
          [](QWidget* e) {
              QApplication::clipboard()->setText(QStringLiteral("Hello"));
              if (auto* l = qobject_cast<QLineEdit*>(e)) l->paste();
              else if (auto* t = qobject_cast<QTextEdit*>(e)) t->paste();
              else qobject_cast<QPlainTextEdit*>(e)->paste();
          } },
        { "set through accessibility",
          [](QWidget* e) { QAccessible::queryAccessibleInterface(e)->setText(QAccessible::Value, QStringLiteral("Hello")); } },
        { "inserted through accessibility",
          [](QWidget* e) {
              QAccessible::queryAccessibleInterface(e)->editableTextInterface()->insertText(0, QStringLiteral("Hello"));
          } },
        { "committed by an input method",
          [](QWidget* e) {
              QInputMethodEvent preedit(QStringLiteral("Hel"), {});
              QApplication::sendEvent(e, &preedit);
              QInputMethodEvent commit;
              commit.setCommitString(QStringLiteral("Hello"));
              QApplication::sendEvent(e, &commit);
          } },
    };
    for (const Arrival& a : arrivals) {
        SCOPED_TRACE(a.name);
        Editors ed;
        for (QWidget* e : { static_cast<QWidget*>(ed.line), static_cast<QWidget*>(ed.rich),
                            static_cast<QWidget*>(ed.growing) }) {
            e->setFocus();
            a.enter(e);
        }
        ASSERT_FALSE(ed.lineWrites.isEmpty());
        EXPECT_EQ(ed.lineWrites.last(), QStringLiteral("Hello"));
        ASSERT_FALSE(ed.richWrites.isEmpty());
        EXPECT_EQ(ed.richWrites.last(), QStringLiteral("Hello"));
        ASSERT_FALSE(ed.growingWrites.isEmpty());
        EXPECT_EQ(ed.growingWrites.last(), QStringLiteral("Hello"));
    }
}

TEST(StoredText, TabMovesOnFromEveryEditorAndTypesNothing)
{
    Editors e;
    e.line->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return e.line->hasFocus(); }));
    const QList<QWidget*> forward = { e.rich, e.growing, e.elsewhere };
    for (QWidget* next : forward) {
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
    }
    for (QWidget* previous : QList<QWidget*>{ e.growing, e.rich, e.line }) {
        pressKey(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), previous) << previous->metaObject()->className();
    }
    EXPECT_TRUE(e.richWrites.isEmpty());
    EXPECT_TRUE(e.growingWrites.isEmpty());
    EXPECT_TRUE(e.rich->toPlainText().isEmpty());
    EXPECT_TRUE(e.growing->text().isEmpty());
}

TEST(StoredText, StoredValuesAreShownButNeverWrittenBack)
{
    Editors ed;
    ed.elsewhere->setFocus();
    // Without the focus a stored value is shown at once.
    ed.lineText->show(QStringLiteral("From the store"));
    ed.richText->show(QStringLiteral("Body\nfrom the store"));
    EXPECT_EQ(ed.line->text(), QStringLiteral("From the store"));
    EXPECT_EQ(ed.rich->toPlainText(), QStringLiteral("Body\nfrom the store"));

    // With it, the value waits until the focus leaves.
    ed.line->setFocus();
    ed.lineText->show(QStringLiteral("Changed elsewhere"));
    EXPECT_EQ(ed.line->text(), QStringLiteral("From the store"));
    ed.elsewhere->setFocus();
    EXPECT_EQ(ed.line->text(), QStringLiteral("Changed elsewhere"));

    // Unless the user typed after it came: their text stands (and is stored).
    ed.rich->setFocus();
    ed.richText->show(QStringLiteral("Changed elsewhere"));
    ed.rich->moveCursor(QTextCursor::End);
    test::typeInto(ed.rich, QStringLiteral("!"));
    ed.elsewhere->setFocus();
    EXPECT_EQ(ed.rich->toPlainText(), QStringLiteral("Body\nfrom the store!"));
    EXPECT_EQ(ed.richWrites, QStringList{ QStringLiteral("Body\nfrom the store!") });

    // A loaded value replaces the text at once, cursor at the start.
    ed.line->setFocus();
    ed.lineText->load(QStringLiteral("Another record"));
    EXPECT_EQ(ed.line->text(), QStringLiteral("Another record"));
    EXPECT_EQ(ed.line->cursorPosition(), 0);
    EXPECT_TRUE(ed.lineWrites.isEmpty());

    // The growing editor alike: a value that came while it had the focus
    // shows when the focus leaves, and nothing is written back.
    ed.growing->setFocus();
    ed.growingText->show(QStringLiteral("Summary\nfrom elsewhere"));
    EXPECT_EQ(ed.growing->text(), QString());
    ed.elsewhere->setFocus();
    EXPECT_EQ(ed.growing->text(), QStringLiteral("Summary\nfrom elsewhere"));
    EXPECT_TRUE(ed.growingWrites.isEmpty());
}

} // namespace
} // namespace qm
