// The built program on a disk that fills up while the phone sends (run by
// bench/full_disk.sh, inside a user, mount and network namespace of its
// own with a private D-Bus session, a throwaway keyring and a virtual
// display). Not a Google Benchmark: it plays the phone (the scripted test
// peer, found through DNS-SD on a loopback Avahi of its own), mounts small
// file systems over the program's data folder and documents folder, fills
// them up and frees them, starts and ends the program, presses its
// Reconnect button through the accessibility bus (bench/press_button.py),
// and prints what it measured and found.
//
//   full_disk_phone --app=PATH --press=SCRIPT --work=DIR --case=term|kill|image [--hold=SECONDS]
//
// term, kill: the data folder holds a list of events to ask again as an
//   earlier version wrote it (Lyon and Rome). With the disk full, the phone
//   sends a move of Ann from Berlin to Paris, a snapshot of a new event Oslo
//   and a note for Dora in Berlin; the program is ended with SIGTERM (term)
//   or SIGKILL (kill); the space is freed; the program starts again and the
//   phone reconnects. Printed: the list the run left, the seconds from the
//   reconnection to the requests of every listed event, and whether the
//   store equals the phone once it has answered them.
// image: with the disk full, the phone sends a 1 MB capture image of Ann;
//   the disk stays full for SECONDS (20 by default: the tries to write it
//   come at their longest interval by then), then the space is freed.
//   Printed: the seconds from then to the image stored, its records and
//   files.
#include "model/CaptureMedia.h"
#include "model/ContactNote.h"
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/EventSnapshotRequestPayload.h"
#include "peer/PairingBond.h"
#include "platform/MediaFolders.h"
#include "platform/UuidText.h"
#include "support/DnsSdBrowser.h"
#include "support/LoopWait.h"
#include "support/LoopbackAvahi.h"
#include "support/SmallFileSystem.h"
#include "support/TestPeer.h"
#include "sync/SyncServiceHarness.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

using namespace qm;
using namespace qm::test;

namespace {

const QByteArray phoneKey(32, '\x42');
const QString benchPhoneName = QStringLiteral("6F1C2B3A-0000-4000-8000-0000000BE0C4");

void say(const QString& line) { std::printf("%s\n", qPrintable(line)); std::fflush(stdout); }

// The program, started and ended; its log kept.
class Program {
public:
    Program(QString path, QString logPath) : path_(std::move(path)), logPath_(std::move(logPath)) {}
    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    bool start()
    {
        log_.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.quillmere.mac.*.info=true"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyRead, &process_, [this] {
            const QByteArray more = process_.readAll();
            log_ += more;
            QFile file(logPath_);
            if (file.open(QIODevice::Append)) file.write(more);
        });
        process_.start(path_, {});
        return process_.waitForStarted(10000);
    }
    // Waits until the log holds text count times (at most timeoutMs).
    bool waitFor(const QByteArray& text, int count = 1, int timeoutMs = 20000)
    {
        return waitUntil([&] { return log_.count(text) >= count; }, timeoutMs);
    }
    int count(const QByteArray& text) const { return int(log_.count(text)); }
    // Ends it by signal: SIGTERM, or SIGKILL; the exit told.
    QString end(bool kill)
    {
        if (kill) process_.kill();
        else process_.terminate();
        if (!waitUntil([&] { return process_.state() == QProcess::NotRunning; }, 30000)) {
            process_.kill();
            process_.waitForFinished(10000);
            return QStringLiteral("still running 30 s after SIGTERM: killed");
        }
        return process_.exitStatus() == QProcess::CrashExit ? QStringLiteral("killed by signal")
                                                             : QStringLiteral("exit status %1").arg(process_.exitCode());
    }
    const QByteArray& log() const { return log_; }

private:
    QString path_;
    QString logPath_;
    QProcess process_;
    QByteArray log_;
};

// Presses the program's button of that accessible name, as a user or a
// screen reader does; false when it could not.
bool press(const QString& script, const QString& button)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"), { script, QStringLiteral("press"), button });
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// The text of the footer's notice about the iPhone's changes.
QString footerNotice(const QString& script)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"), { script, QStringLiteral("describe"), QStringLiteral("iPhone changes") });
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QStringLiteral("(not shown)");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The phone, connected to the program once it advertises for it again.
std::unique_ptr<TestPeer> reconnectPhone(const QString& pressScript, QElapsedTimer* since)
{
    DnsSdBrowser browser(QStringLiteral("_quillmere-pair._tcp"), LoopbackAvahi::loopbackInterfaceIndex());
    QString error;
    if (!browser.start(&error)) {
        say(QStringLiteral("cannot browse: %1").arg(error));
        return nullptr;
    }
    if (!press(pressScript, QStringLiteral("Reconnect iPhone"))) {
        say(QStringLiteral("could not press Reconnect iPhone"));
        return nullptr;
    }
    if (since) since->start();
    auto reconnecting = [](const QList<DiscoveredService>& s) {
        return std::any_of(s.cbegin(), s.cend(), [](const DiscoveredService& d) { return d.txt.value("reconnect") == "true"; });
    };
    if (!browser.waitFor(reconnecting, 20000)) {
        say(QStringLiteral("the program was not found through DNS-SD"));
        return nullptr;
    }
    DiscoveredService found;
    for (const DiscoveredService& d : browser.services())
        if (d.txt.value(QStringLiteral("reconnect")) == QStringLiteral("true")) found = d;
    auto phone = std::make_unique<TestPeer>(benchPhoneName);
    phone->setBondKey(phoneKey);
    phone->connectToHost(found.address, found.port);
    if (!phone->waitForConnected(10000)) {
        say(QStringLiteral("the phone could not connect: %1").arg(phone->closeReason()));
        return nullptr;
    }
    return phone;
}

bool send(TestPeer& phone, SyncMessageType type, const auto& payload)
{
    const std::optional<SyncEnvelope> env = SyncEnvelope::make(type, payload);
    return env && phone.sendEnvelope(*env);
}

// The events whose snapshots the phone was asked for so far.
QSet<QUuid> askedFor(const TestPeer& phone)
{
    QSet<QUuid> asked;
    for (const SyncEnvelope& e : phone.envelopes())
        if (e.type == SyncMessageType::eventSnapshotRequest)
            if (const auto p = e.decodePayload<EventSnapshotRequestPayload>()) asked.insert(p->eventID);
    return asked;
}

struct Expo {
    QUuid berlin, paris, lyon, rome;
    ContactSyncModel ann, ben, dora;
    QHash<QUuid, QString> names;
};

// Berlin with Ann and Dora, Paris with Ben, Lyon and Rome with no one.
std::optional<Expo> writeStore(const QString& path)
{
    QString error;
    std::unique_ptr<ModelContainer> container = makeContainer(path, &error);
    if (!container) {
        say(QStringLiteral("cannot make the store: %1").arg(error));
        return std::nullopt;
    }
    ModelContext* ctx = container->mainContext();
    Expo x;
    auto event = [&](const QString& name) {
        auto* e = new Event(QUuid::createUuid(), name, {}, {}, {}, {}, wireTime(1), wireTime(2));
        ctx->insert(e);
        x.names.insert(e->id(), name);
        return e;
    };
    auto contact = [&](Event* e, const QString& first, const QString& last, const QString& company) {
        const ContactSyncModel w = metWireContact(first, last, company);
        auto* c = new Contact(Contact::Fields{ .id = w.id, .event = e, .syncID = w.syncID, .firstName = first,
                                               .lastName = last, .company = company });
        ctx->insert(c);
        return w;
    };
    Event* berlin = event(QStringLiteral("Berlin"));
    Event* paris = event(QStringLiteral("Paris"));
    x.berlin = berlin->id();
    x.paris = paris->id();
    x.lyon = event(QStringLiteral("Lyon"))->id();
    x.rome = event(QStringLiteral("Rome"))->id();
    x.ann = contact(berlin, QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"));
    x.dora = contact(berlin, QStringLiteral("Dora"), QStringLiteral("Fay"), QStringLiteral("Fern"));
    x.ben = contact(paris, QStringLiteral("Ben"), QStringLiteral("Ode"), QStringLiteral("Bolt"));
    if (!ctx->save(&error)) {
        say(QStringLiteral("cannot save the store: %1").arg(error));
        return std::nullopt;
    }
    return x;
}

QString namesOf(const QList<QUuid>& ids, const QHash<QUuid, QString>& names)
{
    QStringList out;
    for (const QUuid& id : ids) out << names.value(id, uuidText(id).left(8));
    out.sort();
    return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(", "));
}

QString listIn(const QString& path, const QHash<QUuid, QString>& names)
{
    QString error;
    const std::optional<QMap<QUuid, bool>> listed = SyncService::readEventsToAskAgain(path, &error);
    if (!listed) return QStringLiteral("unreadable (%1)").arg(error);
    return namesOf(listed->keys(), names);
}

// The program's data folder and documents folder, each on a small file
// system of its own that fills up and empties as one disk.
struct Disk {
    SmallFileSystem data{ QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), 8 << 20 };
    SmallFileSystem documents{ QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), 4 << 20 };
    bool ready() const
    {
        if (!data.isMounted() || !documents.isMounted()) say(data.error() + documents.error());
        return data.isMounted() && documents.isMounted();
    }
    bool fill()
    {
        const bool full = data.fill() && documents.fill();
        if (!full) say(QStringLiteral("cannot fill the disk"));
        return full;
    }
    void free()
    {
        data.free();
        documents.free();
    }
};

int runEnd(const QString& app, const QString& script, const QString& work, bool kill)
{
    Disk disk;
    if (!disk.ready()) return 1;
    const QString data = disk.data.folder();
    const std::optional<Expo> x = writeStore(QDir(data).filePath(QStringLiteral("QuillmereMac.store")));
    if (!x) return 1;
    const QString list = QDir(data).filePath(QLatin1String(SyncService::eventsToAskAgainFileName));
    {
        QFile old(list);
        old.open(QIODevice::WriteOnly);
        old.write(QStringLiteral("{\n    \"%1\": false,\n    \"%2\": false\n}\n").arg(uuidText(x->lyon), uuidText(x->rome)).toUtf8());
    }
    say(QStringLiteral("listed by an earlier version's run: %1").arg(listIn(list, x->names)));

    Program first(app, work + QStringLiteral("/first.log"));
    if (!first.start() || !first.waitFor("Existing bond loaded")) return 1;
    std::unique_ptr<TestPeer> phone = reconnectPhone(script, nullptr);
    if (!phone) return 1;
    // It asks for Lyon and Rome at once; the phone does not answer.
    waitUntil([&] { return askedFor(*phone).size() >= 2; }, 20000);
    say(QStringLiteral("asked at the first connection: %1").arg(namesOf(askedFor(*phone).values(), x->names)));

    if (!disk.fill()) return 1;
    EventSyncModel oslo = wireEvent(QStringLiteral("Oslo"));
    QHash<QUuid, QString> names = x->names;
    names.insert(oslo.id, oslo.name);
    const ContactSyncModel cleo = metWireContact(QStringLiteral("Cleo"), QStringLiteral("Ray"), QStringLiteral("Cray"));
    const ContactSyncModel::NoteSyncModel note = datedWireNote(QStringLiteral("Send the catalogue"));
    send(*phone, SyncMessageType::deltaContact, DeltaContactPayload{ x->paris, x->ann, QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    send(*phone, SyncMessageType::eventSnapshot, EventSnapshotPayload{ oslo, { cleo }, std::nullopt });
    send(*phone, SyncMessageType::deltaNote, DeltaNotePayload{ x->berlin, x->dora.syncID, note, QStringLiteral("Sam") });
    // Each waits, or is stored should the store's files still have room.
    const bool settled = waitUntil([&] {
        const int waits = first.count("waits until the store can be read");
        const int stored = first.count("Delta contact merged") + first.count("Processed event snapshot: Oslo")
                           + first.count("Delta note merged");
        return waits + stored >= 3;
    }, 30000);
    say(QStringLiteral("the three changes %1: %2 wait, %3 stored")
            .arg(settled ? QStringLiteral("settled") : QStringLiteral("did not settle within 30 s"))
            .arg(first.count("waits until the store can be read"))
            .arg(first.count("Delta contact merged") + first.count("Processed event snapshot: Oslo") + first.count("Delta note merged")));
    spinFor(500);
    say(QStringLiteral("the footer says: %1").arg(footerNotice(script)));
    say(QStringLiteral("the list on disk before the end: %1").arg(listIn(list, names)));
    phone->close();
    say(QStringLiteral("%1: %2").arg(kill ? QStringLiteral("SIGKILL") : QStringLiteral("SIGTERM"), first.end(kill)));
    say(QStringLiteral("log lines of the first run naming a list not written: %1")
            .arg(first.count("Could not write the events to ask")));
    say(QStringLiteral("the list the run left: %1").arg(listIn(list, names)));

    disk.free();
    Program second(app, work + QStringLiteral("/second.log"));
    if (!second.start() || !second.waitFor("Existing bond loaded")) return 1;
    QElapsedTimer since;
    phone = reconnectPhone(script, &since);
    if (!phone) return 1;
    const QSet<QUuid> expected{ x->berlin, x->paris, oslo.id, x->lyon, x->rome };
    const bool all = waitUntil([&] { return askedFor(*phone).contains(expected); }, 20000);
    const double seconds = since.elapsed() / 1000.0;
    say(QStringLiteral("asked at the reconnection: %1 (%2 %3 s after Reconnect was pressed)")
            .arg(namesOf(askedFor(*phone).values(), names), all ? QStringLiteral("all, the last") : QStringLiteral("not all within 20 s; at"))
            .arg(seconds, 0, 'f', 1));

    // The phone answers with each as it has it.
    ContactSyncModel dora = x->dora;
    dora.notes = { note };
    send(*phone, SyncMessageType::eventSnapshot, EventSnapshotPayload{ wireEvent(QStringLiteral("Berlin"), x->berlin), { dora }, std::nullopt });
    send(*phone, SyncMessageType::eventSnapshot, EventSnapshotPayload{ wireEvent(QStringLiteral("Paris"), x->paris), { x->ben, x->ann }, std::nullopt });
    send(*phone, SyncMessageType::eventSnapshot, EventSnapshotPayload{ oslo, { cleo }, std::nullopt });
    send(*phone, SyncMessageType::eventSnapshot, EventSnapshotPayload{ wireEvent(QStringLiteral("Lyon"), x->lyon), {}, std::nullopt });
    send(*phone, SyncMessageType::eventSnapshot, EventSnapshotPayload{ wireEvent(QStringLiteral("Rome"), x->rome), {}, std::nullopt });
    const bool answered = second.waitFor("Processed event snapshot", 5, 30000);
    spinFor(500);
    phone->close();
    say(QStringLiteral("answers stored: %1; SIGTERM: %2").arg(answered ? QStringLiteral("all five") : QStringLiteral("not all within 30 s"), second.end(false)));
    say(QStringLiteral("the list after: %1").arg(listIn(list, names)));

    // The store as the phone has it.
    QString error;
    std::unique_ptr<ModelContainer> container = makeContainer(QDir(data).filePath(QStringLiteral("QuillmereMac.store")), &error);
    if (!container) {
        say(QStringLiteral("cannot open the store: %1").arg(error));
        return 1;
    }
    ModelContext* ctx = container->mainContext();
    QStringList found;
    const Contact* ann = ctx->find<Contact>(x->ann.id);
    found << QStringLiteral("Ann in %1").arg(ann && ann->event() ? ann->event()->name() : QStringLiteral("none"));
    QStringList notes;
    if (Contact* d = ctx->find<Contact>(x->dora.id))
        for (const ContactNote* n : d->notes()) notes << n->textContent().value_or(QString());
    found << QStringLiteral("Dora's notes: %1").arg(notes.isEmpty() ? QStringLiteral("none") : notes.join(QStringLiteral(", ")));
    QStringList osloContacts;
    if (Event* e = ctx->find<Event>(oslo.id))
        for (const Contact* c : e->contacts()) osloContacts << c->firstName();
    found << QStringLiteral("Oslo: %1").arg(ctx->find<Event>(oslo.id) ? osloContacts.join(QStringLiteral(", ")) : QStringLiteral("not stored"));
    const bool equal = ann && ann->event() && ann->event()->id() == x->paris && notes == QStringList{ note.textContent.value_or(QString()) }
                       && osloContacts == QStringList{ QStringLiteral("Cleo") };
    say(QStringLiteral("the store: %1 — %2").arg(found.join(QStringLiteral("; ")), equal ? QStringLiteral("equal to the phone") : QStringLiteral("NOT equal to the phone")));
    return equal && all && answered ? 0 : 2;
}

int runImage(const QString& app, const QString& script, const QString& work, int holdSeconds)
{
    Disk disk;
    if (!disk.ready()) return 1;
    const QString data = disk.data.folder();
    const std::optional<Expo> x = writeStore(QDir(data).filePath(QStringLiteral("QuillmereMac.store")));
    if (!x) return 1;
    Program program(app, work + QStringLiteral("/image.log"));
    if (!program.start() || !program.waitFor("Existing bond loaded")) return 1;
    std::unique_ptr<TestPeer> phone = reconnectPhone(script, nullptr);
    if (!phone) return 1;
    if (!disk.fill()) return 1;
    MediaBlobPayload image;
    image.eventID = x->berlin;
    image.contactSyncID = x->ann.syncID;
    image.fileName = QStringLiteral("card.jpg");
    image.imageData = QByteArray(1 << 20, '\0');
    for (int i = 0; i < image.imageData.size(); ++i) image.imageData[i] = char((i * 7919) >> 3);
    image.mimeType = QStringLiteral("image/jpeg");
    image.captureType = QStringLiteral("businessCard");
    image.capturedAt = wireTime(3, 10);
    send(*phone, SyncMessageType::mediaBlob, image);
    const bool waits = program.waitFor("Media blob 'card.jpg' waits", 1, 30000);
    spinFor(500);
    say(QStringLiteral("the 1 MB image %1; the footer says: %2")
            .arg(waits ? QStringLiteral("waits") : QStringLiteral("does not wait"), footerNotice(script)));
    // Long enough for the tries to come at their longest interval.
    spinFor(holdSeconds * 1000);
    say(QStringLiteral("tries to write it in the %1 s the disk stayed full: %2")
            .arg(holdSeconds)
            .arg(program.count("Media blob 'card.jpg' waits")));
    QElapsedTimer since;
    disk.free();
    since.start();
    const bool saved = program.waitFor("Saved media blob 'card.jpg'", 1, 60000);
    const double seconds = since.elapsed() / 1000.0;
    say(QStringLiteral("stored %1 s after the space returned%2").arg(seconds, 0, 'f', 1).arg(saved ? QString() : QStringLiteral(" (not within 60 s)")));
    spinFor(500);
    say(QStringLiteral("the footer says: %1").arg(footerNotice(script)));
    phone->close();
    say(QStringLiteral("SIGTERM: %1; log lines saving it: %2; dropping it: %3")
            .arg(program.end(false))
            .arg(program.count("Saved media blob 'card.jpg'"))
            .arg(program.count("Failed to save media blob")));

    QString error;
    std::unique_ptr<ModelContainer> container = makeContainer(QDir(data).filePath(QStringLiteral("QuillmereMac.store")), &error);
    if (!container) return 1;
    FetchDescriptor<CaptureMedia> byName;
    byName.where = CaptureMedia::imageFileNameKey == QStringLiteral("card.jpg");
    const int records = int(container->mainContext()->fetch<CaptureMedia>(byName).size());
    const QDir photos(eventPhotosDirectory(x->berlin));
    const QStringList files = photos.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QFile file(photos.filePath(QStringLiteral("card.jpg")));
    const bool same = file.open(QIODevice::ReadOnly) && file.readAll() == image.imageData;
    say(QStringLiteral("records of it: %1; files in its photos folder: %2; the file %3")
            .arg(records)
            .arg(files.isEmpty() ? QStringLiteral("none") : files.join(QStringLiteral(", ")),
                 same ? QStringLiteral("holds the bytes sent") : QStringLiteral("does NOT hold the bytes sent")));
    return saved && records == 1 && files == QStringList{ QStringLiteral("card.jpg") } && same ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmere"));
    QCoreApplication::setApplicationName(QStringLiteral("com.quillmere.mac"));
    QCoreApplication application(argc, argv);
    QString app, script, work, which;
    int holdSeconds = 20;
    for (const QString& arg : application.arguments().mid(1)) {
        if (arg.startsWith(QLatin1String("--app="))) app = arg.mid(6);
        else if (arg.startsWith(QLatin1String("--press="))) script = arg.mid(8);
        else if (arg.startsWith(QLatin1String("--work="))) work = arg.mid(7);
        else if (arg.startsWith(QLatin1String("--case="))) which = arg.mid(7);
        else if (arg.startsWith(QLatin1String("--hold="))) holdSeconds = arg.mid(7).toInt();
    }
    if (app.isEmpty() || script.isEmpty() || work.isEmpty() || !QStringList{ "term", "kill", "image" }.contains(which)) {
        std::fprintf(stderr, "usage: full_disk_phone --app=PATH --press=SCRIPT --work=DIR --case=term|kill|image [--hold=SECONDS]\n");
        return 2;
    }
    LoopbackAvahi avahi;
    QString error;
    if (!avahi.start(&error)) {
        say(QStringLiteral("no loopback Avahi: %1").arg(error));
        return 1;
    }
    const PairingBond bond{ benchPhoneName, QStringLiteral("Bench iPhone"), QString::fromLatin1(phoneKey.toBase64()),
                            QDateTime::currentDateTimeUtc() };
    if (!bond.save()) {
        say(QStringLiteral("cannot store the bond in the keyring"));
        return 1;
    }
    if (which == QLatin1String("image")) return runImage(app, script, work, holdSeconds);
    return runEnd(app, script, work, which == QLatin1String("kill"));
}
