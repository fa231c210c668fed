// The phone's part for benchmarks of the built program: the scripted test
// peer, bonded, sending contact changes over the real peer link. Not a
// Google Benchmark program; the scripts that measure the program run it.
//
//   phone_changes bond
//       stores the phone's bond in the keychain of the session it runs in
//       (the program's, before it reconnects).
//   phone_changes send --port P --event UUID --contact ID,SYNCID,FIRST,LAST,COMPANY,TITLE [...] [--stay SECONDS]
//       connects to the program's peer listener on 127.0.0.1:P as the
//       bonded phone, sends one "delta.contact" per --contact (the contact
//       as stored, with TITLE as its title), prints the second each went at
//       (since the start of this tool), and stays connected for SECONDS.
#include "peer/DeltaContactPayload.h"
#include "peer/PairingBond.h"
#include "peer/SyncEnvelope.h"
#include "support/TestPeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

using namespace qm;

namespace {

const char* const phoneName = "6F1C2B3A-0000-4000-8000-0000BE4C40F0";
QByteArray bondKey() { return QByteArray(32, '\x42'); }

int saveBond()
{
    const PairingBond bond{ QString::fromLatin1(phoneName), QStringLiteral("Bench iPhone"),
                            QString::fromLatin1(bondKey().toBase64()), QDateTime::currentDateTimeUtc() };
    if (!bond.save()) {
        std::fprintf(stderr, "phone_changes: the bond could not be stored\n");
        return 1;
    }
    return 0;
}

int send(const QCommandLineParser& args)
{
    QElapsedTimer clock;
    clock.start();
    const QUuid event(args.value(QStringLiteral("event")));
    test::TestPeer phone(QString::fromLatin1(phoneName));
    phone.setBondKey(bondKey());
    phone.connectToHost(QHostAddress::LocalHost, quint16(args.value(QStringLiteral("port")).toUInt()));
    if (!phone.waitForConnected(20000)) {
        std::fprintf(stderr, "phone_changes: not connected: %s\n", qPrintable(phone.closeReason()));
        return 1;
    }
    for (const QString& given : args.values(QStringLiteral("contact"))) {
        const QStringList f = given.split(QLatin1Char(','));
        if (f.size() != 6) {
            std::fprintf(stderr, "phone_changes: --contact wants six fields: %s\n", qPrintable(given));
            return 2;
        }
        ContactSyncModel c;
        c.id = QUuid(f[0]);
        c.syncID = QUuid(f[1]);
        c.firstName = f[2];
        c.lastName = f[3];
        c.company = f[4];
        c.title = f[5];
        c.source = QStringLiteral("scanned");
        c.status = QStringLiteral("met");
        const std::optional<SyncEnvelope> env = SyncEnvelope::make(
            SyncMessageType::deltaContact, DeltaContactPayload{ event, c, QStringLiteral("Bench iPhone"), QString() });
        const std::optional<QByteArray> bytes = env ? env->signedCopy(bondKey()).encode() : std::nullopt;
        if (!bytes || !phone.send(*bytes)) {
            std::fprintf(stderr, "phone_changes: the change of %s was not sent\n", qPrintable(f[0]));
            return 1;
        }
        std::printf("sent %s at %.3f\n", qPrintable(f[5]), double(clock.elapsed()) / 1000.0);
        std::fflush(stdout);
    }
    QEventLoop stay;
    QTimer::singleShot(int(args.value(QStringLiteral("stay")).toDouble() * 1000), &stay, &QEventLoop::quit);
    stay.exec();
    phone.close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addPositionalArgument(QStringLiteral("what"), QStringLiteral("bond or send"));
    args.addOption({ QStringLiteral("port"), QStringLiteral("The program's peer listener."), QStringLiteral("port") });
    args.addOption({ QStringLiteral("event"), QStringLiteral("The event of the contacts."), QStringLiteral("uuid") });
    args.addOption({ QStringLiteral("contact"), QStringLiteral("ID,SYNCID,FIRST,LAST,COMPANY,TITLE"),
                     QStringLiteral("fields") });
    args.addOption({ QStringLiteral("stay"), QStringLiteral("Seconds to stay connected."), QStringLiteral("seconds"),
                     QStringLiteral("1") });
    args.process(app);
    const QStringList what = args.positionalArguments();
    if (what == QStringList{ QStringLiteral("bond") }) return saveBond();
    if (what == QStringList{ QStringLiteral("send") }) return send(args);
    std::fprintf(stderr, "phone_changes: bond, or send --port P --event UUID --contact ...\n");
    return 2;
}
