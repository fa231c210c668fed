// The draft views over a small real store, with a selection, a pairing
// control whose state the test sets, the recording sync control, and export
// panels that answer with paths the test chose.
#pragma once

#include "../WindowFixture.h"
#include "support/FakeSyncControl.h"

#include "services/ExportPanels.h"
#include "views/handles/StandalonePairingControl.h"
#include "views/kit/QtExportPanels.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"

#include <QProcess>

namespace qmtest {

// Panels that answer with what the test set and remember what was asked.
struct ScriptedPanels {
    std::optional<QString> saveAnswer;
    std::optional<QString> folderAnswer;
    QList<qm::ExportPanels::SaveRequest> saves;
    QList<qm::ExportPanels::FolderRequest> folders;
    QStringList revealed;

    struct Panels : qm::ExportPanels {
        ScriptedPanels* script;
        explicit Panels(ScriptedPanels* s) : script(s) {}
        std::optional<QString> chooseSaveLocation(const SaveRequest& r) override
        {
            script->saves.append(r);
            return script->saveAnswer;
        }
        std::optional<QString> chooseFolder(const FolderRequest& r) override
        {
            script->folders.append(r);
            return script->folderAnswer;
        }
        void revealInFileViewer(const QString& path) override { script->revealed.append(path); }
    };

    void install()
    {
        qm::setExportPanelsFactory([this](QWidget*) { return std::make_unique<Panels>(this); });
    }
    static void uninstall() { qm::setExportPanelsFactory({}); }
};

// Runs a short Python program over a file and gives what it printed.
inline QString runPython(const QString& program, const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("python3"), { QStringLiteral("-c"), program, path });
    if (!p.waitForFinished(20000)) return QStringLiteral("python3 did not finish");
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

struct DraftViewFixture : ::testing::Test {
    StoreFixture store;
    std::unique_ptr<qm::StoreWindowData> data;
    qm::WindowSelection selection;
    qm::StandalonePairingControl pairing;
    FakeSyncControl sync;
    qm::ViewServices services;
    ScriptedPanels panels;
    QTemporaryDir out;

    void SetUp() override
    {
        qm::setKeychainBackend(qm::makeMemoryKeychainBackend());
        data = std::make_unique<qm::StoreWindowData>(store.context());
        services.context = store.context();
        services.data = data.get();
        services.selection = &selection;
        services.pairing = &pairing;
        services.sync = &sync;
        panels.install();
    }
    void TearDown() override
    {
        ScriptedPanels::uninstall();
        qm::setKeychainBackend(nullptr);
    }
    QString outPath(const QString& name) const { return QDir(out.path()).filePath(name); }
};

} // namespace qmtest
