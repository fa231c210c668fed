// Qt's file dialogs as the export panels: a sheet over the given window
// with the title, type and suggested name asked for; cancel gives nothing.
#include "../WindowFixture.h"

#include "views/kit/QtExportPanels.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

using namespace qm;

namespace {

// Answers the next file dialog that opens, after recording how it looked.
struct DialogAnswer {
    QString title;
    // Starts as a value the test never expects, so a dialog that was never seen fails the modality
    // check.
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    QStringList selected;
    QString filter;

    // Call this before opening the panel: the panel call returns only once its dialog closes, so
    // the zero timer has to fire inside that dialog's own event loop. The object must outlive the
    // call, since the callback writes to it.
    void answer(std::function<void(QFileDialog*)> act)
    {
        QTimer::singleShot(0, [this, act] {
            QFileDialog* dialog = nullptr;
            if (!qmtest::waitUntil([&] {
                    dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                    return dialog != nullptr;
                }))
                return;
            title = dialog->windowTitle();
            modality = dialog->windowModality();
            parent = dialog->parentWidget();
            // Read before act runs, so this holds the suggested name and not the file act picks.
            selected = dialog->selectedFiles();
            filter = dialog->selectedNameFilter();
            act(dialog);
        });
    }
};

} // namespace

TEST(QtExportPanels, SaveAndFolderPanelsAreSheetsOverTheWindow)
{
    QTemporaryDir dir;
    QWidget window;
    window.show();
    QtExportPanels panels(&window);

    DialogAnswer save;
    // Differs from the suggested name, so the returned path must come from the choice; in a fresh
    // directory no overwrite question can appear.
    const QString target = QDir(dir.path()).filePath(QStringLiteral("chosen.csv"));
    save.answer([&](QFileDialog* d) {
        d->selectFile(target);
        // QFileDialog makes accept() protected; through QDialog it is public, and the virtual call
        // still reaches the file dialog's override.
        static_cast<QDialog*>(d)->accept(); // as the Save button does
    });
    const auto path = panels.chooseSaveLocation({ QStringLiteral("Export Contacts"),
                                                  QStringLiteral("Spring_Expo_contacts.csv"), QStringLiteral("csv"), true });
    EXPECT_EQ(save.title, QStringLiteral("Export Contacts"));
    EXPECT_EQ(save.modality, Qt::WindowModal);
    EXPECT_EQ(save.parent, &window);
    ASSERT_FALSE(save.selected.isEmpty());
    EXPECT_TRUE(save.selected.first().endsWith(QStringLiteral("Spring_Expo_contacts.csv")));
    EXPECT_EQ(save.filter, QStringLiteral("*.csv"));
    EXPECT_EQ(path, target);

    DialogAnswer cancel;
    cancel.answer([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(panels.chooseFolder({ QStringLiteral("Choose Export Folder"), QStringLiteral("Export Here"), true }));
    // Also proves a dialog opened and was rejected, as the title would otherwise still be empty.
    EXPECT_EQ(cancel.title, QStringLiteral("Choose Export Folder"));
    EXPECT_EQ(cancel.modality, Qt::WindowModal);
}
