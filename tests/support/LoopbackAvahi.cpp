/*
 * Runs a D-Bus daemon and, attached to it, an Avahi daemon as child processes of the test. start()
 * writes both configurations to a temporary folder, waits for the bus socket to appear before it
 * launches Avahi, and succeeds once Avahi's output reports a complete startup. The socket path
 * depends on the temporary folder and the process id, not on the object, so the address put into
 * the environment stays valid when the daemons are stopped and started again.
 */
#include "support/LoopbackAvahi.h"

#include "support/LoopWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::test {

namespace {

// The process id keeps test programs that run at the same time apart: process 4321 with /tmp as
// its temporary folder gets /tmp/qm-peerlink-bus-4321.
QString processBusFolder()
{
    return QDir::tempPath() + QStringLiteral("/qm-peerlink-bus-%1").arg(::getpid());
}

QString processBusSocket()
{
    return processBusFolder() + QStringLiteral("/system_bus_socket");
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Asks the process to end and kills it if it is still there after 3 seconds. A null pointer is
// accepted, so stop() works after a start() that failed halfway and when called twice.
void endProcess(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

} // namespace

QByteArray LoopbackAvahi::useProcessSystemBus()
{
    // Removes the private folder when the test process ends.
    struct FolderCleanup {
        ~FolderCleanup() { QDir(processBusFolder()).removeRecursively(); }
    };
    static FolderCleanup cleanup;
    // Runs on the first call alone; later calls get the same address. The folder must exist before
    // dbus-daemon can create its socket there.
    static const QByteArray address = [] {
        QDir().mkpath(processBusFolder());
        const QByteArray value = "unix:path=" + QFile::encodeName(processBusSocket());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", value);
        return value;
    }();
    return address;
}

int LoopbackAvahi::loopbackInterfaceIndex()
{
    return int(if_nametoindex("lo"));
}

LoopbackAvahi::~LoopbackAvahi()
{
    stop();
}

bool LoopbackAvahi::start(QString* error)
{
    // Takes down whatever was already started, so a failed start() leaves no daemon behind. error
    // may be null.
    auto fail = [&](const QString& reason) {
        stop();
        if (error)
            *error = reason;
        return false;
    };
    const QByteArray busAddress = useProcessSystemBus();
    for (const char* tool : {"dbus-daemon", "avahi-daemon", "unshare", "ip"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
            && QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty())
            return fail(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool)));
    }

    configDir_ = std::make_unique<QTemporaryDir>();
    const QString busConfig = configDir_->filePath(QStringLiteral("bus.conf"));
    const QString avahiConfig = configDir_->filePath(QStringLiteral("avahi-daemon.conf"));
    // The wait below looks only for the file's existence, so a socket left from an earlier run
    // would end it before the new daemon listens.
    QFile::remove(processBusSocket());
    writeFile(busConfig, QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)").arg(processBusSocket()).toUtf8());
    writeFile(avahiConfig, QByteArrayLiteral(R"([server]
host-name=quillmere-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
disallow-other-stacks=no
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-domain=no
publish-aaaa-on-ipv4=no
[reflector]
enable-reflector=no
)"));

    bus_ = std::make_unique<QProcess>();
    bus_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without forking, the daemon stays the direct child, which endProcess() can terminate.
    bus_->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=%1").arg(busConfig), QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile")});
    if (!bus_->waitForStarted(3000))
        return fail(QStringLiteral("dbus-daemon did not start"));
    // A started process need not have made its socket yet.
    if (!waitUntil([] { return QFileInfo::exists(processBusSocket()); }, 5000))
        return fail(QStringLiteral("the private system bus did not come up"));

    // A fresh network namespace holds only lo, and a private /run keeps this
    // daemon's pid file and socket apart from any other Avahi on the machine.
    avahi_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QString::fromUtf8(busAddress));
    avahi_->setProcessEnvironment(env);
    avahi_->setProcessChannelMode(QProcess::MergedChannels);
    // The steps are chained, so a failing one ends the shell and shows up below as a process no
    // longer running. exec puts avahi-daemon in the shell's place, so that terminate() reaches the
    // daemon itself.
    avahi_->start(QStringLiteral("unshare"),
                   {QStringLiteral("--mount"), QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("ip link set lo up && mount -t tmpfs tmpfs /run && exec avahi-daemon "
                                   "--no-drop-root --no-chroot --no-rlimits --no-proc-title -f '%1'")
                        .arg(avahiConfig)});
    if (!avahi_->waitForStarted(3000))
        return fail(QStringLiteral("avahi-daemon did not start"));
    QByteArray log;
    const bool up = waitUntil(
        [&] {
            // Output may arrive in pieces, so it is gathered before the search. An early exit ends
            // the wait without using up the 10 seconds.
            log += avahi_->readAll();
            return log.contains("Server startup complete") || avahi_->state() == QProcess::NotRunning;
        },
        10000);
    // The wait also succeeds when the process exits, hence the second look at the log, whose last
    // 400 bytes go into the reason.
    if (!up || !log.contains("Server startup complete"))
        return fail(QStringLiteral("avahi-daemon did not come up: %1").arg(QString::fromUtf8(log.right(400))));
    return true;
}

void LoopbackAvahi::stop()
{
    // Avahi goes first, while the bus it is connected to still runs.
    endProcess(avahi_);
    endProcess(bus_);
    QFile::remove(processBusSocket());
    configDir_.reset();
}

} // namespace qm::test
