// The window as assistive technology sees it, through Qt's own accessibility
// interfaces in process (what the platform bridge hands to screen readers):
// an audit of every control of the main window in each mode, the settings
// window on each tab, the pairing window, the import and export sheets and
// the search overlay; and a user's roads taken through those interfaces
// alone, ending in the store file.
#include "WindowFixture.h"
#include "support/FakeSyncControl.h"

#include "views/drafts/ExportSheet.h"
#include "views/importing/EventImportSheet.h"
#include "views/kit/Accessibility.h"
#include "views/kit/RatingControl.h"
#include "views/main/DetailPane.h"
#include "views/main/EventSidebar.h"
#include "views/main/PairingFooter.h"
#include "views/main/SidebarRow.h"
#include "views/main/ListPane.h"
#include "views/main/StoreWindowData.h"
#include "views/search/GlobalSearchOverlay.h"
#include "views/settings/SettingsView.h"
#include "services/CurrencyText.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <functional>

using namespace qm;
using namespace qmtest;

namespace {

using Role = QAccessible::Role;

QAccessibleInterface* iface(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

// Runs the event loop until a few turns in a row find nothing to do, so that
// what a step queued (and what that queued) has run. The cap only catches a
// loop that never rests.
void settle()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const QDeadlineTimer cap(10000);
    for (int idle = 0; idle < 3 && !cap.hasExpired();) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        idle = dispatcher->processEvents(QEventLoop::AllEvents) ? 0 : idle + 1;
    }
}

// Every shown node under root, depth first.
void walk(QAccessibleInterface* node, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0)
{
    if (!node || !node->isValid() || depth > 80 || node->state().invisible) return;
    visit(node);
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), visit, depth + 1);
}

QAccessibleInterface* find(QAccessibleInterface* root, Role role, const QString& name,
                           const std::function<bool(QAccessibleInterface*)>& also = {})
{
    QAccessibleInterface* hit = nullptr;
    walk(root, [&](QAccessibleInterface* n) {
        if (!hit && n->role() == role && n->text(QAccessible::Name) == name && (!also || also(n))) hit = n;
    });
    return hit;
}
// A value shown beside its caption, found by the caption.
QAccessibleInterface* findValue(QAccessibleInterface* root, const QString& caption)
{
    return find(root, Role::StaticText, caption, [](QAccessibleInterface* n) { return n->textInterface(); });
}
QAccessibleInterface* find(QWidget* top, Role role, const QString& name) { return find(iface(top), role, name); }

// Where a node is, for messages: its role and name, and those of its parents.
std::string where(QAccessibleInterface* n)
{
    QStringList parts;
    for (int i = 0; n && i < 8; ++i, n = n->parent()) {
        QString part = QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(qAccessibleRoleString(n->role())), n->text(QAccessible::Name));
        if (QObject* o = n->object()) part += QStringLiteral(" (%1)").arg(QString::fromLatin1(o->metaObject()->className()));
        parts << part;
    }
    return parts.join(QStringLiteral(" < ")).toStdString();
}

QStringList actionsOf(QAccessibleInterface* n)
{
    QAccessibleActionInterface* a = n->actionInterface();
    return a ? a->actionNames() : QStringList();
}

const QSet<Role> namedRoles = { Role::Button,       Role::CheckBox,   Role::RadioButton, Role::PageTab,
                                Role::ListItem,     Role::ComboBox,   Role::EditableText, Role::Slider,
                                Role::SpinBox,      Role::Link,       Role::ButtonMenu,  Role::ButtonDropDown,
                                Role::List,         Role::PageTabList, Role::Dialog,      Role::Window };
const QSet<Role> pressedRoles = { Role::Button,  Role::CheckBox, Role::RadioButton, Role::PageTab, Role::ListItem,
                                  Role::Link,    Role::ButtonMenu, Role::ButtonDropDown };

// What assistive technology cannot read or work in the shown window.
QStringList audit(QWidget* top)
{
    QStringList problems;
    auto problem = [&](QAccessibleInterface* n, const QString& what) {
        problems << what + QStringLiteral(": ") + QString::fromStdString(where(n));
    };
    QAccessibleInterface* root = iface(top);
    if (root->role() != Role::Dialog && root->role() != Role::Window) problem(root, QStringLiteral("not a window"));
    walk(root, [&](QAccessibleInterface* n) {
        const QAccessible::State s = n->state();
        if (s.disabled) return;
        const Role role = n->role();
        if (namedRoles.contains(role) && n->text(QAccessible::Name).trimmed().isEmpty()) problem(n, QStringLiteral("no name"));
        // Whatever Tab stops on is announced by its name.
        else if (auto* w = qobject_cast<QWidget*>(n->object());
                 w && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && n->text(QAccessible::Name).trimmed().isEmpty())
            problem(n, QStringLiteral("a focus stop without a name"));
        if (pressedRoles.contains(role)) {
            const QStringList actions = actionsOf(n);
            if (!actions.contains(QAccessibleActionInterface::pressAction()) &&
                !actions.contains(QAccessibleActionInterface::showMenuAction()))
                problem(n, QStringLiteral("no press action"));
        }
        auto* button = qobject_cast<QAbstractButton*>(n->object());
        if (button && (button->autoExclusive() || (button->group() && button->group()->exclusive()))) {
            if (role != Role::RadioButton && role != Role::PageTab)
                problem(n, QStringLiteral("an exclusive choice that is no radio button or page tab"));
            if (!s.checkable || bool(s.checked) != button->isChecked())
                problem(n, QStringLiteral("an exclusive choice without its checked state"));
        }
        if (role == Role::PageTab && !s.selectable) problem(n, QStringLiteral("a page tab without its selected state"));
        // A value beside its caption: named after the caption, it shows its value as text.
        if (auto* label = qobject_cast<QLabel*>(n->object())) {
            const QString shown = label->text();
            const QString name = n->text(QAccessible::Name);
            QAccessibleTextInterface* text = n->textInterface();
            if (!shown.isEmpty() && name != shown && n->text(QAccessible::Value) != shown &&
                !(text && text->text(0, text->characterCount()) == shown))
                problem(n, QStringLiteral("a value that cannot be read"));
        }
    });
    return problems;
}

struct Accessibility : WindowFixture {
    void openWindow()
    {
        open();
        QApplication::setActiveWindow(window);
    }
    WindowSelection& selection() { return root->selection(); }
    QAccessibleInterface* win() { return iface(window); }
    void press(QAccessibleInterface* n)
    {
        ASSERT_TRUE(n);
        ASSERT_TRUE(actionsOf(n).contains(QAccessibleActionInterface::pressAction())) << where(n);
        // A button's press runs from the event loop (it shows pressed, then
        // clicks); what it shows, shows later still.
        const QPointer<QAbstractButton> button = qobject_cast<QAbstractButton*>(n->object());
        n->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(waitUntil([&] { return !button || !button->isDown(); })) << where(n);
        settle();
    }
    // The node once it is shown (a pressed control may rebuild what follows).
    QAccessibleInterface* shown(Role role, const QString& name, QWidget* top = nullptr)
    {
        QAccessibleInterface* n = nullptr;
        waitUntil([&] { return (n = find(top ? top : window, role, name)) != nullptr; });
        EXPECT_TRUE(n) << "no " << qAccessibleRoleString(role) << " \"" << qPrintable(name) << "\"";
        return n;
    }
    void press(Role role, const QString& name, QWidget* top = nullptr)
    {
        QAccessibleInterface* n = shown(role, name, top);
        ASSERT_TRUE(n);
        press(n);
    }
    // Sets an editable text as an assistive tool does.
    void setText(const QString& name, const QString& text, QWidget* top = nullptr)
    {
        QAccessibleInterface* n = shown(Role::EditableText, name, top);
        ASSERT_TRUE(n);
        n->setText(QAccessible::Value, text);
        settle();
    }
};

} // namespace

TEST_F(Accessibility, EveryShownControlCanBeReadAndWorked)
{
    openWindow();
    auto expectClean = [&](QWidget* top, const QString& state) {
        QStringList problems;
        waitUntil([&] { return (problems = audit(top)).isEmpty(); });
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(state) << ":\n  " << qPrintable(problems.join(QStringLiteral("\n  ")));
    };

    // The main window: the portfolio, then each mode of an event with an item shown.
    expectClean(window, QStringLiteral("portfolio"));
    selection().setSelectedEvent(store.summit->id());
    for (ListMode mode : allListModes) {
        selection().setListMode(mode);
        selection().setSelectedContact(store.ann->id());
        selection().setSelectedCompany(QStringLiteral("Acme"));
        selection().setSelectedOpportunity(store.bigDeal->id());
        selection().setSelectedDraft(store.annDraft->id());
        expectClean(window, toRaw(mode));
    }
    // The contact's cards in edit mode, then the opportunity's header.
    selection().setListMode(ListMode::Contacts);
    pump();
    for (QAbstractButton* edit : root->detailPane()->findChildren<QAbstractButton*>())
        if (edit->text() == QStringLiteral("Edit") && edit->isVisible()) edit->click();
    expectClean(window, QStringLiteral("contact cards being edited"));
    selection().setListMode(ListMode::Opportunities);
    pump();
    for (QAbstractButton* edit : root->detailPane()->findChildren<QAbstractButton*>())
        if (edit->text() == QStringLiteral("Edit") && edit->isVisible()) edit->click();
    expectClean(window, QStringLiteral("opportunity being edited"));

    // The search overlay with results.
    selection().setShowGlobalSearch(true);
    selection().setGlobalSearchText(QStringLiteral("acme"));
    ASSERT_TRUE(waitUntil([&] { return !root->searchOverlay()->rows().isEmpty(); }));
    expectClean(window, QStringLiteral("search overlay"));
    selection().closeGlobalSearch();

    // The export sheet.
    selection().setListMode(ListMode::Contacts);
    pump();
    root->listPane()->exportButton()->click();
    pump();
    auto* exportSheet = window->findChild<ExportSheet*>();
    ASSERT_TRUE(exportSheet);
    expectClean(exportSheet, QStringLiteral("export sheet"));
    exportSheet->reject();

    // The settings window on each tab, and the pairing window.
    auto* settingsView = qobject_cast<SettingsView*>(app->openSettingsWindow());
    ASSERT_TRUE(settingsView);
    for (int i = 0; i < settingsView->tabs()->count(); ++i) {
        settingsView->tabs()->setCurrentIndex(i);
        expectClean(settingsView, QStringLiteral("settings, ") + settingsView->tabs()->tabText(i));
    }
    settingsView->close();
    QWidget* pairingWindow = app->openPairingWindow();
    ASSERT_TRUE(pairingWindow);
    expectClean(pairingWindow, QStringLiteral("pairing window"));
    pairingWindow->close();
}

TEST_F(Accessibility, ListRowsReadEverythingTheyDraw)
{
    store.ann->setInteractionRating(4);
    store.ann->setTitle(QStringLiteral("CTO"));
    store.ann->setOverallScore(81.0);
    store.ann->setIsTarget(true);
    store.bigDeal->setConfidenceValue(OpportunityConfidence::high);
    ASSERT_TRUE(store.context()->save());
    openWindow();
    selection().setSelectedEvent(store.summit->id());
    struct Row {
        ListMode mode;
        QString name;
        QString description;
    };
    const Row rows[] = {
        // Name, then in reading order the rating, company line, status
        // icons by their meaning and the score; the star is a check box.
        { ListMode::Contacts, QStringLiteral("Ann Lee"),
          QStringLiteral("4 of 5 stars, Acme · CTO, Draft ready, Met, Target, Score 81") },
        { ListMode::Companies, QStringLiteral("Acme"), QStringLiteral("2 contacts, 2 unowned, 4 of 5 stars") },
        { ListMode::Opportunities, QStringLiteral("Fleet rollout"),
          QStringList{ QStringLiteral("Acme"), store.bigDeal->stage(), QStringLiteral("High confidence"),
                       currencyText(120000.0, store.bigDeal->currency()) }
              .join(QStringLiteral(", ")) },
    };
    for (const Row& row : rows) {
        selection().setListMode(row.mode);
        QAccessibleInterface* item = shown(Role::ListItem, row.name, root->listPane());
        ASSERT_TRUE(item) << qPrintable(row.name);
        EXPECT_EQ(item->text(QAccessible::Description), row.description) << qPrintable(row.name);
    }
    // A change in the store reaches what is read.
    selection().setListMode(ListMode::Contacts);
    store.ann->setIsTarget(false);
    ASSERT_TRUE(waitUntil([&] {
        QAccessibleInterface* item = find(root->listPane(), Role::ListItem, QStringLiteral("Ann Lee"));
        return item && !item->text(QAccessible::Description).contains(QStringLiteral("Target"));
    }));
}

TEST_F(Accessibility, TheImportSheetCanBeReadAndWorked)
{
    FakeSyncControl sync;
    EventImportSheet sheet(sync, *store.context(), [](const QList<QUuid>&) {});
    sync.loadingList = true;
    sheet.show();
    pump();
    sync.setEvents({ EventListItem{ QUuid::createUuid(), QStringLiteral("Berlin Expo"), std::nullopt, std::nullopt,
                                    QString(), 3 },
                     EventListItem{ store.summit->id(), store.summit->name(), std::nullopt, std::nullopt, QString(), 3 } });
    pump();
    EXPECT_EQ(audit(&sheet), QStringList());

    // Ticking an event through accessibility does what a click does.
    QAccessibleInterface* berlin = find(&sheet, Role::CheckBox, QStringLiteral("Berlin Expo"));
    ASSERT_TRUE(berlin);
    berlin->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    pump();
    EXPECT_TRUE(berlin->state().checked);
    EXPECT_TRUE(sheet.importButton()->isEnabled());

    sync.setImport(0, 1, { QStringLiteral("Berlin Expo") }, {});
    pump();
    EXPECT_EQ(audit(&sheet), QStringList());
}

namespace {

// A user's road taken through the accessibility interfaces alone.
struct InterfaceRoad {
    const char* name;
    std::function<void(Accessibility&)> take;
};

void PrintTo(const InterfaceRoad& road, std::ostream* os) { *os << road.name; }

struct AccessibleRoads : Accessibility, ::testing::WithParamInterface<InterfaceRoad> {
    // The event from its sidebar row, then the mode from its button.
    void openEventIn(const QString& mode)
    {
        press(Role::ListItem, QStringLiteral("Web Summit 2026"));
        press(Role::RadioButton, mode);
    }
    // A store written through the window, reopened.
    std::unique_ptr<ModelContainer> reopen()
    {
        EXPECT_TRUE(app->container().mainContext()->save());
        const QString path = store.storePath();
        app.reset();
        QString error;
        auto again = makeContainer(path, &error);
        EXPECT_TRUE(again) << qPrintable(error);
        return again;
    }
};

const InterfaceRoad interfaceRoads[] = {
    { "switchEachMode",
      [](Accessibility& t) {
          t.press(Role::ListItem, QStringLiteral("Web Summit 2026"));
          EXPECT_EQ(t.selection().selectedEvent(), t.store.summit->id());
          for (ListMode mode : allListModes) {
              const QString name = listModeTitle(mode);
              t.press(Role::RadioButton, name);
              EXPECT_EQ(t.selection().listMode(), mode) << qPrintable(name);
              for (ListMode other : allListModes) {
                  QAccessibleInterface* b = t.shown(Role::RadioButton, listModeTitle(other));
                  ASSERT_TRUE(b);
                  EXPECT_EQ(bool(b->state().checked), other == mode) << qPrintable(listModeTitle(other));
              }
          }
      } },
    { "openAContactRow",
      [](Accessibility& t) {
          static_cast<AccessibleRoads&>(t).openEventIn(QStringLiteral("Contacts"));
          QAccessibleInterface* row = t.shown(Role::ListItem, QStringLiteral("Zoe Young"));
          ASSERT_TRUE(row);
          EXPECT_FALSE(row->state().selected);
          t.press(row);
          EXPECT_EQ(t.selection().selectedContact(), t.store.zoe->id());
          EXPECT_TRUE(row->state().selected);
          // The detail reads the shown values beside their captions.
          QAccessibleInterface* company = findValue(iface(t.window), QStringLiteral("Company"));
          ASSERT_TRUE(company);
          ASSERT_TRUE(company->textInterface());
          EXPECT_EQ(company->textInterface()->text(0, company->textInterface()->characterCount()),
                    QStringLiteral("Acme "));
      } },
    { "setATitleAndFindItInTheFile",
      [](Accessibility& t) {
          auto& road = static_cast<AccessibleRoads&>(t);
          const QUuid zoe = t.store.zoe->id();
          road.openEventIn(QStringLiteral("Contacts"));
          t.press(Role::ListItem, QStringLiteral("Zoe Young"));
          t.press(Role::CheckBox, QStringLiteral("Edit Identity"));
          t.setText(QStringLiteral("Title"), QStringLiteral("VP Sales"));
          t.press(Role::CheckBox, QStringLiteral("Edit Identity")); // Done
          QAccessibleInterface* title = findValue(iface(t.window), QStringLiteral("Title"));
          ASSERT_TRUE(title);
          EXPECT_EQ(title->text(QAccessible::Value), QStringLiteral("VP Sales"));
          auto again = road.reopen();
          ASSERT_TRUE(again);
          EXPECT_EQ(again->mainContext()->find<Contact>(zoe)->title(), QStringLiteral("VP Sales"));
      } },
    { "setADraftSubjectAndFindItInTheFile",
      [](Accessibility& t) {
          auto& road = static_cast<AccessibleRoads&>(t);
          const QUuid draft = t.store.annDraft->id();
          road.openEventIn(QStringLiteral("Drafts"));
          t.press(Role::ListItem, QStringLiteral("Ann Lee \u00B7 Great to meet you, Ann"));
          EXPECT_EQ(t.selection().selectedDraft(), draft);
          t.setText(QStringLiteral("Subject"), QStringLiteral("Lunch next week?"));
          EXPECT_EQ(t.store.annDraft->subject(), QStringLiteral("Lunch next week?"));
          auto again = road.reopen();
          ASSERT_TRUE(again);
          EXPECT_EQ(again->mainContext()->find<FollowUpDraft>(draft)->subject(), QStringLiteral("Lunch next week?"));
      } },
    { "chooseATone",
      [](Accessibility& t) {
          static_cast<AccessibleRoads&>(t).openEventIn(QStringLiteral("Drafts"));
          t.press(Role::ListItem, QStringLiteral("Ann Lee \u00B7 Great to meet you, Ann"));
          t.press(Role::RadioButton, QStringLiteral("Formal"));
          EXPECT_EQ(t.store.annDraft->toneValue(), FollowUpDraft::Tone::formal);
          QAccessibleInterface* formal = t.shown(Role::RadioButton, QStringLiteral("Formal"));
          QAccessibleInterface* warm = t.shown(Role::RadioButton, QStringLiteral("Warm"));
          ASSERT_TRUE(formal && warm);
          EXPECT_TRUE(formal->state().checked);
          EXPECT_FALSE(warm->state().checked);
      } },
    { "starAContact",
      [](Accessibility& t) {
          static_cast<AccessibleRoads&>(t).openEventIn(QStringLiteral("Contacts"));
          QAccessibleInterface* row = t.shown(Role::ListItem, QStringLiteral("bob Stone"));
          ASSERT_TRUE(row);
          QAccessibleInterface* star = find(row, Role::CheckBox, QStringLiteral("Favorite"));
          ASSERT_TRUE(star);
          EXPECT_FALSE(star->state().checked);
          t.press(star);
          EXPECT_TRUE(t.store.bob->isFavorite());
          EXPECT_TRUE(star->state().checked);
          EXPECT_EQ(t.selection().selectedContact(), std::nullopt); // starring opens nothing
      } },
    { "setARating",
      [](Accessibility& t) {
          static_cast<AccessibleRoads&>(t).openEventIn(QStringLiteral("Contacts"));
          t.press(Role::ListItem, QStringLiteral("Zoe Young"));
          t.press(Role::CheckBox, QStringLiteral("Edit Meeting Context"));
          QAccessibleInterface* rating = t.shown(Role::Slider, QStringLiteral("Rating"));
          ASSERT_TRUE(rating);
          ASSERT_TRUE(rating->valueInterface());
          rating->valueInterface()->setCurrentValue(4);
          EXPECT_TRUE(waitUntil([&] { return t.store.zoe->interactionRating() == 4; }));
          EXPECT_EQ(rating->text(QAccessible::Value), QStringLiteral("4 of 5 stars"));
          EXPECT_EQ(rating->text(QAccessible::Description), QStringLiteral("Rating: 4 of 5 stars"));
          EXPECT_EQ(rating->valueInterface()->currentValue().toInt(), 4);
      } },
    { "searchAndOpenAResult",
      [](Accessibility& t) {
          t.press(Role::Button, QStringLiteral("Search"));
          ASSERT_TRUE(t.selection().showGlobalSearch());
          QWidget* overlay = t.root->searchOverlay();
          t.setText(QStringLiteral("Search"), QStringLiteral("Zoe"), overlay);
          ASSERT_TRUE(waitUntil([&] { return find(overlay, Role::ListItem, QStringLiteral("Zoe Young")); }));
          t.press(Role::ListItem, QStringLiteral("Zoe Young"), overlay);
          EXPECT_FALSE(t.selection().showGlobalSearch());
          EXPECT_TRUE(waitUntil([&] { return t.selection().selectedContact() == t.store.zoe->id(); }));
      } },
    { "chooseEachSettingsTab",
      [](Accessibility& t) {
          auto* settings = qobject_cast<SettingsView*>(t.app->openSettingsWindow());
          ASSERT_TRUE(settings);
          EXPECT_EQ(iface(settings)->role(), Role::Dialog);
          const QStringList tabs = { QStringLiteral("Profile"), QStringLiteral("Pairing"), QStringLiteral("Defaults"),
                                     QStringLiteral("Integrations"), QStringLiteral("Privacy") };
          for (int i = tabs.size() - 1; i >= 0; --i) {
              t.press(Role::PageTab, tabs[i], settings);
              EXPECT_EQ(settings->tabs()->currentIndex(), i);
              for (const QString& other : tabs) {
                  QAccessibleInterface* tab = t.shown(Role::PageTab, other, settings);
                  ASSERT_TRUE(tab);
                  EXPECT_EQ(bool(tab->state().selected), other == tabs[i]);
              }
          }
          // And the profile's name set there is kept.
          t.setText(QStringLiteral("Display Name"), QStringLiteral("Sam Doe"), settings);
          EXPECT_EQ(t.settings->displayName(), QStringLiteral("Sam Doe"));
      } },
};

} // namespace

TEST_P(AccessibleRoads, TakenThroughTheInterfacesAlone)
{
    openWindow();
    GetParam().take(*this);
}

INSTANTIATE_TEST_SUITE_P(Roads, AccessibleRoads, ::testing::ValuesIn(interfaceRoads),
                         [](const ::testing::TestParamInfo<InterfaceRoad>& info) { return info.param.name; });

// The same roads by keyboard alone: Space or Return on the current row opens
// it, Ctrl+D stars it, the sidebar's rows take Space and Return and keep the
// focus, and the rating steps with the arrow keys and takes a digit.
// Tab comes to an exclusive group at its chosen member, however it was
// chosen (a click, the window, nothing yet), and goes on past the group.
TEST(ExclusiveChoiceKeys, TabStopsOnTheChosenMember)
{
    QWidget top;
    auto* before = new QLineEdit(&top);
    QList<QAbstractButton*> buttons;
    for (const char* name : { "One", "Two", "Three" }) buttons << new QPushButton(QString::fromLatin1(name), &top);
    auto* after = new QLineEdit(&top);
    QButtonGroup* group = makeExclusiveChoice(&top, buttons, QAccessible::RadioButton);
    top.show();
    QApplication::setActiveWindow(&top);
    auto tabFrom = [&](QWidget* from) {
        from->setFocus();
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(from, &tab);
        return top.focusWidget();
    };
    const struct {
        const char* what;
        std::function<void()> choose;
        QWidget* stop;
    } cases[] = {
        { "none chosen: the first", [] {}, buttons[0] },
        { "clicked", [&] { buttons[2]->click(); }, buttons[2] },
        { "shown by the window", [&] { showChoice(group, buttons[1]); }, buttons[1] },
        { "none shown again", [&] { showChoice(group, nullptr); }, buttons[0] },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.choose();
        EXPECT_EQ(tabFrom(before), c.stop);
        if (QAbstractButton* chosen = group->checkedButton()) { EXPECT_EQ(tabFrom(chosen), after); }
    }
}

TEST_F(Accessibility, KeyboardReachesRowsStarsAndTheRating)
{
    openWindow();
    auto send = [](QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(w, &release);
        settle();
    };
    auto* portfolio = qobject_cast<QWidget*>(root->sidebar()->rows().first());
    QWidget* summitRow = nullptr;
    for (auto* row : root->sidebar()->rows())
        if (row->content().eventID == store.summit->id()) summitRow = row;
    ASSERT_TRUE(summitRow && portfolio);
    summitRow->setFocus();
    send(summitRow, Qt::Key_Space);
    EXPECT_EQ(selection().selectedEvent(), store.summit->id());
    settle();
    auto* focused = qobject_cast<SidebarRow*>(QApplication::focusWidget());
    ASSERT_TRUE(focused) << "the chosen row keeps the focus";
    EXPECT_EQ(focused->content().eventID, store.summit->id());

    selection().setListMode(ListMode::Contacts);
    pump();
    auto* list = root->listPane()->findChild<QListView*>();
    ASSERT_TRUE(list);
    list->setFocus();
    struct Case {
        const char* name;
        int row;
        int key;
        Qt::KeyboardModifiers mods;
        std::function<bool()> done;
    };
    const Case cases[] = {
        { "Space opens", 2, Qt::Key_Space, Qt::NoModifier,
          [&] { return selection().selectedContact() == store.zoe->id(); } },
        { "Return opens", 0, Qt::Key_Return, Qt::NoModifier,
          [&] { return selection().selectedContact() == store.ann->id(); } },
        { "Ctrl+D stars", 1, Qt::Key_D, Qt::ControlModifier, [&] { return store.bob->isFavorite(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSignalBlocker quiet(list->selectionModel()); // a current row alone opens nothing here
        list->selectionModel()->setCurrentIndex(list->model()->index(c.row, 0), QItemSelectionModel::NoUpdate);
        send(list, c.key, c.mods);
        EXPECT_TRUE(c.done());
    }

    // The rating of the contact shown (Ann), in edit mode.
    auto* rating = root->detailPane()->findChild<RatingControl*>();
    ASSERT_TRUE(rating);
    press(Role::CheckBox, QStringLiteral("Edit Meeting Context"));
    ASSERT_TRUE(rating->isEnabled());
    rating->setFocus();
    send(rating, Qt::Key_3);
    EXPECT_EQ(store.ann->interactionRating(), 3);
    send(rating, Qt::Key_Right);
    EXPECT_EQ(store.ann->interactionRating(), 4);
    send(rating, Qt::Key_Left);
    send(rating, Qt::Key_Left);
    EXPECT_EQ(store.ann->interactionRating(), 2);
}

// Tab walks the window in reading order: the sidebar's rows, its footer, the
// mode buttons, the rest of the top bar, the list, its count bar, the detail,
// and round again; Shift+Tab walks the same stops backwards. It still holds
// once the rows, the list and the detail are made again.
using TabOrder = AccessibleRoads;

TEST_F(TabOrder, TabFollowsReadingOrderBothWays)
{
    openWindow();
    openEventIn(QStringLiteral("Contacts"));
    press(Role::ListItem, QStringLiteral("Ann Lee"));

    auto areaOf = [&](QWidget* w) -> QString {
        const struct {
            QWidget* widget;
            const char* area;
        } areas[] = {
            { root->sidebar()->footer(), "sidebar footer" },
            { root->sidebar(), "sidebar" },
            { root->modeButtons().first()->parentWidget(), "mode buttons" },
            { root->searchButton()->parentWidget(), "top bar" },
            { root->listPane()->countBar(), "count bar" },
            { root->listPane(), "list" },
            { root->detailPane(), "detail" },
        };
        for (const auto& a : areas)
            if (a.widget->isAncestorOf(w)) return QString::fromLatin1(a.area);
        return w ? QStringLiteral("elsewhere: %1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()),
                                                              w->accessibleName())
                 : QStringLiteral("nowhere");
    };
    // The stops from the first row until the focus is back on it.
    auto walk = [&](int key, Qt::KeyboardModifiers mods) {
        QWidget* first = root->sidebar()->rows().first();
        first->setFocus();
        waitUntil([&] { return QApplication::focusWidget() == first; });
        QList<QWidget*> stops{ first };
        for (int i = 0; i < 200; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QKeyEvent tab(QEvent::KeyPress, key, mods);
            QApplication::sendEvent(focus, &tab);
            QWidget* next = QApplication::focusWidget();
            if (next == first) return stops;
            stops.append(next);
        }
        ADD_FAILURE() << "Tab never came back to the first sidebar row";
        return stops;
    };
    auto areasOf = [&](const QList<QWidget*>& stops) {
        QStringList areas;
        for (QWidget* w : stops)
            if (const QString a = areaOf(w); areas.isEmpty() || areas.last() != a) areas << a;
        return areas;
    };

    QUuid fair;
    // Only the contact list has a count bar with a stop (its export button).
    const struct {
        const char* what;
        std::function<void()> change;
        const char* readingOrder;
    } cases[] = {
        { "as opened", [] {},
          "sidebar, sidebar footer, mode buttons, top bar, list, count bar, detail, sidebar" },
        { "rows, list and detail made again",
          [&] {
              fair = store.addEvent(QStringLiteral("Autumn Fair"), StoreFixture::day(2026, 10, 1))->id();
              ASSERT_TRUE(app->container().mainContext()->save());
              press(Role::RadioButton, QStringLiteral("Opportunities"));
              selection().setSelectedOpportunity(store.bigDeal->id());
          },
          "sidebar, sidebar footer, mode buttons, top bar, list, detail, sidebar" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        settle();
        const QList<QWidget*> forward = walk(Qt::Key_Tab, Qt::NoModifier);
        EXPECT_EQ(areasOf(forward).join(QStringLiteral(", ")).toStdString(), c.readingOrder);
        QList<QWidget*> backward = walk(Qt::Key_Backtab, Qt::ShiftModifier);
        // Backwards: the same stops after the first, reversed, then the first.
        QList<QWidget*> expected(forward.rbegin(), forward.rend() - 1);
        expected.prepend(forward.first());
        EXPECT_EQ(backward, expected) << qPrintable(areasOf(backward).join(QStringLiteral(", ")));
    }

    auto again = reopen();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->mainContext()->find<Event>(fair));
}

namespace {

QAccessibleInterface* application() { return iface(QCoreApplication::instance()); }

// The popup menu the application lists among its windows now, or null.
QAccessibleInterface* shownMenu()
{
    QAccessibleInterface* app = application();
    for (int i = 0; i < app->childCount(); ++i)
        if (QAccessibleInterface* w = app->child(i); w && w->role() == Role::PopupMenu && !w->state().invisible)
            return w;
    return nullptr;
}

// A menu's items as read: name, "-" for a separator; "(disabled)" after one
// that cannot be chosen, "*" after the one with the focus.
QStringList itemsOf(QAccessibleInterface* menu)
{
    QStringList out;
    for (int i = 0; i < menu->childCount(); ++i) {
        QAccessibleInterface* item = menu->child(i);
        if (item->role() == Role::Separator) {
            out << QStringLiteral("-");
            continue;
        }
        QString read = item->text(QAccessible::Name);
        if (item->role() != Role::MenuItem) read += QStringLiteral(" (not a menu item)");
        if (item->state().disabled) read += QStringLiteral(" (disabled)");
        else if (!actionsOf(item).contains(QAccessibleActionInterface::pressAction())) read += QStringLiteral(" (no press)");
        if (item->state().focused) read += QStringLiteral("*");
        out << read;
    }
    return out;
}

QAccessibleInterface* itemOf(QAccessibleInterface* menu, const QString& name)
{
    for (int i = 0; i < menu->childCount(); ++i)
        if (menu->child(i)->role() == Role::MenuItem && menu->child(i)->text(QAccessible::Name) == name) return menu->child(i);
    return nullptr;
}

// Answers the question the window asks next as a screen reader user does,
// from within the question's own loop: finds the modal dialog among the
// application's windows, reads its name, its description and the buttons
// that can be pressed, and presses the one named.
struct DialogAnswer {
    QStringList read;
    QTimer timer;
    explicit DialogAnswer(const QString& press)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, press] {
            QAccessibleInterface* app = application();
            for (int i = 0; i < app->childCount(); ++i) {
                QAccessibleInterface* dialog = app->child(i);
                if (!dialog || dialog->role() != Role::Dialog || dialog->state().invisible) continue;
                timer.stop();
                read << dialog->text(QAccessible::Name) << dialog->text(QAccessible::Description);
                if (!dialog->state().modal) read << QStringLiteral("(not modal)");
                QAccessibleInterface* chosen = nullptr;
                walk(dialog, [&](QAccessibleInterface* n) {
                    if (n->role() != Role::Button || !actionsOf(n).contains(QAccessibleActionInterface::pressAction()))
                        return;
                    read << n->text(QAccessible::Name);
                    if (n->text(QAccessible::Name) == press) chosen = n;
                });
                if (chosen) chosen->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                return;
            }
        });
        timer.start();
    }
};

// The road of a keyboard and screen reader user through the sidebar's row
// menus, ending in the store file.
struct EventMenuRoad : AccessibleRoads {
    // The event's row in the sidebar, found by its name.
    QAccessibleInterface* row(const QString& name) { return shown(Role::ListItem, name, root->sidebar()); }

    // Opens the row's menu through its ShowMenu action; the menu read.
    QAccessibleInterface* openMenuOf(const QString& name)
    {
        QAccessibleInterface* r = row(name);
        if (!r) return nullptr;
        r->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        settle();
        EXPECT_TRUE(r->state().focused) << qPrintable(name);
        EXPECT_TRUE(actionsOf(r).contains(QAccessibleActionInterface::showMenuAction())) << where(r);
        r->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QAccessibleInterface* menu = nullptr;
        waitUntil([&] { return (menu = shownMenu()) != nullptr; });
        EXPECT_TRUE(menu) << "no menu among the application's windows after ShowMenu on " << qPrintable(name);
        if (menu) {
            EXPECT_EQ(menu->parent(), application());
            EXPECT_GE(application()->indexOfChild(menu), 0);
        }
        return menu;
    }
    // Presses the menu's item; the menu closes.
    void choose(QAccessibleInterface* menu, const QString& item)
    {
        QAccessibleInterface* it = itemOf(menu, item);
        ASSERT_TRUE(it) << qPrintable(item) << " in " << qPrintable(itemsOf(menu).join(QStringLiteral(", ")));
        it->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
        EXPECT_FALSE(shownMenu()) << "the menu stays open after " << qPrintable(item);
    }
};

} // namespace

TEST_F(EventMenuRoad, ArchiveUnarchiveAndDeleteThroughTheRowMenus)
{
    openWindow();
    const QUuid ces = store.ces->id();
    const QUuid meetup = store.meetup->id();
    const QUuid summit = store.summit->id();

    // The row offers its menu besides Press and SetFocus.
    QAccessibleInterface* cesRow = row(QStringLiteral("CES Las Vegas"));
    ASSERT_TRUE(cesRow);
    EXPECT_EQ(actionsOf(cesRow), (QStringList{ QAccessibleActionInterface::pressAction(),
                                               QAccessibleActionInterface::showMenuAction(),
                                               QAccessibleActionInterface::setFocusAction() }));
    QAccessibleInterface* menu = openMenuOf(QStringLiteral("CES Las Vegas"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(itemsOf(menu), (QStringList{ QStringLiteral("Archive Event*"), QStringLiteral("-"),
                                           QStringLiteral("Delete from Mac") }));
    choose(menu, QStringLiteral("Archive Event"));
    EXPECT_TRUE(store.ces->isArchived());
    // The focus stays in the sidebar: on the disclosure of the folded rows.
    QAccessibleInterface* disclosure = shown(Role::CheckBox, QStringLiteral("Archived (2)"));
    ASSERT_TRUE(disclosure);
    EXPECT_TRUE(disclosure->state().focused);

    // Under "Archived", the same event offers to unarchive it.
    press(Role::CheckBox, QStringLiteral("Archived (2)"));
    menu = openMenuOf(QStringLiteral("CES Las Vegas"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(itemsOf(menu), (QStringList{ QStringLiteral("Unarchive*"), QStringLiteral("-"),
                                           QStringLiteral("Delete from Mac") }));
    choose(menu, QStringLiteral("Unarchive"));
    EXPECT_FALSE(store.ces->isArchived());
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral("CES Las Vegas"))->state().focused; })); // the row, moved

    // Another event goes through the confirmation, read and answered in
    // its own loop as a screen reader does.
    menu = openMenuOf(QStringLiteral("Founders Meetup"));
    ASSERT_TRUE(menu);
    DialogAnswer answer(QStringLiteral("Delete from Mac"));
    choose(menu, QStringLiteral("Delete from Mac"));
    EXPECT_TRUE(waitUntil([&] { return store.meetup->isDeleted() && !find(root->sidebar(), Role::ListItem, QStringLiteral("Founders Meetup")); }));
    // The first remaining event is selected, and its row has the focus.
    EXPECT_EQ(selection().selectedEvent(), summit);
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral("Web Summit 2026"))->state().focused; }));
    EXPECT_EQ(answer.read,
              (QStringList{ QStringLiteral("Delete \"Founders Meetup\" from this Mac?"),
                            QStringLiteral("This removes the event and all its contacts, notes, and drafts from this "
                                           "Mac. Your iPhone data is not affected \u2014 re-import anytime via the "
                                           "sidebar."),
                            QStringLiteral("Delete from Mac"), QStringLiteral("Cancel") }));

    // One more archived, so that the file shows the flag both ways.
    menu = openMenuOf(QStringLiteral("Web Summit 2026"));
    ASSERT_TRUE(menu);
    choose(menu, QStringLiteral("Archive Event"));

    auto again = reopen();
    ASSERT_TRUE(again);
    ModelContext* ctx = again->mainContext();
    ASSERT_TRUE(ctx->find<Event>(ces));
    EXPECT_FALSE(ctx->find<Event>(ces)->isArchived());
    ASSERT_TRUE(ctx->find<Event>(summit));
    EXPECT_TRUE(ctx->find<Event>(summit)->isArchived());
    EXPECT_FALSE(ctx->find<Event>(meetup));
}

// The keys desktops use for a context menu open the focused row's menu at
// the row, the focus on its first item; a right click opens it at the
// pointer with no item chosen.
TEST_F(Accessibility, MenuKeysOpenTheRowMenuAtTheRow)
{
    openWindow();
    SidebarRow* summit = nullptr;
    for (SidebarRow* r : root->sidebar()->rows())
        if (r->content().eventID == store.summit->id()) summit = r;
    ASSERT_TRUE(summit);
    const QPoint pointer = summit->mapToGlobal(QPoint(summit->width() - 20, 5));
    const struct {
        const char* what;
        std::function<void(QWidget*)> send;
        bool atRow;
    } cases[] = {
        { "Menu key",
          [](QWidget* w) {
              QKeyEvent key(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
              QApplication::sendEvent(w, &key);
          },
          true },
        { "Shift+F10",
          [](QWidget* w) {
              QKeyEvent key(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier);
              QApplication::sendEvent(w, &key);
          },
          true },
        { "keyboard context menu event",
          [](QWidget* w) {
              const QPoint middle(w->width() / 2, w->height() / 2);
              QContextMenuEvent e(QContextMenuEvent::Keyboard, middle, w->mapToGlobal(middle));
              QApplication::sendEvent(w, &e);
          },
          true },
        { "right click",
          [&](QWidget* w) {
              QContextMenuEvent e(QContextMenuEvent::Mouse, w->mapFromGlobal(pointer), pointer);
              QApplication::sendEvent(w, &e);
          },
          false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        summit->setFocus();
        ASSERT_TRUE(waitUntil([&] { return summit->hasFocus(); }));
        c.send(summit);
        settle();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        QAccessibleInterface* read = shownMenu();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->object(), menu);
        const QRect rowOnScreen(summit->mapToGlobal(QPoint(0, 0)), summit->size());
        if (c.atRow) {
            EXPECT_EQ(itemsOf(read), (QStringList{ QStringLiteral("Archive Event*"), QStringLiteral("-"),
                                                   QStringLiteral("Delete from Mac") }));
            EXPECT_TRUE(rowOnScreen.adjusted(0, 0, 0, 1).contains(menu->pos())) << menu->pos().x() << "," << menu->pos().y();
        } else {
            EXPECT_EQ(itemsOf(read), (QStringList{ QStringLiteral("Archive Event"), QStringLiteral("-"),
                                                   QStringLiteral("Delete from Mac") }));
            EXPECT_EQ(menu->pos(), pointer);
        }
        menu->close();
        settle();
        EXPECT_FALSE(shownMenu());
        EXPECT_FALSE(store.summit->isArchived());
    }
}

// The list of each list's sort menu: opened through the combo box's
// ShowMenu action, its rows read with the current one focused, and Press on
// another row chooses it the way a click does (the list closes and the
// choice is reported).
TEST_F(Accessibility, SortMenuListsChooseThroughPress)
{
    openWindow();
    selection().setSelectedEvent(store.summit->id());
    for (ListMode mode : { ListMode::Contacts, ListMode::Companies, ListMode::Opportunities }) {
        SCOPED_TRACE(toRaw(mode).toStdString());
        selection().setListMode(mode);
        settle();
        QAccessibleInterface* combo = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            walk(iface(root->listPane()), [&](QAccessibleInterface* n) {
                if (!combo && n->role() == Role::ComboBox) combo = n;
            });
            return combo != nullptr;
        }));
        auto* box = qobject_cast<QComboBox*>(combo->object());
        ASSERT_TRUE(box && box->count() > 1);
        const int before = box->currentIndex();
        const int other = before == 0 ? 1 : 0;
        QList<int> chosen;
        const QMetaObject::Connection report =
            QObject::connect(box, &QComboBox::activated, [&](int index) { chosen << index; });
        ASSERT_TRUE(actionsOf(combo).contains(QAccessibleActionInterface::showMenuAction()));
        combo->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        settle();
        ASSERT_TRUE(box->view()->isVisible());
        QAccessibleInterface* list = find(combo, Role::List, QString());
        ASSERT_TRUE(list);
        ASSERT_EQ(list->childCount(), box->count());
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* row = list->child(i);
            EXPECT_EQ(row->role(), Role::ListItem);
            EXPECT_EQ(row->text(QAccessible::Name), box->itemText(i));
            EXPECT_EQ(bool(row->state().selected), i == before) << i;
            EXPECT_EQ(bool(row->state().focused), i == before) << i;
            EXPECT_TRUE(actionsOf(row).contains(QAccessibleActionInterface::pressAction())) << i;
        }
        list->child(other)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
        EXPECT_EQ(box->currentIndex(), other);
        EXPECT_FALSE(box->view()->isVisible());
        QObject::disconnect(report);
        EXPECT_EQ(chosen, QList<int>{ other });
        EXPECT_FALSE(shownMenu()); // the list is the combo box's child, not a window of its own
    }
}

// The footer's question before unpairing is read and answered the same way:
// Cancel keeps the bond, "Forget & Unpair" lets it go.
TEST_F(Accessibility, TheUnpairQuestionIsReadAndAnswered)
{
    storeBond();
    openWindow();
    const auto bond = [] { return readKeychainString(QString::fromLatin1(bondAccount)).has_value(); };
    const struct {
        const char* answer;
        bool bondKept;
    } cases[] = { { "Cancel", true }, { "Forget & Unpair", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        DialogAnswer answer(QString::fromUtf8(c.answer));
        press(Role::Button, QStringLiteral("Unpair"));
        ASSERT_TRUE(waitUntil([&] { return !answer.timer.isActive(); }));
        settle();
        EXPECT_EQ(answer.read, (QStringList{ QStringLiteral("Forget pairing with iPhone?"),
                                             QStringLiteral("You'll need to scan the QR code again to re-pair."),
                                             QStringLiteral("Forget & Unpair"), QStringLiteral("Cancel") }));
        EXPECT_EQ(bond(), c.bondKept);
    }
}
