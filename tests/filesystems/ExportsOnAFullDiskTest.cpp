// The exports the user asks for, onto a disk that is full from the start or
// that fills up midway: the window says the file could not be written, in
// the system's words, and never that it was; the older file under the chosen
// name stays as it was, and nothing is left beside it. A small file is held
// in a buffer until it is closed, where a failed write is easily missed (the
// contacts' CSV); a large one is written in pieces as it is made (the export
// of all data).
#include "views/drafts/DraftsFixture.h"

#include "support/SmallFileSystem.h"
#include "views/drafts/ExportSheet.h"
#include "views/settings/PrivacySettings.h"
#include "views/settings/SettingsView.h"

#include <QLabel>
#include <QPushButton>

using namespace qm;
using namespace qmtest;

namespace {

// The folder's files, after an older file was put at name in it.
struct FolderWithAnOlderFile {
    test::SmallFileSystem disk;
    QString path;
    FolderWithAnOlderFile(const QString& folder, const QString& name)
        : disk(folder, 64 * 1024), path(QDir(folder).filePath(name))
    {
        QFile older(path);
        if (older.open(QIODevice::WriteOnly)) older.write("the older export");
    }
    QByteArray content() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    QStringList files() const { return QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden); }
};

struct CsvExportOnAFullDisk : DraftViewFixture {};

TEST_F(CsvExportOnAFullDisk, TheSheetSaysItFailedAndStaysOpen)
{
    FolderWithAnOlderFile folder(out.path(), QStringLiteral("Web_Summit_2026.csv"));
    ASSERT_TRUE(folder.disk.isMounted()) << folder.disk.error().toStdString();
    ASSERT_TRUE(folder.disk.fill());
    panels.saveAnswer = folder.path;
    ExportSheet sheet(store.summit, store.context());
    sheet.exportButton()->click();
    ASSERT_TRUE(sheet.exportError());
    EXPECT_EQ(*sheet.exportError(), QStringLiteral("Failed to save: cannot write the file: No space left on device"));
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(folder.content(), QByteArray("the older export"));
    EXPECT_EQ(folder.files(), (QStringList{ ".filler", "Web_Summit_2026.csv" }));
}

struct AllDataExportOnAFullDisk : WindowFixture {};

TEST_F(AllDataExportOnAFullDisk, TheSettingsSayTheExportCouldNotBeWritten)
{
    QTemporaryDir out;
    FolderWithAnOlderFile folder(out.path(), QStringLiteral("Quillmere_Export.json"));
    ASSERT_TRUE(folder.disk.isMounted()) << folder.disk.error().toStdString();
    open();
    auto* view = qobject_cast<SettingsView*>(app->openSettingsWindow());
    ASSERT_TRUE(view);
    view->dialogs().saveJsonFile = [&](QWidget*, const QString&, const QString&) { return folder.path; };
    PrivacySettings* tab = view->privacy();

    const struct {
        const char* what;
        bool full;
        qsizetype summaryBytes; // of one contact, saved by the export first
    } cases[] = {
        { "a full disk", true, 0 },
        { "an export larger than the room left", false, 200'000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store.ann->setCompanySummary(QString(c.summaryBytes, QLatin1Char('s')));
        if (c.full) {
            ASSERT_TRUE(folder.disk.fill());
        }
        tab->exportButton()->click();
        ASSERT_TRUE(waitUntil([&] { return tab->exportProgressRow()->isHidden(); }, 20000));
        EXPECT_TRUE(tab->exportSuccessRow()->isHidden());
        EXPECT_FALSE(tab->exportErrorLabel()->isHidden());
        const QString said = tab->exportErrorLabel()->text();
        EXPECT_TRUE(said.startsWith(QStringLiteral("The export could not be written: ")) &&
                    said.endsWith(QStringLiteral("No space left on device")))
            << said.toStdString();
        EXPECT_EQ(folder.content(), QByteArray("the older export"));
        const QStringList expected =
            c.full ? QStringList{ ".filler", "Quillmere_Export.json" } : QStringList{ "Quillmere_Export.json" };
        EXPECT_EQ(folder.files(), expected);
        folder.disk.free();
    }
}

} // namespace
