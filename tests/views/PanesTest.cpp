#include "views/kit/NotificationCenter.h"
#include "views/kit/QMEmptyState.h"
#include "views/main/DetailPane.h"
#include "views/main/ListPane.h"

#include "WindowFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>

using namespace qm;
using namespace qmtest;

namespace {

using PanesTest = WindowFixture;

// The list of the mode's view that the pane shows.
QListView* itemList(ListPane* pane)
{
    return pane->contentWidget() ? pane->contentWidget()->findChild<QListView*>() : nullptr;
}

TEST_F(PanesTest, CountBarPerMode)
{
    open();
    ListPane* pane = root->listPane();
    EXPECT_FALSE(pane->countBar()->isVisibleTo(pane)); // no event
    EXPECT_EQ(pane->content(), ListPaneRules::Content::PortfolioDashboard);
    root->selection().setSelectedEvent(store.summit->id());
    pump();
    EXPECT_FALSE(pane->countBar()->isVisibleTo(pane)); // dashboard
    struct Case { ListMode mode; const char* text; bool exportButton; int rows; };
    const Case cases[] = {
        { ListMode::Contacts, "3 contacts", true, 3 },
        { ListMode::Companies, "2 companies", false, 2 }, // "Acme" and "Acme " are one company in both
        { ListMode::Opportunities, "2 opportunities", false, 2 },
        { ListMode::Drafts, "1 drafts", false, 1 },
    };
    for (const Case& c : cases) {
        root->selection().setListMode(c.mode);
        pump();
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(pane->countBar()->isVisibleTo(pane));
        EXPECT_EQ(pane->countText(), QString::fromLatin1(c.text));
        EXPECT_EQ(pane->exportButton()->isVisibleTo(pane), c.exportButton);
        ASSERT_TRUE(itemList(pane));
        EXPECT_EQ(itemList(pane)->model()->rowCount(), c.rows);
    }
}

TEST_F(PanesTest, NoActiveEventShowsTheEmptyStateThatOpensSettings)
{
    for (Event* e : { store.summit, store.ces, store.meetup }) e->setIsArchived(true);
    store.context()->save();
    open();
    ListPane* pane = root->listPane();
    ASSERT_EQ(pane->content(), ListPaneRules::Content::NoEvents);
    auto* empty = qobject_cast<QMEmptyState*>(pane->contentWidget());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->titleLabel()->text(), QStringLiteral("No events yet"));
    ASSERT_TRUE(empty->ctaButton());
    bool settingsAsked = false;
    QObject::connect(root, &RootSplitView::settingsRequested, [&] { settingsAsked = true; });
    empty->ctaButton()->click();
    EXPECT_TRUE(settingsAsked);
}

TEST_F(PanesTest, ExportRequestNeedsASelectedEvent)
{
    open();
    QList<QUuid> asked;
    QObject::connect(root->listPane(), &ListPane::exportRequested, [&](const QUuid& id) { asked << id; });
    NotificationCenter::defaultCenter().post(QString::fromLatin1(triggerCSVExportNotification));
    EXPECT_TRUE(asked.isEmpty());
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Drafts);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(triggerCSVExportNotification));
    EXPECT_EQ(asked, QList<QUuid>{ store.summit->id() });
    pump(); // the export notice opens without blocking
}

TEST_F(PanesTest, ListSelectionDrivesTheDetailPane)
{
    open();
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Opportunities);
    pump();
    DetailPane* detail = root->detailPane();
    EXPECT_EQ(detail->placeholderLabel()->text(), QStringLiteral("Select an opportunity to see details"));
    QListView* list = itemList(root->listPane());
    list->setCurrentIndex(list->model()->index(0, 0)); // highest value first
    EXPECT_EQ(root->selection().selectedOpportunity(), store.bigDeal->id());
    pump();
    ASSERT_TRUE(detail->titleLabel());
    EXPECT_EQ(detail->titleLabel()->text(), QStringLiteral("Fleet rollout"));

    root->selection().setListMode(ListMode::Drafts); // another mode's selection does not count
    pump();
    EXPECT_EQ(detail->placeholderLabel()->text(), QStringLiteral("Select a draft to edit"));
}

TEST_F(PanesTest, StoredTextIsShownAsPlainText)
{
    store.ann->setFirstName(QStringLiteral("<b>Ann</b>"));
    store.context()->save();
    open();
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Contacts);
    root->selection().setSelectedContact(store.ann->id());
    pump();
    ASSERT_TRUE(root->detailPane()->titleLabel());
    EXPECT_EQ(root->detailPane()->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(root->detailPane()->titleLabel()->text(), QStringLiteral("<b>Ann</b> Lee"));
}

} // namespace
