// Turns the signals by which a desktop session or a terminal ends a process
// (SIGTERM, SIGINT, SIGHUP) into a request on the event loop, so that the
// application ends in its orderly way. The handler does only what is safe in
// a signal handler: it writes the signal's number to one end of a socket
// pair. A notifier on the other end emits quitRequested() on the thread of
// this object. The handler also notes that an end was asked (endAsked()),
// for work that must stop before the event loop takes the request up: the
// check of the store at start-up, which runs before anything else could
// answer it. One at a time per process; the handlers that were installed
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

    // Whether a quit signal has come since the active one was set up: true
    // from the moment its handler ran, whether or not the event loop has
    // taken the request up yet. Safe to ask from any thread.
    static bool endAsked();

Q_SIGNALS:
    void quitRequested(int signal);

private:
    void readSignals();

    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::pair<int, struct sigaction>> previous_;
};

} // namespace qm
