// Entry point: the application loop with the application object.
#include "app/QuillmereMacApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmere"));
    QCoreApplication::setApplicationName(QStringLiteral("com.quillmere.mac"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    // The launcher entry installed beside the program (its windows are matched to it).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quillmere.mac"));
    auto quillmere = qm::QuillmereMacApp::create();
    quillmere->showMainWindow();
    return app.exec();
}
