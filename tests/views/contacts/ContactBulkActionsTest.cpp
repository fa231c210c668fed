// Several contacts chosen at once: the rules (a contact already met keeps its
// meeting time; the batch takes the first ten in the event's order) and the
// bar under the list, chosen with Control and a click.
#include "views/contacts/ContactBulkActions.h"
#include "views/contacts/ContactFixture.h"
#include "views/contacts/ContactInput.h"
#include "views/contacts/ContactListView.h"
#include "views/handles/StandalonePairingControl.h"
#include "views/kit/LiveListModel.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"
#include "../../support/FakeSyncControl.h"
#include "../WindowFixture.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>

using namespace qm;
using namespace qmtest;
using S = Contact::MeetingStatus;

// Calls the rules directly, with no list or window. All contacts but one belong to the fixture's
// event, so each call can also be handed an id from another event, which must come through
// untouched.
TEST(ContactBulkActions, MarkAsMetLeavesMetContactsAloneAndTheBatchTakesTenInOrder)
{
    ContactStore s;
    const QDateTime earlier = ContactStore::at(9), now = ContactStore::at(17);
    Contact* notMet = s.add(QStringLiteral("Ann"), {}, QStringLiteral("Acme"), [](auto& f) { f.status = S::notMet; });
    Contact* met = s.add(QStringLiteral("Bob"), {}, QStringLiteral("Acme"), [&](auto& f) {
        f.status = S::met;
        f.metAt = earlier;
    });
    Contact* declined = s.add(QStringLiteral("Cy"), {}, QStringLiteral("Acme"), [](auto& f) { f.status = S::declined; });
    Contact* notChosen = s.add(QStringLiteral("Dee"), {}, QStringLiteral("Acme"), [](auto& f) { f.status = S::notMet; });
    // A second event in the same context: Eve is stored like the others but is not among the
    // contacts of s.event.
    auto* other = new Event(QUuid::createUuid(), QStringLiteral("Other"), now, now, now, {}, now, now);
    s.ctx->insert(other);
    Contact* elsewhere = s.add(QStringLiteral("Eve"), {}, QStringLiteral("Acme"), [](auto& f) { f.status = S::notMet; },
                               other);

    // Dee is left out and Eve put in on purpose. Dee shows that a contact not chosen is left
    // alone, Eve that the event passed in limits what the ids can reach.
    const QSet<QUuid> ids{ notMet->id(), met->id(), declined->id(), elsewhere->id() };
    ContactBulkActions::markAsMet(s.event, ids, now);
    struct Case {
        Contact* contact;
        S status;
        std::optional<QDateTime> metAt;
    };
    // A declined contact counts as not yet met, so Cy gets the time of the call just as Ann does.
    for (const Case& c : QList<Case>{ { notMet, S::met, now },
                                      { met, S::met, earlier },        // already met: keeps its time
                                      { declined, S::met, now },
                                      { notChosen, S::notMet, std::nullopt },
                                      { elsewhere, S::notMet, std::nullopt } }) { // another event's
        EXPECT_EQ(c.contact->statusValue(), c.status) << qPrintable(c.contact->firstName());
        EXPECT_EQ(c.contact->metAt(), c.metAt) << qPrintable(c.contact->firstName());
    }

    // Marking as target has the same limit: both ids are passed, but only Dee belongs to s.event.
    ContactBulkActions::markAsTarget(s.event, { notChosen->id(), elsewhere->id() });
    EXPECT_TRUE(notChosen->isTarget());
    EXPECT_FALSE(elsewhere->isTarget());

    // A QSet keeps no dependable order, so the result can match inOrder only if the batch follows
    // the event's contacts and not the set. P0 to P11 are chosen and P0 to P9 expected; the
    // contacts added earlier are not chosen and take up none of the ten places.
    QSet<QUuid> many;
    QList<QUuid> inOrder;
    for (int i = 0; i < 12; ++i) {
        Contact* c = s.add(QStringLiteral("P%1").arg(i));
        many.insert(c->id());
        inOrder.append(c->id());
    }
    EXPECT_EQ(ContactBulkActions::batchContactIDs(s.event, many), inOrder.mid(0, 10));
    // The number on the button is capped like the batch: 12 chosen reads 10.
    EXPECT_EQ(ContactBulkActions::generateText(12), QStringLiteral("Generate Drafts (10)"));
    EXPECT_EQ(ContactBulkActions::chosenText(2), QStringLiteral("2 contacts selected"));
    EXPECT_FALSE(ContactBulkActions::barShown(1));
    EXPECT_TRUE(ContactBulkActions::barShown(2));
    // With two contacts chosen, drafting needs the first flag set and the second clear; turning
    // either round disables it.
    EXPECT_TRUE(ContactBulkActions::generateEnabled(true, false, 2));
    EXPECT_FALSE(ContactBulkActions::generateEnabled(false, false, 2));
    EXPECT_FALSE(ContactBulkActions::generateEnabled(true, true, 2));
}

// Follows the whole path through the real widget: the clicks fill chosenIDs, the bar's texts and
// buttons follow from that set, and a button of the bar changes the contacts and empties the set
// again.
TEST(ContactListView, ControlClickChoosesRowsForTheBarAndMarkAsMet)
{
    ContactStore s;
    const QDateTime earlier = ContactStore::at(9);
    Contact* ann = s.add(QStringLiteral("Ann"), {}, QStringLiteral("Acme"), [](auto& f) { f.status = S::notMet; });
    Contact* bob = s.add(QStringLiteral("Bob"), {}, QStringLiteral("Acme"), [&](auto& f) {
        f.status = S::met;
        f.metAt = earlier;
    });
    s.save();
    StoreWindowData data(s.ctx);
    WindowSelection selection;
    FakeSyncControl sync;
    StandalonePairingControl pairing;
    // Holds plain pointers to the objects above. They are declared before the list and so are
    // destroyed after it, which keeps the pointers valid for as long as the list lives.
    ViewServices services;
    services.context = s.ctx;
    services.data = &data;
    services.selection = &selection;
    services.sync = &sync;
    services.pairing = &pairing;
    ContactListView list(s.event, services);
    list.resize(560, 500);
    list.show();
    pump();
    EXPECT_TRUE(list.bulkBar()->isHidden());

    // Control and a click on each row choose both; the window's selection stays.
    QListView* view = list.list();
    for (Contact* c : { ann, bob }) {
        // visualRect answers in viewport coordinates, so the point can go unchanged into events
        // sent to the viewport.
        const QPoint at = view->visualRect(list.model()->index(list.model()->rowOf(c), 0)).center() - QPoint(100, 0);
        // Qt's button state describes the moment after the event: a press includes the left
        // button, while the release below already carries NoButton.
        QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(view->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::ControlModifier);
        QApplication::sendEvent(view->viewport(), &release);
    }
    EXPECT_EQ(list.chosenIDs(), (QSet<QUuid>{ ann->id(), bob->id() }));
    EXPECT_FALSE(selection.selectedContact());
    ASSERT_FALSE(list.bulkBar()->isHidden());
    EXPECT_EQ(list.chosenCountLabel()->text(), QStringLiteral("2 contacts selected"));
    EXPECT_EQ(list.generateDraftsButton()->text(), QStringLiteral("Generate Drafts (2)"));
    EXPECT_FALSE(list.generateDraftsButton()->isEnabled()); // not paired
    // No click or pump follows, so the button has to react to the pairing change at once.
    pairing.setState(LinkState::Paired);
    EXPECT_TRUE(list.generateDraftsButton()->isEnabled());
    for (QPushButton* b : { list.markAsTargetButton(), list.markAsMetButton(), list.generateDraftsButton(),
                            list.clearChosenButton() })
        EXPECT_FALSE(b->accessibleName().isEmpty());

    // The button takes no time argument, so the meeting time can only be bounded from below; the
    // second allowed covers a time cut to whole seconds.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    list.markAsMetButton()->click();
    EXPECT_EQ(ann->statusValue(), S::met);
    ASSERT_TRUE(ann->metAt());
    EXPECT_GE(*ann->metAt(), before.addSecs(-1));
    EXPECT_EQ(bob->metAt(), earlier); // already met
    EXPECT_TRUE(list.chosenIDs().isEmpty());
    EXPECT_TRUE(list.bulkBar()->isHidden());
}
