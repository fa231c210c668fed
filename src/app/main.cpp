// Entry point: the application loop with the application object. One
// instance runs per data folder: a later start brings the running one's
// window forward and ends. The process's status says how the run ended
// (OrderlyExit::ExitStatus): 0 ended in order; 1 did not start; 2 and 3
// ended with changes unsaved that nobody chose to drop. The one rule for an
// end asked on purpose: a quit signal ends with 0 whenever it comes (while
// the store is checked at start, while the store's question waits at start,
// or later); the user's Quit at start (in the window of the store's check,
// or in the store's question) ends with 1, as the run did not start; Quit in
// the question about damage found while in use ends with 0.
#include "app/OrderlyExit.h"
#include "app/QuillmereMacApp.h"
#include "app/SignalQuit.h"
#include "app/SingleInstance.h"
#include "platform/AppSettings.h"

#include <QApplication>
#include <QStandardPaths>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmere"));
    QCoreApplication::setApplicationName(QStringLiteral("com.quillmere.mac"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    // The launcher entry installed beside the program (its windows are matched to it).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quillmere.mac"));

    // Before anything else opens: the lock on the data folder. A relaunched
    // instance waits for the one that started it to end.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    qm::SingleInstance instance(folder);
    const bool relaunched = app.arguments().contains(QLatin1String(qm::AppSettings::relaunchArgument));
    using namespace std::chrono_literals;
    switch (instance.start(relaunched ? 60s : 15s, relaunched)) {
    case qm::SingleInstance::Role::Forwarded:
        return 0;
    case qm::SingleInstance::Role::NotAnswered:
        instance.tellNotAnswered();
        return qm::OrderlyExit::NotStarted;
    case qm::SingleInstance::Role::First:
        break;
    }
    std::unique_ptr<qm::QuillmereMacApp> quillmere;
    instance.setActivationHandler([&quillmere]() -> QByteArray {
        if (quillmere && quillmere->bringMainWindowForward()) return "shown";
        // Still starting, or the store closed as the run ends (a reset, a
        // damaged store kept aside): the question that waits, when one does.
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            dialog->raise();
            dialog->activateWindow();
            return "asking";
        }
        return "starting";
    });

    // SIGTERM, SIGINT and SIGHUP end the run as File > Quit does (one that
    // comes while the store opens is taken up once the event loop runs; one
    // ignored when the process started stays ignored). A SIGTERM or SIGINT
    // while the question about a failed save waits ends the run without
    // saving. One that comes while the store is checked at start stops the
    // check at once, shown or not (StoreCheckProgress asks SignalQuit), and
    // one that comes while the store's question waits for the user answers
    // it with Quit (one that comes while the start tries the store again by
    // itself ends the run once that try is over): nothing is open
    // yet that could lose anything, nothing is moved, and a note of damage
    // stays for the next start.
    qm::SignalQuit quitSignals;
    bool quitBeforeStart = false;
    QObject::connect(&quitSignals, &qm::SignalQuit::quitRequested, &app, [&quillmere, &quitBeforeStart](int signal) {
        if (quillmere) {
            quillmere->orderlyExit().quitOnSignal(signal);
            return;
        }
        quitBeforeStart = true;
        if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    quillmere = qm::QuillmereMacApp::create({});
    // The store was not opened: a signal ended the start, or the user quit.
    if (!quillmere)
        return qm::SignalQuit::endAsked() ? qm::OrderlyExit::Ended : qm::OrderlyExit::NotStarted;
    quillmere->showMainWindow();
    // A signal taken up while the store opened, with no question shown.
    if (quitBeforeStart)
        QMetaObject::invokeMethod(&app, [&quillmere] { quillmere->orderlyExit().quit(); }, Qt::QueuedConnection);
    // The loop ends with the status of OrderlyExit::quit(), or with 0 when
    // the last window closed: then the window's own ending says how it went.
    const int status = app.exec();
    const int ended = status != 0 ? status : quillmere->orderlyExit().exitStatus();
    // The application closes its store and files while a signal still ends
    // the run in order: one that comes meanwhile is only noted, and never
    // cuts the close short (the handlers go with quitSignals, after this).
    quillmere.reset();
    return ended;
}
