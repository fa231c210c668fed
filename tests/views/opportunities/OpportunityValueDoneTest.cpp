// Done on a value typed in an opportunity's header after the opportunity
// was deleted (by a change from elsewhere, before the pane has heard of
// it): refused whole, nothing of it stored, the edit open with the text
// typed.
#include "views/main/DetailPane.h"
#include "views/main/StoreNotice.h"
#include "views/opportunities/OpportunityDetailView.h"
#include "model/PipelineManager.h"
#include "platform/store/ModelContext.h"

#include "support/KeyTyping.h"
#include "views/WindowFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

struct OpportunityValueDone : WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        PipelineManager::shared().setStages(PipelineManager::defaultStages());
    }
    // The values of the opportunities of that title as the file holds them
    // ("none" for no value), read beside the window.
    QStringList storedValues(const char* title) const
    {
        QStringList out;
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(store.storePath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(db, "SELECT coalesce(CAST(value AS INTEGER), 'none') FROM \"Opportunity\" WHERE title = ?",
                                  -1, &st, nullptr) == SQLITE_OK
            && sqlite3_bind_text(st, 1, title, -1, SQLITE_STATIC) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
};

TEST_F(OpportunityValueDone, DoneAfterTheOpportunityWasDeletedIsRefusedAndTheEditStaysOpen)
{
    open();
    const QUuid dealID = store.bigDeal->id();
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Opportunities);
    root->selection().setSelectedOpportunity(dealID);
    pump();
    auto* view = qobject_cast<OpportunityDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(view);
    view->headerEditButton()->click();
    ASSERT_TRUE(view->isEditingHeader());
    window->activateWindow();
    view->valueEditor()->setFocus();
    view->valueEditor()->selectAll();
    qm::test::typeInto(view->valueEditor(), QStringLiteral("99000"));
    ASSERT_EQ(view->valueEditor()->text(), QStringLiteral("99000"));

    // Deleted and saved in the same turn as Done, before the pane hears of it.
    QString error;
    ASSERT_TRUE(store.ctx->remove(store.bigDeal, &error)) << qPrintable(error);
    ASSERT_TRUE(store.ctx->save(&error)) << qPrintable(error);
    view->headerEditButton()->click();
    EXPECT_TRUE(view->isEditingHeader());
    EXPECT_EQ(view->valueEditor()->text(), QStringLiteral("99000"));
    pump();
    EXPECT_FALSE(store.ctx->find<Opportunity>(dealID));
    EXPECT_FALSE(store.ctx->hasChanges());
    EXPECT_EQ(storedValues("Fleet rollout"), QStringList{});
    const QString notice = window->storeNotice()->isHidden() ? QString() : window->storeNotice()->text();
    EXPECT_TRUE(notice.contains(QLatin1String("no longer stored"))) << notice.toStdString();
}

} // namespace
