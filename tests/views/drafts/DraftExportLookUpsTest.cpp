// The batch export of an event's drafts whose look-ups fail: while the
// folder is chosen, one of the two drafts is deleted; the export saves that
// first, and from then on the window's reads of the store fail (a disk that
// stops answering this process's connection; the export's worker reads on).
// The deleted draft's look-up then fails: it is no draft left out, so
// nothing is written and the user is told.
#include "DraftsFixture.h"

#include "platform/FailedReadStores.h"
#include "support/FaultyVfs.h"
#include "views/drafts/DraftListView.h"

#include <QDir>

using namespace qm;
using namespace qmtest;

namespace {

// A folder chosen while something else happens in the store.
struct FolderChosenMeanwhile : qm::ExportPanels {
    QString folder;
    std::function<void()> meanwhile;
    std::optional<QString> chooseSaveLocation(const SaveRequest&) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const FolderRequest&) override
    {
        if (meanwhile) std::exchange(meanwhile, nullptr)();
        return folder;
    }
    void revealInFileViewer(const QString&) override {}
};

struct DraftExportLookUps : DraftViewFixture {
    test::FaultyVfs vfs; // registered before the store is opened again
    QString path;
    QUuid summitID, annDraftID, bobDraftID;

    void SetUp() override
    {
        auto* bobDraft = new FollowUpDraft(QStringLiteral("Hello Bob"), QStringLiteral("Hi Bob"),
                                           FollowUpDraft::Tone::neutral, QStringLiteral("en"), std::nullopt, store.bob);
        bobDraft->setStatus(QStringLiteral("approved"));
        store.context()->insert(bobDraft);
        summitID = store.summit->id();
        annDraftID = store.annDraft->id();
        bobDraftID = bobDraft->id();
        path = store.storePath();
        QString error;
        ASSERT_TRUE(store.reopenFromFile(&error)) << qPrintable(error);
        DraftViewFixture::SetUp();
        qm::setExportPanelsFactory([this](QWidget*) {
            auto made = std::make_unique<FolderChosenMeanwhile>();
            made->folder = out.path();
            made->meanwhile = std::exchange(whileChoosing, nullptr);
            return made;
        });
    }
    void TearDown() override
    {
        vfs.disarm();
        DraftViewFixture::TearDown();
        store.container.reset(); // closed before the fault's VFS goes
    }

    std::function<void()> whileChoosing;
};

TEST_F(DraftExportLookUps, ADraftThatCannotBeLookedUpLeavesNothingWritten)
{
    ModelContext* ctx = store.context();
    Event* summit = ctx->find<Event>(summitID);
    ASSERT_TRUE(summit);
    DraftListView view(summit, services);
    view.resize(400, 500);
    ASSERT_EQ(view.exportRow()->accessibleName(), QStringLiteral("Export 2 drafts as .eml"));

    // The reads fail from the save that the export makes first.
    bool failing = false;
    QObject::connect(ctx, &ModelContext::saved, ctx, [&] {
        if (std::exchange(failing, true)) return;
        // Another program writes first, so that the next read starts from
        // the file rather than from the pages this connection holds.
        ASSERT_TRUE(test::execOnAnotherConnection(path, "CREATE TABLE Beside(x); DROP TABLE Beside;"));
        vfs.arm(test::FaultyVfs::Kind::Read, 1, path.toStdString(), test::FaultyVfs::Mode::Lasting);
    });
    whileChoosing = [&] { ASSERT_TRUE(ctx->remove(ctx->find<FollowUpDraft>(annDraftID))); };
    view.exportRow()->click();
    ASSERT_TRUE(failing);
    ASSERT_TRUE(waitUntil([&] { return !view.isExporting(); }, 30000));

    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty()) << qPrintable(QDir(out.path()).entryList(QDir::Files).join(u','));
    EXPECT_TRUE(view.exportMessage().contains(QLatin1String("could not be read"))) << qPrintable(view.exportMessage());

    // The store answers again: the draft left is exported.
    vfs.disarm();
    ASSERT_TRUE(waitUntil([&] { return ctx->find<FollowUpDraft>(bobDraftID) && !view.isExporting(); }));
    view.exportRow()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isExporting(); }, 30000));
    EXPECT_EQ(QDir(out.path()).entryList({ QStringLiteral("*.eml") }).size(), 1) << qPrintable(view.exportMessage());
}

} // namespace
