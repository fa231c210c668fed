// A private Avahi daemon for discovery tests, confined to loopback: it runs
// in its own network namespace (where only lo exists) with a configuration
// that allows lo alone, IPv4 only, no wide-area and no reflector, and talks
// to this process over a private system D-Bus in a temporary folder. Nothing
// it announces can leave the machine. Stopped with the object.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace qm::test {

class LoopbackAvahi {
public:
    LoopbackAvahi() = default;
    ~LoopbackAvahi();
    LoopbackAvahi(const LoopbackAvahi&) = delete;
    LoopbackAvahi& operator=(const LoopbackAvahi&) = delete;

    // The system bus this test process uses, fixed for its whole life (the
    // D-Bus library reads the address once): a socket path in a private
    // folder where nothing listens until start(). Called before anything
    // touches Avahi, so no test can reach a real system bus.
    static QByteArray useProcessSystemBus();

    // Starts D-Bus and Avahi; false, with the reason, where this machine
    // cannot run them (no daemon binary, no namespaces).
    bool start(QString* error);
    void stop();
    bool isRunning() const { return avahi_ && avahi_->state() == QProcess::Running; }

    // Index of the loopback interface, the one announcements are bound to.
    static int loopbackInterfaceIndex();

private:
    std::unique_ptr<QProcess> bus_;
    std::unique_ptr<QProcess> avahi_;
    std::unique_ptr<QTemporaryDir> configDir_;
};

} // namespace qm::test
