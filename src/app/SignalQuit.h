// Turns the signals by which a desktop session or a terminal ends a process
// (SIGTERM, SIGINT, SIGHUP) into a request on the event loop, so that the
// application ends in its orderly way. The handler does only what is safe in
// a signal handler: it writes the signal's number to one end of a socket
// pair. A notifier on the other end emits quitRequested() on the thread of
// this object. One at a time per process; the handlers that were installed
// before come back when it goes. A signal that was ignored when the process
// started (a run under nohup ignores SIGHUP; a shell's background job,
// SIGINT) stays ignored: whoever started the process asked for that.
#pragma once

#include <QObject>
#include <csignal>
#include <vector>

class QSocketNotifier;

namespace qm {

class SignalQuit : public QObject {
    Q_OBJECT
public:
    explicit SignalQuit(QObject* parent = nullptr);
    ~SignalQuit() override;

    // False when the socket pair or a handler could not be set up (the
    // signals then end the process as before).
    bool isActive() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void quitRequested(int signal);

private:
    void readSignals();

    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::pair<int, struct sigaction>> previous_;
};

} // namespace qm
