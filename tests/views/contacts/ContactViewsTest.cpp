/*
 * Drives the contact list, the detail view with its sections, and the capture preview sheet as a
 * user would, over a store file and a fake sync control. A test usually fills the store through
 * ViewHarness, saves, builds a view from the harness's services, and then clicks or types into the
 * real widgets. Effects are read back from the widgets, the contacts, the shared selection, the
 * calls the fake recorded, or the notifications caught by PostedNotifications. Store changes reach
 * the views through the event loop, which is why pump() or waitUntil() often stands between a
 * change and its check.
 */
#include "platform/AppSettings.h"
#include "platform/MediaFolders.h"
#include "views/contacts/CapturePreviewSheet.h"
#include "platform/ImagesNotOnPhone.h"
#include "views/contacts/ContactCompanyBlock.h"
#include "views/contacts/ContactLinkButton.h"
#include "views/kit/RatingControl.h"
#include "views/contacts/ContactDetailView.h"
#include "views/contacts/ContactDocumentsSection.h"
#include "views/contacts/ContactDraftSection.h"
#include "views/contacts/ContactHeaderCard.h"
#include "views/contacts/ContactIdentitySection.h"
#include "views/contacts/ContactIntelligenceSection.h"
#include "views/contacts/ContactListView.h"
#include "views/contacts/ContactMeetingSection.h"
#include "views/contacts/ContactPlanSection.h"
#include "views/contacts/ContactRowDelegate.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/contacts/FilterChipBar.h"
#include "views/contacts/ContactFixture.h"
#include "views/contacts/ContactInput.h"
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/SymbolButton.h"
#include "views/kit/BrandColor.h"
#include "views/kit/DateText.h"
#include "views/kit/FittedImage.h"
#include "views/kit/SystemSymbol.h"
#include "views/kit/LiveListModel.h"
#include "views/kit/NotificationCenter.h"
#include "views/kit/QMEmptyState.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"
#include "views/main/WindowCommand.h"
#include "../../support/FakeSyncControl.h"
#include "../WindowFixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;
using S = Contact::MeetingStatus;

namespace {

// A list or detail view over a real store file, with the window's selection
// and a recording sync control.
struct ViewHarness {
    // Declared first because data is built from store.ctx; members are constructed in the order
    // they are declared and destroyed in reverse, so the store also outlives data.
    ContactStore store;
    StoreWindowData data{ store.ctx };
    WindowSelection selection;
    FakeSyncControl sync;
    // Must stay ahead of settings, whose ini file lies in this directory: it has to exist when the
    // settings open and is removed only after they are gone. The user's own settings are left
    // untouched.
    QTemporaryDir settingsDir;
    AppSettings settings{ std::make_unique<QSettings>(QDir(settingsDir.path()).filePath(QStringLiteral("s.ini")),
                                                      QSettings::IniFormat) };
    // Holds plain pointers to the members above, so a harness must outlive any view built from it.
    // The tests ensure this by declaring the harness first.
    ViewServices services;
    ViewHarness()
    {
        services.context = store.ctx;
        services.data = &data;
        services.selection = &selection;
        services.sync = &sync;
        services.settings = &settings;
    }
};

// The event may be null, which is how the tests show a contact that belongs to no event.
DetailItem item(Event* event, Contact* contact)
{
    DetailItem i;
    i.event = event;
    i.contact = contact;
    return i;
}

// Names in display order after filter, search and sort, so one comparison checks both the
// membership and the order.
QStringList shownNames(const ContactListView& list)
{
    QStringList out;
    for (const Contact* c : list.shownContacts()) out.append(c->fullName());
    return out;
}

// The notifications posted while it lives.
struct PostedNotifications {
    QList<QPair<QString, QVariantMap>> seen;
    QMetaObject::Connection connection;
    // The lambda keeps this, so an instance must not be copied or moved while it is connected.
    PostedNotifications()
    {
        // Without a receiver object the lambda runs directly inside the emitting call, so a
        // notification posted during a click is already in seen when the click returns.
        connection = QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted,
                                      [this](const QString& n, const QVariantMap& info) { seen.append({ n, info }); });
    }
    // There is no receiver whose destruction would end the connection; without this the centre
    // would go on calling into a dead object.
    ~PostedNotifications() { QObject::disconnect(connection); }
    // The user info of those posted under name, in order.
    QList<QVariantMap> named(const char* name) const
    {
        QList<QVariantMap> out;
        for (const auto& [n, info] : seen)
            if (n == QString::fromLatin1(name)) out.append(info);
        return out;
    }
};

} // namespace

// Two lists share the store. The first is built while it is empty and has to pick up contacts
// added later; the second goes through filter, search and sort, each step starting from the state
// the previous one left.
TEST(ContactListView, ChipsSortSearchCountAndEmptyStates)
{
    ViewHarness h;
    ContactListView empty(h.store.event, h.services);
    EXPECT_EQ(empty.pages()->currentWidget(), empty.noContactsState());
    EXPECT_EQ(empty.countLabel()->text(), QStringLiteral("0 of 0"));

    Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"),
                               [](auto& f) { f.isFavorite = true; });
    h.store.add(QStringLiteral("Bob"), QStringLiteral("Stone"), QStringLiteral("Beta"), [](auto& f) { f.isTarget = true; });
    h.store.save();
    pump();
    EXPECT_EQ(empty.pages()->currentWidget(), empty.list()); // the same list follows the store
    EXPECT_EQ(empty.countLabel()->text(), QStringLiteral("2 of 2"));

    ContactListView list(h.store.event, h.services);
    list.resize(500, 600);
    FilterChipBar* bar = list.chipBar();
    // Stops the test before chips()[0] and chips()[1] are indexed below.
    ASSERT_EQ(bar->chips().size(), 7);
    // isHidden() asks whether the widget itself was hidden. isVisible() would be false for every
    // child here, because the list window is never shown.
    EXPECT_TRUE(bar->clearChip()->isHidden());
    for (FilterChip* chip : bar->chips()) {
        EXPECT_TRUE(chip->isCheckable());
        EXPECT_FALSE(chip->isChecked());
        EXPECT_FALSE(chip->accessibleName().isEmpty());
    }

    // One chip on: checked, "Clear" shown, the list narrowed.
    bar->chips()[0]->click();
    EXPECT_TRUE(list.filters().favorites);
    EXPECT_TRUE(bar->chips()[0]->isChecked());
    EXPECT_FALSE(bar->clearChip()->isHidden());
    EXPECT_EQ(shownNames(list), QStringList{ "Ann Lee" });
    EXPECT_EQ(list.countLabel()->text(), QStringLiteral("1 of 2"));

    // Nothing left: "No matches"; its call to action clears the flags only.
    bar->chips()[1]->click();
    // Search text and sort are changed before the button is pressed so that the checks after it
    // can tell clearing the flags from resetting everything.
    list.searchField()->setText(QStringLiteral("zzz"));
    list.setSort(ContactSortField::company, false);
    EXPECT_EQ(list.pages()->currentWidget(), list.noMatchesState());
    list.noMatchesState()->ctaButton()->click();
    EXPECT_EQ(list.filters(), ContactFilters{});
    EXPECT_TRUE(bar->clearChip()->isHidden());
    EXPECT_EQ(list.searchText(), QStringLiteral("zzz"));
    EXPECT_EQ(list.sortField(), ContactSortField::company);
    EXPECT_FALSE(list.sortAscending());
    EXPECT_EQ(list.pages()->currentWidget(), list.noMatchesState()); // the search still matches nothing

    // Search and sort from the controls.
    list.searchField()->setText(QStringLiteral("E"));
    // The capital E finds both contacts, so case does not matter. Companies run downwards: Beta
    // before Acme, hence Bob before Ann.
    EXPECT_EQ(shownNames(list), (QStringList{ "Bob Stone", "Ann Lee" })); // company, descending
    // The direction is a bare symbol: the kit's button without a bezel.
    EXPECT_TRUE(qobject_cast<SymbolButton*>(list.directionButton()));
    list.directionButton()->click();
    EXPECT_TRUE(list.sortAscending());
    EXPECT_EQ(shownNames(list), (QStringList{ "Ann Lee", "Bob Stone" }));
    EXPECT_EQ(list.sortMenu()->count(), 9);
    EXPECT_EQ(list.sortMenu()->currentText(), QStringLiteral("Company"));

    // A change in the store reorders in place and keeps the search text.
    ann->setCompany(QStringLiteral("Zeta"));
    // The new company is not saved; a pending change in the context is enough to move the row.
    // Zeta now sorts after Beta, which puts Ann last.
    pump();
    EXPECT_EQ(shownNames(list), (QStringList{ "Bob Stone", "Ann Lee" }));
    EXPECT_EQ(list.searchText(), QStringLiteral("E"));
}

TEST(ContactListView, RowClickSelectsAndStarTogglesFavourite)
{
    ViewHarness h;
    Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"));
    Contact* bob = h.store.add(QStringLiteral("Bob"), QStringLiteral("Stone"));
    h.store.save();
    ContactListView list(h.store.event, h.services);
    list.resize(520, 400);
    // The rows are located and clicked by position, so the view has to be shown and laid out
    // before visualRect() is asked.
    list.show();
    pump();
    QListView* view = list.list();
    // Row 1 is Bob and row 0 is Ann under the sort a new list starts with.
    const QRect bobRow = view->visualRect(list.model()->index(1, 0));
    ASSERT_TRUE(bobRow.isValid());

    click(view->viewport(), bobRow.center() - QPoint(100, 0));
    EXPECT_EQ(h.selection.selectedContact(), bob->id());

    // The star flips the favourite without selecting the row.
    const QRect annRow = view->visualRect(list.model()->index(0, 0));
    // The star's place is worked out from the row rectangle by the delegate itself, so the test
    // keeps hitting it if the layout moves.
    click(view->viewport(), ContactRowDelegate::starRect(annRow).center());
    EXPECT_TRUE(ann->isFavorite());
    EXPECT_EQ(h.selection.selectedContact(), bob->id());
    click(view->viewport(), ContactRowDelegate::starRect(annRow).center());
    EXPECT_FALSE(ann->isFavorite());

    // The list follows a selection made elsewhere.
    h.selection.setSelectedContact(ann->id());
    // No pump() comes before this check: the list has to follow the shared selection within the
    // setter's own signal.
    EXPECT_EQ(view->currentIndex().row(), 0);
}

// One long session in which the steps build on each other: Ann is shown, two cards are put in edit
// mode, Bob is shown, and then his fields are edited. The repeated hasChanges() checks matter
// because merely loading editors can fire their change signals and write the same values back.
TEST(ContactDetailView, ShowingWritesNothingAndEditFlagsSurviveASwitch)
{
    ViewHarness h;
    Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"), [](auto& f) {
        f.aiActionPlan = QStringLiteral("Call her");
        f.whyMeet = QStringLiteral("Buyer");
        f.status = S::met;
    });
    Contact* bob = h.store.add(QStringLiteral("Bob"), QStringLiteral("Stone"), QStringLiteral("Beta"));
    h.store.note(ann, ContactNote::NoteType::text, ContactStore::at(9))->setTextContent(QStringLiteral("hello"));
    h.store.save();
    // Sets the baseline: with changes pending from the setup, the later checks could not tell what
    // the view itself wrote.
    ASSERT_FALSE(h.store.ctx->hasChanges());

    ContactDetailView view(h.services);
    view.resize(700, 900);
    view.showItem(item(h.store.event, ann));
    view.show();
    pump();
    EXPECT_FALSE(h.store.ctx->hasChanges()); // loading stamps nothing
    // Ann's note, action plan and reason to meet are there to bring up their sections. Bob has no
    // plan, so the plan section disappears for him below.
    EXPECT_EQ(view.shownSections(),
              (QList<ContactSection>{ ContactSection::header, ContactSection::identity, ContactSection::meetingContext,
                                      ContactSection::teamCollaboration, ContactSection::notes,
                                      ContactSection::followUpPlan, ContactSection::followUpDraft,
                                      ContactSection::intelligence }));
    EXPECT_EQ(view.header()->badgeTexts(), QStringList{ "Met" });

    view.identity()->header()->editButton()->click();
    view.plan()->header()->editButton()->click();
    EXPECT_EQ(view.identity()->header()->editButton()->text(), QStringLiteral("Done"));
    view.showItem(item(h.store.event, bob));
    pump();
    // The edit flag belongs to the section and not to the contact, so it survives the switch. The
    // meeting card, whose button was not pressed, stays closed.
    EXPECT_TRUE(view.identity()->header()->isEditing());
    EXPECT_TRUE(view.plan()->header()->isEditing()); // kept while the section is hidden
    EXPECT_FALSE(view.shownSections().contains(ContactSection::followUpPlan));
    EXPECT_FALSE(view.meeting()->header()->isEditing());
    EXPECT_EQ(view.identity()->editorOf(0)->text(), QStringLiteral("Bob"));
    EXPECT_FALSE(h.store.ctx->hasChanges());

    // Typing writes through; an emptied optional field stores nothing.
    QLineEdit* email = view.identity()->editorOf(4);
    email->setFocus();
    type(email, QStringLiteral("bob@beta.io"));
    EXPECT_EQ(bob->email(), QStringLiteral("bob@beta.io"));
    email->selectAll();
    key(email, Qt::Key_Delete);
    // Emptying the field has to store no value, not an empty string, so that the e-mail counts as
    // absent elsewhere.
    EXPECT_EQ(bob->email(), std::nullopt);
    QLineEdit* first = view.identity()->editorOf(0);
    first->setFocus();
    // Position 3 is just behind "Bob", so typing "by" gives "Bobby" and leaves the cursor at 5.
    // The refresh below must disturb neither, although the first name was just written to the
    // store.
    first->setCursorPosition(3);
    type(first, QStringLiteral("by"));
    // A store change while typing leaves the focused editor's text and cursor alone.
    bob->setCompany(QStringLiteral("Beta Labs"));
    pump();
    EXPECT_EQ(first->text(), QStringLiteral("Bobby"));
    EXPECT_EQ(first->cursorPosition(), 5);
    // Shows that the company change did arrive in this view, so the untouched editor was spared on
    // purpose and not for want of a refresh.
    EXPECT_EQ(view.header()->subtitleLabel()->text(), QStringLiteral("Beta Labs"));
    EXPECT_EQ(bob->firstName(), QStringLiteral("Bobby"));

    // Meeting status toggles only in edit mode and sets metAt once.
    view.meeting()->statusButton()->click();
    // The first click falls outside edit mode and must change nothing.
    EXPECT_EQ(bob->statusValue(), S::notMet);
    view.meeting()->header()->editButton()->click();
    view.meeting()->statusButton()->click();
    EXPECT_EQ(bob->statusValue(), S::met);
    ASSERT_TRUE(bob->metAt());
    const QDateTime metAt = *bob->metAt();
    view.meeting()->statusButton()->click();
    EXPECT_EQ(bob->statusValue(), S::notMet);
    // Going back to not met keeps the time of the first meeting, so switching the status by
    // mistake does not lose it.
    EXPECT_EQ(bob->metAt(), metAt);
    view.meeting()->rating()->choose(4);
    EXPECT_EQ(bob->interactionRating(), 4);
}

// An editor that has the focus when another contact is shown takes that
// contact's text at once: the next keystroke edits the contact shown, and
// the one shown before keeps its text.
TEST(ContactDetailView, AFocusedEditorNeverCarriesOneContactsTextIntoAnother)
{
    struct Case {
        const char* name;
        // Turns on edit mode first, then returns the widget. The pointer is used again after the
        // switch to Bob, so the view has to reuse its editors instead of building new ones.
        std::function<QWidget*(ContactDetailView&)> editor; // after its card went into edit mode
        std::function<std::optional<QString>(const Contact&)> value;
        const char* filled; // what each contact's field holds after its first name
    };
    const Case cases[] = {
        { "title",
          [](ContactDetailView& v) {
              v.identity()->header()->editButton()->click();
              return static_cast<QWidget*>(v.identity()->editorOf(3));
          },
          [](const Contact& c) { return c.title(); }, " title" },
        { "meeting summary",
          [](ContactDetailView& v) {
              v.meeting()->header()->editButton()->click();
              return static_cast<QWidget*>(v.meeting()->summaryEditor());
          },
          [](const Contact& c) { return c.aiSummary(); }, " summary" },
        { "action plan",
          [](ContactDetailView& v) {
              v.plan()->header()->editButton()->click();
              return static_cast<QWidget*>(v.plan()->planEditor());
          },
          [](const Contact& c) { return c.aiActionPlan(); }, " plan" },
        { "why meet",
          [](ContactDetailView& v) {
              v.intelligence()->header()->editButton()->click();
              return static_cast<QWidget*>(v.intelligence()->editorOf(QStringLiteral("Why Meet")));
          },
          [](const Contact& c) { return c.whyMeet(); }, " why" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store and view for each case, so edit flags and focus from one card cannot carry
        // over to the next.
        ViewHarness h;
        auto fill = [](const QString& who) {
            // who is copied into the inner lambda: it is a parameter of fill, and a reference to
            // it would dangle once fill has returned.
            return [who](auto& f) {
                f.title = who + QStringLiteral(" title");
                f.aiSummary = who + QStringLiteral(" summary");
                f.aiActionPlan = who + QStringLiteral(" plan");
                f.whyMeet = who + QStringLiteral(" why");
                f.status = S::met;
            };
        };
        Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"), fill("Ann"));
        Contact* bob = h.store.add(QStringLiteral("Bob"), QStringLiteral("Stone"), QStringLiteral("Beta"), fill("Bob"));
        h.store.save();
        ContactDetailView view(h.services);
        view.resize(700, 900);
        view.showItem(item(h.store.event, ann));
        view.show();
        pump();
        QWidget* editor = c.editor(view);
        ASSERT_TRUE(editor);
        editor->setFocus();
        // Without the focus the case would pass for the wrong reason, since it is the focused
        // editor whose text a refresh otherwise leaves alone.
        ASSERT_TRUE(editor->hasFocus());

        view.showItem(item(h.store.event, bob));
        pump();
        // The "!" lands in front because the editor starts at position 0 after taking the new
        // text. Had Ann's text stayed in it, the keystroke would have written her words into Bob's
        // field.
        type(editor, QStringLiteral("!"));
        EXPECT_EQ(c.value(*bob), QStringLiteral("!Bob") + QString::fromLatin1(c.filled));
        // Ann's value must also be free of the keystroke, which rules out an editor still bound to
        // the contact shown before.
        EXPECT_EQ(c.value(*ann), QStringLiteral("Ann") + QString::fromLatin1(c.filled));
    }
}

// The label shown in `in` whose text begins so.
QLabel* shownLabel(QWidget* in, const QString& begins)
{
    // isVisibleTo() judges visibility relative to the given widget, so it does not depend on the
    // window being on screen. The first match wins; null means that no label fits, and callers
    // need to check for it before using the result.
    for (QLabel* l : in->findChildren<QLabel*>())
        if (l->isVisibleTo(in) && l->text().startsWith(begins)) return l;
    return nullptr;
}

// Maps into the ancestor's coordinates so that widgets with different parents can be compared.
QRect rectIn(QWidget* w, QWidget* ancestor) { return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size()); }

TEST(ContactDetailView, IdentityColumnsShareTheWidthAndALongLinkStaysOnOneLine)
{
    ViewHarness h;
    // Ninety extra letters make the address too long for its column at each width tried below, so
    // it has to be cut.
    const QString profile = QStringLiteral("linkedin.com/in/") + QString(90, QLatin1Char('a'));
    Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"), [&](auto& f) {
        f.linkedinURL = profile;
        f.country = QStringLiteral("Brazil");
        f.email = QStringLiteral("ann@acme.example");
    });
    h.store.save();
    ContactDetailView view(h.services);
    view.showItem(item(h.store.event, ann));
    view.show();
    ContactIdentitySection* identity = view.identity();
    ContactLinkButton* link = identity->linkOf(6);
    ASSERT_TRUE(link);
    for (int width : { 500, 700, 1100 }) {
        SCOPED_TRACE(width);
        view.resize(width, 900);
        pump();
        // Looked up anew for each width, so the test does not rely on the label surviving a new
        // layout.
        QLabel* country = shownLabel(identity, QStringLiteral("Brazil"));
        ASSERT_TRUE(country);
        const QRect left = rectIn(link->parentWidget(), identity);
        const QRect right = rectIn(country->parentWidget(), identity);
        // Two columns of equal share, whatever the texts.
        EXPECT_NEAR(left.width(), right.width(), 1);
        // The first name and the link sit in the same column, so their cells must start at the
        // same x.
        EXPECT_EQ(rectIn(shownLabel(identity, QStringLiteral("Ann")), identity).left(), left.left());
        // The link ends inside its own column, on one line, cut at its end;
        // it still reads and opens the whole address.
        EXPECT_LT(rectIn(link, identity).right(), right.left());
        // The text height plus a few pixels of padding: a second line would go well beyond it.
        EXPECT_LE(link->height(), link->fontMetrics().height() + 4);
        EXPECT_TRUE(link->shownText().endsWith(QChar(0x2026))) << link->shownText().toStdString();
        EXPECT_EQ(link->accessibleName(), profile);
        EXPECT_EQ(link->url(), QUrl(QStringLiteral("https://") + profile));
    }
    // A short address is shown whole.
    ann->setLinkedinURL(QStringLiteral("linkedin.com/in/ann"));
    // The window is still at 1100, the last width tried, and the same link widget has to take the
    // new address.
    pump();
    EXPECT_EQ(link->shownText(), QStringLiteral("linkedin.com/in/ann"));
}

TEST(ContactDetailView, DraftEmptyStateKeepsEightPointsBetweenItsItems)
{
    ViewHarness h;
    Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"));
    h.store.save();
    ContactDetailView view(h.services);
    view.resize(700, 900);
    view.showItem(item(h.store.event, ann));
    view.show();
    pump();
    ContactDraftSection* draft = view.draft();
    // Used before and after a draft exists. A failed ASSERT inside it leaves just the lambda, not
    // the test.
    auto checkEmptyState = [&] {
        ASSERT_FALSE(draft->showsPreview());
        QLabel* title = shownLabel(draft, QStringLiteral("Follow-Up Draft"));
        QLabel* message = shownLabel(draft, QStringLiteral("Generate a personalized"));
        ASSERT_TRUE(title && message);
        const QRect t = rectIn(title, draft), m = rectIn(message, draft), g = rectIn(draft->generateButton(), draft);
        // The message is as tall as its lines: no blank under the heading.
        EXPECT_EQ(m.height(), message->heightForWidth(m.width()));
        // QRect::bottom() is the last row inside the rectangle, so the free space is the next top
        // minus that bottom minus 1. A title ending at row 19 and a message starting at row 28 are
        // 8 apart.
        EXPECT_LE(m.top() - t.bottom() - 1, 8 + 3); // the row's symbol may stand taller than the title text
        EXPECT_NEAR(g.top() - m.bottom() - 1, 8, 1); // the taller of the two buttons sets the row
    };
    checkEmptyState();
    // Kept to show at the end that no space reserved for the preview remains after the draft is
    // gone.
    const int emptyHeight = draft->height();

    // A draft comes and goes: the section follows the state it shows.
    draft->writeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return draft->showsPreview(); }));
    const auto drafts = h.data.allDrafts();
    ASSERT_TRUE(drafts.ok());
    // The draft is deleted in the store and not through the section, which has to notice by itself
    // and return to its empty state.
    for (FollowUpDraft* d : drafts.value()) h.store.ctx->remove(d);
    h.store.save();
    ASSERT_TRUE(waitUntil([&] { return !draft->showsPreview(); }));
    pump();
    checkEmptyState();
    EXPECT_EQ(draft->height(), emptyHeight);
}

// The Generate button depends on two things: whether a generation is running, and for which
// contact. The fake's setters take effect without pump(). The Write button needs no sync at all:
// it stores a draft locally and asks for it to be opened.
TEST(ContactDetailView, DraftSectionByStateAndWrite)
{
    ViewHarness h;
    Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"));
    Contact* loose = h.store.add(QStringLiteral("No"), QStringLiteral("Event"));
    // A contact without an event, for which generating has to do nothing.
    loose->setEvent(nullptr);
    h.store.save();
    ContactDetailView view(h.services);
    view.showItem(item(h.store.event, ann));
    ContactDraftSection* draft = view.draft();
    EXPECT_FALSE(draft->showsPreview());
    EXPECT_TRUE(draft->generateButton()->isEnabled());

    draft->generateButton()->click();
    ASSERT_EQ(h.sync.generated.size(), 1);
    EXPECT_EQ(h.sync.generated[0].contactID, ann->id());
    EXPECT_EQ(h.sync.generated[0].tone, QStringLiteral("neutral"));
    // The click alone shows no progress; that waits for the sync control to report a running
    // generation.
    EXPECT_FALSE(draft->showsProgress());
    h.sync.setGenerating(ann->id());
    EXPECT_EQ(draft->generateButton()->accessibleName(), QStringLiteral("Generating…"));
    EXPECT_FALSE(draft->generateButton()->isEnabled());
    EXPECT_TRUE(draft->showsProgress());
    EXPECT_FALSE(draft->generateButton()->icon().isNull());
    // A generation for some other contact blocks the button, but shows neither progress nor the
    // "Generating…" name here.
    h.sync.setGenerating(QUuid::createUuid());
    EXPECT_FALSE(draft->showsProgress());
    EXPECT_EQ(draft->generateButton()->accessibleName(), QStringLiteral("Generate Draft"));
    EXPECT_FALSE(draft->generateButton()->isEnabled());
    h.sync.setGenerating(std::nullopt);
    EXPECT_TRUE(draft->generateButton()->isEnabled());
    EXPECT_TRUE(draft->writeButton()->isEnabled());

    // Generate without an event asks for nothing.
    view.showItem(item(nullptr, loose));
    draft->generateButton()->click();
    // Still the one request from Ann, so the click on the contact without an event added none.
    EXPECT_EQ(h.sync.generated.size(), 1);

    // Write: a saved draft is previewed and opened in the drafts list.
    view.showItem(item(h.store.event, ann));
    // Created right before the click, so earlier notifications cannot blur the count.
    PostedNotifications posted;
    draft->writeButton()->click();
    const QList<QVariantMap> opened = posted.named(navigateToDraftNotification);
    ASSERT_EQ(opened.size(), 1);
    const QUuid id = opened[0].value(QStringLiteral("draftID")).value<QUuid>();
    EXPECT_FALSE(id.isNull());
    pump();
    EXPECT_TRUE(draft->showsPreview());
    EXPECT_EQ(draft->subjectLabel()->text(), QStringLiteral("Follow-up: Ann Lee"));
    EXPECT_EQ(draft->statusBadge()->text(), QStringLiteral("Draft"));
    EXPECT_TRUE(draft->hintLabel()->isHidden());
    EXPECT_EQ(view.header()->badgeTexts(), QStringList{ "Draft Ready" });
    // Write has saved the draft itself; otherwise the drafts list would be opened on an object
    // that is still pending.
    EXPECT_FALSE(h.store.ctx->hasChanges());
}

// Forces a real save failure by holding the database lock from a second connection. The user must
// be told, in the window's notice and in the section, and must not be led to a draft that does not
// exist.
TEST(ContactDetailView, WriteThatCannotBeSavedIsReportedAndNotOpened)
{
    ViewHarness h;
    Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"));
    h.store.save();
    ContactDetailView view(h.services);
    view.showItem(item(h.store.event, ann));

    // Another connection holds the file's write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(h.store.path().toUtf8().constData(), &other), SQLITE_OK);
    // An exclusive transaction keeps other connections from writing, so the save behind the click
    // has to fail.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    PostedNotifications posted;
    view.draft()->writeButton()->click();
    // The lock is released and the connection closed before any result is checked, so a failing
    // ASSERT below cannot leave the store file locked.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_TRUE(posted.named(navigateToDraftNotification).isEmpty());
    // Told to the window's notice as a command that was not done.
    const QList<QVariantMap> ended = posted.named(WindowCommand::endedNotification);
    ASSERT_EQ(ended.size(), 1);
    // Marks the command as ended without anything stored; the message then names the command that
    // failed.
    EXPECT_FALSE(ended[0].value(QStringLiteral("stored")).toBool());
    EXPECT_TRUE(ended[0].value(QStringLiteral("message")).toString().startsWith(QStringLiteral("\u201CWrite Draft\u201D was not done: ")));
    EXPECT_FALSE(view.draft()->failureLabel()->isHidden());
    EXPECT_TRUE(view.draft()->failureLabel()->text().endsWith(QStringLiteral("; nothing was saved")))
        << qPrintable(view.draft()->failureLabel()->text());
}

// The header button mirrors the sync result: success disables it, while failure leaves it enabled
// so that the user can try again.
TEST(ContactDetailView, PushFollowsTheSyncResult)
{
    ViewHarness h;
    Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"));
    Contact* loose = h.store.add(QStringLiteral("No"), QStringLiteral("Event"));
    loose->setEvent(nullptr);
    ContactDetailView view(h.services);
    view.showItem(item(h.store.event, ann));
    QPushButton* push = view.header()->pushButton();
    EXPECT_EQ(push->accessibleName(), QStringLiteral("Push to iPhone"));
    push->click();
    EXPECT_EQ(h.sync.pushed, QList<QUuid>{ ann->id() });
    h.sync.setPush(SyncService::PushResult::success());
    EXPECT_EQ(push->accessibleName(), QStringLiteral("Pushed"));
    EXPECT_FALSE(push->isEnabled());
    h.sync.setPush(SyncService::PushResult::failed(QStringLiteral("Not connected to iPhone")));
    EXPECT_EQ(push->accessibleName(), QStringLiteral("Failed"));
    EXPECT_TRUE(push->isEnabled());
    // Back to idle first, so that what stops the next click is the absent event and not a result
    // left over from Ann.
    h.sync.setPush(SyncService::PushResult::idle());
    view.showItem(item(nullptr, loose));
    push->click();
    // The count is still the single push for Ann.
    EXPECT_EQ(h.sync.pushed.size(), 1);
}

// Two captures are stored: an ordinary card image, and one whose name climbs out of the event's
// folder. The first has to be shown and saved; the second must give away nothing of the file it
// points to.
TEST(ContactDetailView, DocumentsAndPreviewSheet)
{
    ViewHarness h;
    Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"));
    auto* older = new CaptureMedia(ann, ContactStore::at(9), CaptureMedia::CaptureType::businessCard,
                                   QStringLiteral("card.png"));
    older->setOcrExtractedText(QStringLiteral("ACME\nAnn Lee"));
    h.store.ctx->insert(older);
    auto* escape = new CaptureMedia(ann, ContactStore::at(11), CaptureMedia::CaptureType::nfc,
                                    QStringLiteral("../escape.png"));
    h.store.ctx->insert(escape);
    h.store.save();
    const QString folder = eventPhotosDirectory(h.store.event->id());
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage img(8, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QDir(folder).filePath(QStringLiteral("card.png"))));
    // The file really is placed outside the folder, so the empty preview below comes from the rule
    // on names and not from an absent file.
    ASSERT_TRUE(img.save(QDir(folder).filePath(QStringLiteral("../escape.png"))));

    ContactDetailView view(h.services);
    view.showItem(item(h.store.event, ann));
    ASSERT_EQ(view.documents()->rows().size(), 2);
    EXPECT_EQ(view.documents()->rows()[0]->accessibleName(), QStringLiteral("Nfc")); // newest first

    // A name that leaves the folder shows no image and offers no save.
    static_cast<QPushButton*>(view.documents()->rows()[0])->click();
    ASSERT_TRUE(view.previewSheet());
    EXPECT_FALSE(view.previewSheet()->showsImage());
    EXPECT_TRUE(view.previewSheet()->saveButton()->isHidden());
    view.previewSheet()->close();

    static_cast<QPushButton*>(view.documents()->rows()[1])->click();
    // Fetched again, because the sheet opened for the first row was closed.
    CapturePreviewSheet* sheet = view.previewSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Businesscard"));
    EXPECT_TRUE(sheet->showsImage());
    EXPECT_FALSE(sheet->saveButton()->isHidden());
    EXPECT_EQ(sheet->extractedTextLabel()->text(), QStringLiteral("ACME\nAnn Lee"));

    QTemporaryDir out;
    QString suggested;
    const QString target = out.filePath(QStringLiteral("existing.png"));
    {
        // The target already exists with other content, so the save has to replace it. The inner
        // scope closes the file before the sheet writes to it.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // Stands in for the file dialog, which would block the test, and records the name it was
    // offered.
    sheet->setAskDestination([&](const QString& name, const QStringList&) {
        suggested = name;
        return target;
    });
    // No value means success; a value carries the failure, as in the second attempt below.
    EXPECT_EQ(sheet->saveCaptureImage(), std::nullopt);
    EXPECT_EQ(suggested, QStringLiteral("card.png"));
    QFile saved(target), source(QDir(folder).filePath(QStringLiteral("card.png")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Equal bytes show that the file is copied as it is, not decoded and encoded again.
    EXPECT_EQ(saved.readAll(), source.readAll());

    // The directory no/dir does not exist, so the write has to fail and the sheet has to show it.
    sheet->setAskDestination([&](const QString&, const QStringList&) { return out.filePath(QStringLiteral("no/dir/x.png")); });
    const auto failure = sheet->saveCaptureImage();
    ASSERT_TRUE(failure);
    EXPECT_FALSE(sheet->failureLabel()->isHidden());
    // Removed by hand because it lies beside the event's folder, out of reach of the cleanup on
    // the next line.
    QFile::remove(QDir(folder).filePath(QStringLiteral("../escape.png")));
    deleteEventMediaFolder(h.store.event->id());
}

TEST(ContactDetailView, MeetingContextKeepsItsColoursOutsideEditModeAndDatesReadAsTheLocaleWrites)
{
    ViewHarness h;
    Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"));
    ann->setStatusValue(S::met);
    // Built as local time and stored as UTC, so the label check at the end also covers the way
    // back through the date helper.
    ann->setMetAt(QDateTime(QDate(2026, 10, 6), QTime(10, 15)).toUTC());
    ann->setInteractionRating(3);
    h.store.save();
    ContactDetailView view(h.services);
    view.resize(700, 900);
    view.showItem(item(h.store.event, ann));
    view.show();
    pump();
    ContactMeetingSection* meeting = view.meeting();
    ASSERT_FALSE(meeting->header()->isEditing());

    // Inert, not greyed: a filled star draws amber, an empty one grey, and
    // the met icon the accent colour.
    RatingControl* rating = meeting->rating();
    // Disabled on purpose outside edit mode, so the colours below are those of a disabled control.
    EXPECT_FALSE(rating->isEnabled());
    const QImage stars = rating->grab().toImage();
    // Reads the pixel at a star's centre. Stars count from 1; with a rating of 3, star 1 is filled
    // and star 5 is empty.
    const auto star = [&](int n) { return stars.pixelColor(rating->starRect(n).center().toPoint()); };
    EXPECT_EQ(star(1).rgb(), BrandColor::warning().rgb());
    EXPECT_NE(star(5).rgb(), BrandColor::warning().rgb());
    const QIcon status = meeting->statusButton()->icon();
    // Qt normally derives a greyed pixmap for the disabled state, so the icon has to supply its
    // own; the two images must match pixel for pixel. The ratio 1.0 keeps the size independent of
    // the screen.
    const QImage met = status.pixmap(QSize(15, 15), 1.0, QIcon::Disabled).toImage();
    EXPECT_EQ(met, status.pixmap(QSize(15, 15), 1.0, QIcon::Normal).toImage());
    int accentPixels = 0;
    for (int y = 0; y < met.height(); ++y)
        for (int x = 0; x < met.width(); ++x) {
            const QColor c = met.pixelColor(x, y);
            // Mostly opaque pixels within 11 steps per channel count as the accent colour, which
            // leaves out blended edges. The equality above would also hold for two blank images;
            // this count rules that out.
            if (c.alpha() > 128 && std::abs(c.red() - 0x2D) < 12 && std::abs(c.green() - 0x5F) < 12
                && std::abs(c.blue() - 0x3F) < 12)
                ++accentPixels;
        }
    EXPECT_GT(accentPixels, 10);

    // The meeting time as the one date helper writes it, in every section
    // that shows it.
    const QString when = abbreviatedDateTimeText(*ann->metAt());
    // The expectation uses the same helper as the view, so the test holds in any locale and checks
    // that the label goes through that helper.
    EXPECT_EQ(meeting->metAtLabel()->text(), QStringLiteral("· ") + when);
}

namespace {

// Ann's badge, stored under name (its image file is not made).
CaptureMedia* storedBadge(ViewHarness& h, const QString& name)
{
    // Adds a new Ann on every call, so a test calls it once per harness. A caller that wants the
    // image shown has to write the file into the event's folder itself.
    Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"));
    auto* capture = new CaptureMedia(ann, ContactStore::at(9), CaptureMedia::CaptureType::badge, name);
    h.store.ctx->insert(capture);
    h.store.save();
    return capture;
}

} // namespace

// A plain blue image of 800 by 400 makes the aspect ratio exactly 2 and the painted result easy to
// verify. The three sizes include a wide, low sheet, where the height may become the limit.
TEST(CapturePreviewSheet, TheImageFitsTheSheetAtEverySize)
{
    ViewHarness h;
    CaptureMedia* capture = storedBadge(h, QStringLiteral("wide.png"));
    const QString folder = eventPhotosDirectory(h.store.event->id());
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage wide(800, 400, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    ASSERT_TRUE(wide.save(QDir(folder).filePath(QStringLiteral("wide.png"))));

    CapturePreviewSheet sheet(capture, h.store.event->id());
    ASSERT_TRUE(sheet.showsImage());
    sheet.show();
    for (const QSize size : { QSize(700, 600), QSize(500, 400), QSize(1100, 500) }) {
        sheet.resize(size);
        pump();
        // The image has to keep a margin of 12 on each side. In an area of 676 by 400 it would
        // fill the width and be 338 high.
        const QRect area = sheet.imageView()->rect().adjusted(12, 12, -12, -12);
        const QRect drawn = sheet.imageView()->imageRect();
        SCOPED_TRACE(size.width());
        ASSERT_FALSE(drawn.isEmpty());
        EXPECT_TRUE(area.contains(drawn));
        // As large as fits: one side fills the area, the aspect ratio kept.
        EXPECT_TRUE(drawn.width() == area.width() || drawn.height() == area.height());
        // The small tolerance allows for sides rounded to whole pixels.
        EXPECT_NEAR(double(drawn.width()) / drawn.height(), 2.0, 0.02);
        // Guards against a layout that squeezes the image into a sliver, which would still pass
        // the checks on fit and ratio.
        EXPECT_GT(drawn.height(), 100);
        // What is painted is the image, where the rect says.
        const QImage shot = sheet.imageView()->grab().toImage();
        // Ties the reported rectangle to the painting: a correct rectangle with nothing drawn in
        // it would fail here.
        EXPECT_EQ(shot.pixelColor(drawn.center()).rgb(), QColor(Qt::blue).rgb());
    }
    deleteEventMediaFolder(h.store.event->id());
}

// Two reasons for an absent image are told apart. By default it is taken as not synced yet; once
// its name is on the event's list of images the phone lacks, waiting is pointless and the text
// says so.
TEST(CapturePreviewSheet, AnImageThePhoneDoesNotHaveSaysSo)
{
    ViewHarness h;
    CaptureMedia* capture = storedBadge(h, QStringLiteral("gone.png"));
    const QUuid event = h.store.event->id();
    CapturePreviewSheet sheet(capture, event);
    EXPECT_EQ(sheet.missingImageText(), QStringLiteral("The capture image hasn't synced from the iPhone yet."));
    QString error;
    ASSERT_TRUE(writeImagesNotOnPhone(event, { QStringLiteral("gone.png") }, &error)) << qPrintable(error);
    // The list was written after the sheet had been built, so the sheet is told to look again.
    sheet.refresh();
    EXPECT_FALSE(sheet.showsImage());
    EXPECT_EQ(sheet.missingImageText(), QStringLiteral("The iPhone no longer has this image."));
    deleteEventMediaFolder(event);
}

TEST(ContactDetailView, CompanyLinkLinesCarryTheirSymbols)
{
    ViewHarness h;
    Contact* ann = h.store.add(QStringLiteral("Ann"), QStringLiteral("Lee"));
    ann->setCompanyWebsite(QStringLiteral("acme.example"));
    // Not usable as an address, so this line has to show plain text where the website line shows a
    // link.
    ann->setCompanyLinkedInURL(QStringLiteral("not a url ::"));
    h.store.save();
    ContactDetailView view(h.services);
    view.resize(700, 900);
    view.showItem(item(h.store.event, ann));
    view.show();
    pump();
    const struct {
        QWidget* line;
        Symbol symbol;
        bool link;
    } cases[] = { { view.company()->websiteLine(), Symbol::globe, true },
                  { view.company()->linkedInLine(), Symbol::link, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(symbolName(c.symbol).toStdString());
        // Needs the shown window: isVisible() takes the parents into account, unlike isHidden().
        ASSERT_TRUE(c.line->isVisible());
        const auto symbols = c.line->findChildren<SystemSymbol*>();
        ASSERT_EQ(symbols.size(), 1);
        EXPECT_EQ(symbols.first()->symbol(), c.symbol);
        EXPECT_TRUE(symbols.first()->isVisible());
        // The symbol stands before the link or the plain text, 4 apart.
        QWidget* shown = c.link ? static_cast<QWidget*>(c.line->findChild<ContactLinkButton*>())
                                : static_cast<QWidget*>(c.line->findChild<QLabel*>());
        ASSERT_TRUE(shown && shown->isVisible());
        // QRect::right() is the last column inside the symbol, so 1 leads to the first free column
        // and 4 is the gap.
        EXPECT_EQ(shown->x(), symbols.first()->geometry().right() + 1 + 4);
    }
    ann->setCompanyWebsite(std::nullopt);
    // The same contact is shown again without a save; the line has to go because its value is gone
    // from the contact.
    view.showItem(item(h.store.event, ann));
    EXPECT_FALSE(view.company()->websiteLine()->isVisible());
}
