/*
 * Carries a quit signal from the handler, through a byte on a non-blocking socket pair, to a slot
 * that emits it on the event loop. The socket pair and the flag belong to the process, so one
 * object at a time can hold them. Construction makes the sockets before the handlers, and
 * destruction undoes them in the reverse order.
 */
#include "app/SignalQuit.h"

#include "platform/LogCategories.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace qm {

namespace {

// [0]: written by the handler; [1]: read on the event loop.
int quitSignalSockets[2] = { -1, -1 };
// Set by the handler; read from any thread.
std::atomic<bool> quitSignalCame{ false };
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

extern "C" void noteQuitSignal(int signal)
{
    // The write may change errno, which the interrupted code might be about to read.
    const int savedErrno = errno;
    // Set before the write, so a dropped byte still leaves the request visible to endAsked().
    quitSignalCame = true;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Non-blocking: a full socket drops the byte, and a quit is under way already.
    [[maybe_unused]] const ssize_t written = ::write(quitSignalSockets[0], &number, 1);
    errno = savedErrno;
}

constexpr int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };

} // namespace

SignalQuit::SignalQuit(QObject* parent) : QObject(parent)
{
    // A second object leaves with no notifier and nothing in previous_, so its destructor leaves
    // the active one's state alone.
    if (quitSignalSockets[0] >= 0) {
        qCWarning(lcData, "Signals already become a quit elsewhere in this process");
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, quitSignalSockets) != 0) {
        qCWarning(lcData, "Cannot make the socket pair for quit signals: %s", strerror(errno));
        quitSignalSockets[0] = quitSignalSockets[1] = -1;
        return;
    }
    quitSignalCame = false;
    notifier_ = new QSocketNotifier(quitSignalSockets[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalQuit::readSignals);
    for (int signal : quitSignals) {
        struct sigaction action = {};
        action.sa_handler = noteQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction before = {};
        // sa_handler holds a meaningful value only when SA_SIGINFO is clear.
        if (::sigaction(signal, nullptr, &before) == 0 && !(before.sa_flags & SA_SIGINFO)
            && before.sa_handler == SIG_IGN) {
            qCInfo(lcData, "Signal %d was ignored when the run started: it stays ignored", signal);
            continue;
        }
        if (::sigaction(signal, &action, &before) == 0) previous_.emplace_back(signal, before);
        else qCWarning(lcData, "Cannot handle signal %d: %s", signal, strerror(errno));
    }
}

SignalQuit::~SignalQuit()
{
    // Restored before the sockets close, so later signals don't write to a closed descriptor.
    for (const auto& [signal, before] : previous_) ::sigaction(signal, &before, nullptr);
    if (!notifier_) return;
    delete notifier_;
    ::close(quitSignalSockets[0]);
    ::close(quitSignalSockets[1]);
    // Back to -1, which lets a later object pass the constructor's check.
    quitSignalSockets[0] = quitSignalSockets[1] = -1;
    quitSignalCame = false;
}

bool SignalQuit::endAsked() { return quitSignalCame.load(); }

void SignalQuit::readSignals()
{
    unsigned char numbers[16];
    ssize_t n = 0;
    // Reads until the socket is empty: SIGINT then SIGTERM before the loop runs gives two bytes
    // and two emissions.
    while ((n = ::read(quitSignalSockets[1], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            qCInfo(lcData, "Signal %d: ending in order", int(numbers[i]));
            Q_EMIT quitRequested(int(numbers[i]));
        }
    }
}

} // namespace qm
