#include "views/kit/Accessibility.h"

#include "views/kit/AccessibleElement.h"
#include "views/kit/AccessibleRows.h"
#include "views/kit/ContextMenu.h"
#include "views/kit/ProgressSpinner.h"
#include "views/kit/RatingControl.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QWindow>

namespace qm {

namespace {

const char* const roleProperty = "qmAccessibleRole";
const char* const selectedProperty = "qmAccessibleSelected";
const char* const captionProperty = "qmAccessibleCaption";
const char* const noticeMessageProperty = "qmAccessibleNoticeMessage";

std::optional<QAccessible::Role> roleOf(const QWidget* w)
{
    const QVariant v = w->property(roleProperty);
    if (!v.isValid()) return std::nullopt;
    return QAccessible::Role(v.toInt());
}

// A button's text as read: "&&" is one "&", a single "&" marks a mnemonic.
QString readableText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

// Opens the widget's context menu later, from the event loop, at the
// widget: the assistive tool's request is answered first.
void showMenuLater(QWidget* widget)
{
    QPointer<QWidget> w(widget);
    QMetaObject::invokeMethod(
        widget,
        [w] {
            if (ContextMenu* menu = ContextMenu::of(w); menu && w->isEnabled()) menu->openAtWidget();
        },
        Qt::QueuedConnection);
}

// Clicks later, from the event loop: the assistive tool's request is
// answered first, and what the click does (a dialog, a rebuilt row) cannot
// pull the interface away under the call.
void clickLater(QAbstractButton* button)
{
    QPointer<QAbstractButton> b(button);
    QMetaObject::invokeMethod(
        button,
        [b] {
            if (b && b->isEnabled()) b->click();
        },
        Qt::QueuedConnection);
}

// Every button: a push button, a check box, a choice of an exclusive group,
// or the role it was given (a page tab, a list item). What it is is decided
// when asked, since a button becomes checkable or joins a group after Qt
// first made its interface. Its actions click it, so it does what a click
// does.
class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* b) : QAccessibleWidget(b) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QAccessible::Role role() const override
    {
        if (const auto r = roleOf(button())) return *r;
        const QButtonGroup* g = button()->group();
        if (button()->autoExclusive() || (g && g->exclusive())) return QAccessible::RadioButton;
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override
    {
        QString s;
        if (t == QAccessible::Name) {
            s = button()->accessibleName();
            if (s.isEmpty()) s = readableText(button()->text());
            if (s.isEmpty()) s = button()->toolTip();
        }
        return s.isEmpty() ? QAccessibleWidget::text(t) : s;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QAccessible::Role r = role();
        if (r == QAccessible::PageTab || r == QAccessible::ListItem) {
            s.selectable = true;
            const QVariant selected = button()->property(selectedProperty);
            s.selected = selected.isValid() ? selected.toBool() : button()->isChecked();
        }
        if (button()->isCheckable() && r != QAccessible::ListItem) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        if (button()->isDown()) s.pressed = true;
        return s;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        if (button()->isEnabled()) {
            names << pressAction();
            if (role() == QAccessible::CheckBox) names << toggleAction();
            if (ContextMenu::of(button())) names << showMenuAction();
        }
        return names << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction() || name == toggleAction()) clickLater(button());
        else if (name == showMenuAction()) showMenuLater(button());
        else QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction() && !button()->shortcut().isEmpty())
            return { button()->shortcut().toString(QKeySequence::NativeText) };
        if (name == showMenuAction() && ContextMenu::of(button()))
            return { QKeySequence(Qt::SHIFT | Qt::Key_F10).toString(QKeySequence::NativeText) };
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

// The application: its windows, and besides them the popup menus shown now
// whose parent it is (a context menu). Qt leaves popups out, so a screen
// reader walking the tree never met an open context menu.
class ApplicationAccessible : public QAccessibleApplication {
public:
    static QObjectList shownPopups()
    {
        QObjectList out;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->type() != Qt::Popup || !w->isVisible()) continue;
            QAccessibleInterface* root = w->accessibleRoot();
            if (!root || !root->object()) continue;
            // A menu of a menu bar or of another menu is that one's child,
            // a combo box's list the combo box's.
            const QAccessibleInterface* parent = root->parent();
            if (root->role() == QAccessible::PopupMenu && parent && parent->role() == QAccessible::Application)
                out.append(root->object());
        }
        return out;
    }

    int childCount() const override { return QAccessibleApplication::childCount() + int(shownPopups().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        const QObjectList popups = shownPopups();
        return index - windows < popups.size() ? QAccessible::queryAccessibleInterface(popups.at(index - windows))
                                               : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const int i = QAccessibleApplication::indexOfChild(child);
        if (i >= 0 || !child) return i;
        const int popup = int(shownPopups().indexOf(child->object()));
        return popup < 0 ? -1 : QAccessibleApplication::childCount() + popup;
    }
};

// The text interface of an element that shows text it cannot edit: all of
// it, no selection and no caret.
class ReadOnlyText : public QAccessibleTextInterface {
public:
    virtual QString shownText() const = 0;

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return shownText().mid(start, end - start); }
    int characterCount() const override { return int(shownText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        Q_UNUSED(offset);
        return {};
    }
};

// A value label beside its caption: named after the caption, the label's
// text as its value and its text.
class CaptionedValueAccessible : public QAccessibleWidget, public ReadOnlyText {
public:
    explicit CaptionedValueAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    QLabel* label() const { return static_cast<QLabel*>(widget()); }
    QString shownText() const override { return label()->text(); }

    using ReadOnlyText::text;
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return label()->property(captionProperty).toString();
        case QAccessible::Value:
        case QAccessible::Description: return shownText();
        default: return QAccessibleWidget::text(t);
        }
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
};

// A notice: a notification named by what it is about, its message as its
// description and its text. Its focus policy keeps it from being focusable.
class NoticeAccessible : public QAccessibleWidget, public ReadOnlyText {
public:
    explicit NoticeAccessible(QWidget* notice) : QAccessibleWidget(notice, QAccessible::Notification) {}
    QString shownText() const override
    {
        const auto* message = qobject_cast<const QLabel*>(widget()->property(noticeMessageProperty).value<QObject*>());
        return message ? message->text() : QString();
    }

    using ReadOnlyText::text;
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description) return shownText();
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
};

// One tab of a tab bar: a page tab that says whether it is selected.
class TabAccessible : public AccessibleElement {
public:
    TabAccessible(QTabBar* bar, int index) : bar_(bar), index_(index) {}

    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) return {};
        switch (t) {
        case QAccessible::Name: {
            const QString name = bar_->accessibleTabName(index_);
            return name.isEmpty() ? readableText(bar_->tabText(index_)) : name;
        }
        case QAccessible::Description: return bar_->tabToolTip(index_);
        default: return {};
        }
    }
    QRect rect() const override
    {
        if (!isValid()) return {};
        const QRect r = bar_->tabRect(index_);
        return QRect(bar_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = bar_->currentIndex() == index_;
        s.checkable = true;
        s.checked = s.selected;
        s.focused = s.selected && bar_->hasFocus();
        if (!bar_->isTabEnabled(index_) || !bar_->isEnabled()) s.disabled = true;
        if (!bar_->isTabVisible(index_) || !bar_->isVisible()) s.invisible = true;
        return s;
    }
    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid() || !bar_->isTabEnabled(index_)) return;
        QPointer<QTabBar> bar(bar_);
        const int index = index_;
        QMetaObject::invokeMethod(
            bar_.data(),
            [bar, index] {
                if (bar && index < bar->count()) bar->setCurrentIndex(index);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<QTabBar> bar_;
    int index_;
};

// A tab bar: the list of its page tabs.
class TabBarAccessible : public QAccessibleWidget {
public:
    explicit TabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int i) const override
    {
        if (i < 0 || i >= childCount()) return nullptr;
        return tabs_.at(i, [this](int index) { return new TabAccessible(bar(), index); });
    }
    int indexOfChild(const QAccessibleInterface* c) const override { return tabs_.indexOf(c); }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const int i = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
        return i >= 0 ? child(i) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
    }

private:
    mutable AccessibleChildren tabs_;
};

// The star rating: a slider from 0 to 5 whose value can be set.
class RatingAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit RatingAccessible(RatingControl* r) : QAccessibleWidget(r, QAccessible::Slider) {}
    RatingControl* rating() const { return static_cast<RatingControl*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return RatingControl::valueText(rating()->rating());
        if (t == QAccessible::Description)
            return QAccessibleWidget::text(QAccessible::Name) + QStringLiteral(": ") +
                   RatingControl::valueText(rating()->rating());
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QVariant currentValue() const override { return rating()->rating().value_or(0); }
    void setCurrentValue(const QVariant& value) override { rating()->choose(value.toInt()); }
    QVariant maximumValue() const override { return RatingControl::maximum; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override
    {
        QStringList names;
        if (rating()->isEnabled()) names << increaseAction() << decreaseAction();
        return names << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        const int now = rating()->rating().value_or(0);
        if (name == increaseAction()) rating()->choose(now + 1);
        else if (name == decreaseAction()) rating()->choose(now - 1);
        else QAccessibleWidget::doAction(name);
    }
};

// A drop-down: named by what it chooses (its accessible name, else the label
// whose buddy it is), never by its current choice, which is its value. Qt on
// Linux names a combo box after its current text; a screen reader then says
// "Name, combo box" and never what the list is for. The bridge to the desktop
// reads no value text of a combo box, so the description carries the choice
// too, and a new choice tells that the description changed.
class ComboBoxAccessible : public QAccessibleWidget {
public:
    explicit ComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox)
    {
        choiceTold_ = QObject::connect(box, &QComboBox::currentTextChanged, box, [box] {
            QAccessibleEvent event(box, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        });
    }
    ~ComboBoxAccessible() override { QObject::disconnect(choiceTold_); }
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    QString choice() const { return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText(); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Value: return choice();
        case QAccessible::Description: {
            const QString own = QAccessibleWidget::text(t);
            return own.isEmpty() ? choice() : own;
        }
        case QAccessible::Accelerator: return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        default: return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view()->isVisible();
        s.editable = box()->isEditable();
        return s;
    }

    // The list of choices, and the text field of an editable one.
    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable()) return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        if (!c) return -1;
        if (c->object() == box()->view()) return 0;
        if (box()->isEditable() && c->object() == box()->lineEdit()) return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (!box()->isEditable()) return nullptr;
        const QLineEdit* field = box()->lineEdit();
        return QRect(field->mapToGlobal(QPoint(0, 0)), field->size()).contains(x, y) ? child(1) : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return box()->isEditable() ? child(1) : nullptr; }

    // Press and ShowMenu open the list, or close it when it is open.
    QStringList actionNames() const override { return { showMenuAction(), pressAction() }; }
    void doAction(const QString& name) override
    {
        if (name != showMenuAction() && name != pressAction()) return;
        if (box()->view()->isVisible()) box()->hidePopup();
        else box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QMetaObject::Connection choiceTold_;
};

// A widget in the role it was given; a modal window (a question) says so.
class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (widget()->isWindow() && widget()->isModal()) s.modal = true;
        return s;
    }
};

// A spinning progress indicator: a progress bar without a value, busy.
class SpinnerAccessible : public QAccessibleWidget {
public:
    explicit SpinnerAccessible(ProgressSpinner* s) : QAccessibleWidget(s, QAccessible::ProgressBar) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = true;
        return s;
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // Asked once per class up the object's chain: answer at its own class.
    if (!object || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (object == QCoreApplication::instance()) return new ApplicationAccessible;
    if (!object->isWidgetType()) return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) return rowsAccessibleFor(view);
    if (auto* bar = qobject_cast<QTabBar*>(w)) return new TabBarAccessible(bar);
    if (auto* rating = qobject_cast<RatingControl*>(w)) return new RatingAccessible(rating);
    if (auto* spinner = qobject_cast<ProgressSpinner*>(w)) return new SpinnerAccessible(spinner);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return new ButtonAccessible(b);
    if (auto* box = qobject_cast<QComboBox*>(w)) return new ComboBoxAccessible(box);
    if (auto* label = qobject_cast<QLabel*>(w); label && label->property(captionProperty).isValid())
        return new CaptionedValueAccessible(label);
    if (w->property(noticeMessageProperty).isValid()) return new NoticeAccessible(w);
    if (const auto r = roleOf(w)) return new RoleAccessible(w, *r);
    return nullptr;
}

} // namespace

void forgetAccessibleInterface(QObject* object)
{
    // Qt makes a widget's interface the first time anything asks, often
    // while the widget is being built; the next question makes it afresh.
    if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
}

void installAccessibility()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
    // The application's interface may have been made before; the next
    // question makes the kit's, which lists open menus too.
    if (QCoreApplication::instance())
        if (QAccessibleInterface* app = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
            app && !dynamic_cast<ApplicationAccessible*>(app))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(app));
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    installAccessibility();
    widget->setProperty(roleProperty, int(role));
    forgetAccessibleInterface(widget);
}

void setAccessibleSelected(QWidget* widget, bool selected)
{
    const QVariant before = widget->property(selectedProperty);
    if (before.isValid() && before.toBool() == selected) return;
    widget->setProperty(selectedProperty, selected);
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

namespace {

// Tab stops on the chosen member of an exclusive group, on each member when
// none is chosen; arrows move among them.
void tabStopOnChosen(QButtonGroup* group)
{
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* b : group->buttons())
        if (b->isChecked()) chosen = b;
    for (QAbstractButton* b : group->buttons()) {
        const int policy = int(b->focusPolicy());
        if (policy == Qt::NoFocus) continue;
        b->setFocusPolicy(Qt::FocusPolicy(!chosen || b == chosen ? policy | Qt::TabFocus : policy & ~Qt::TabFocus));
    }
}

} // namespace

QButtonGroup* makeExclusiveChoice(QObject* parent, const QList<QAbstractButton*>& buttons, QAccessible::Role role)
{
    installAccessibility();
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    for (QAbstractButton* b : buttons) {
        b->setCheckable(true);
        if (role != QAccessible::RadioButton) b->setProperty(roleProperty, int(role));
        group->addButton(b);
    }
    tabStopOnChosen(group);
    QObject::connect(group, &QButtonGroup::buttonToggled, group, [group] { tabStopOnChosen(group); });
    return group;
}

void showChoice(QButtonGroup* group, QAbstractButton* chosen)
{
    if (group->checkedButton() == chosen) return;
    // An exclusive group keeps one member checked; for none it lets go briefly.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(b == chosen);
    group->setExclusive(true);
    tabStopOnChosen(group);
}

void setCaptionedValue(QLabel* value, const QString& caption)
{
    installAccessibility();
    value->setProperty(captionProperty, caption);
    value->setAccessibleName(caption);
    forgetAccessibleInterface(value);
}

void setNotice(QWidget* notice, QLabel* message)
{
    installAccessibility();
    notice->setProperty(noticeMessageProperty, QVariant::fromValue<QObject*>(message));
    forgetAccessibleInterface(notice);
}

void announceNotice(QWidget* notice)
{
    QAccessibleEvent described(notice, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
    QAccessibleEvent alert(notice, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

} // namespace qm
