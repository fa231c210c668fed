// Every drop-down (combo box) of the main window and of the settings window
// as assistive technology reads it, through Qt's accessibility interfaces in
// process: it is named by what it chooses, the label beside it is its
// labelled-by relation, and its current choice is its value (and its
// description, which the desktop bridge passes on); another choice changes
// the value and leaves the name. The drop-downs are found, not listed, so a
// new one without a purpose name fails here.
#include "WindowFixture.h"

#include "views/main/ListMode.h"
#include "views/main/WindowSelection.h"
#include "views/settings/SettingsView.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>

using namespace qm;
using namespace qmtest;

namespace dropDownNames {

// The purpose of each drop-down, and the text of the label beside it.
struct Purpose {
    QString name;
    QString label;
};
const Purpose purposes[] = {
    { QStringLiteral("Sort"), QStringLiteral("Sort:") }, // the contact, company and opportunity lists
    { QStringLiteral("Owner"), QStringLiteral("Follow-up owner") }, // the contact's Team Collaboration card
    { QStringLiteral("App Language"), QStringLiteral("App Language") },
    { QStringLiteral("Default Detail Level"), QStringLiteral("Default Detail Level") },
    { QStringLiteral("Export Format"), QStringLiteral("Export Format") },
};

const Purpose* purposeNamed(const QString& name)
{
    for (const Purpose& p : purposes)
        if (p.name == name) return &p;
    return nullptr;
}

QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// The labels that the drop-down's interface says label it.
QStringList labelsOf(QAccessibleInterface* node)
{
    QStringList labels;
    for (const auto& [other, relation] : node->relations(QAccessible::Label))
        if (relation & QAccessible::Label) labels << other->text(QAccessible::Name);
    return labels;
}

// What is wrong with how one drop-down reads; records the purposes met.
QStringList problemsOf(QComboBox* box, QSet<QString>& met)
{
    QStringList problems;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(box);
    const QString where = QStringLiteral("the drop-down of [%1]").arg(itemsOf(box).join(QStringLiteral(", ")));
    auto problem = [&](const QString& what) { problems << where + QStringLiteral(": ") + what; };
    if (!node || node->role() != QAccessible::ComboBox) {
        problem(QStringLiteral("not read as a combo box"));
        return problems;
    }
    const QString name = node->text(QAccessible::Name);
    const Purpose* purpose = purposeNamed(name);
    if (!purpose) {
        problem(QStringLiteral("named \"%1\", which says nothing of what it chooses").arg(name));
        return problems;
    }
    met.insert(name);
    if (!labelsOf(node).contains(purpose->label))
        problem(QStringLiteral("not labelled by \"%1\" (labels: %2)")
                    .arg(purpose->label, labelsOf(node).join(QStringLiteral(", "))));

    // The current choice is the value; another choice changes the value and
    // leaves the name and the label.
    const int before = box->currentIndex();
    QList<int> choices{ before };
    if (box->count() > 1) choices << (before == 0 ? 1 : 0) << before;
    for (int index : choices) {
        box->setCurrentIndex(index);
        const QString shown = box->itemText(index);
        if (node->text(QAccessible::Value) != shown)
            problem(QStringLiteral("value \"%1\" while \"%2\" is chosen").arg(node->text(QAccessible::Value), shown));
        if (node->text(QAccessible::Description) != shown)
            problem(QStringLiteral("description \"%1\" while \"%2\" is chosen")
                        .arg(node->text(QAccessible::Description), shown));
        if (node->text(QAccessible::Name) != name)
            problem(QStringLiteral("renamed \"%1\" when \"%2\" was chosen").arg(node->text(QAccessible::Name), shown));
        if (!labelsOf(node).contains(purpose->label))
            problem(QStringLiteral("lost its label when \"%1\" was chosen").arg(shown));
    }
    return problems;
}

QStringList problemsUnder(QWidget* top, QSet<QString>& met, const QString& state)
{
    QStringList problems;
    for (QComboBox* box : top->findChildren<QComboBox*>())
        for (const QString& p : problemsOf(box, met)) problems << state + QStringLiteral(": ") + p;
    return problems;
}

struct DropDownNames : WindowFixture {};

} // namespace dropDownNames

using namespace dropDownNames;

TEST_F(DropDownNames, EveryDropDownIsNamedByItsPurposeAndValuedByItsChoice)
{
    // With a display name, the owner picker offers a choice besides "Not assigned".
    settings->setDisplayName(QStringLiteral("Dana Wells"));
    open();
    WindowSelection& selection = root->selection();
    QSet<QString> met;
    QStringList problems = problemsUnder(window, met, QStringLiteral("portfolio"));
    selection.setSelectedEvent(store.summit->id());
    for (ListMode mode : allListModes) {
        selection.setListMode(mode);
        selection.setSelectedContact(store.ann->id());
        selection.setSelectedCompany(QStringLiteral("Acme"));
        selection.setSelectedOpportunity(store.bigDeal->id());
        selection.setSelectedDraft(store.annDraft->id());
        pump();
        problems << problemsUnder(window, met, toRaw(mode));
    }
    auto* settingsView = qobject_cast<SettingsView*>(app->openSettingsWindow());
    ASSERT_TRUE(settingsView);
    pump();
    problems << problemsUnder(settingsView, met, QStringLiteral("settings"));
    settingsView->close();

    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QStringLiteral("\n")));
    for (const Purpose& p : purposes) EXPECT_TRUE(met.contains(p.name)) << "no drop-down named " << qPrintable(p.name);
}
