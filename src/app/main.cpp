// Entry point: the application loop with the application object.
#include "app/OrderlyExit.h"
#include "app/QuillmereMacApp.h"
#include "app/SignalQuit.h"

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
    // SIGTERM, SIGINT and SIGHUP end the run as File > Quit does (one that
    // comes while the store opens is taken up once the event loop runs).
    qm::SignalQuit quitSignals;
    auto quillmere = qm::QuillmereMacApp::create();
    QObject::connect(&quitSignals, &qm::SignalQuit::quitRequested, quillmere.get(),
                     [&quillmere] { quillmere->orderlyExit().quit(); });
    quillmere->showMainWindow();
    return app.exec();
}
