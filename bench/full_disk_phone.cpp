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
//   full_disk_phone --app=PATH --press=SCRIPT --work=DIR --case=CASE [--hold=SECONDS]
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
// held-kill, held-term: another connection holds the store (BEGIN
//   EXCLUSIVE); the phone sends 20 new events' snapshots (E01..E20, one
//   contact each) and a move of Ann from Berlin to Paris; 20 s after the
//   last message the program is ended by SIGKILL or SIGTERM and the lock let
//   go; it starts again and the phone reconnects. Printed: how many of the
//   21 events (the 20 and Paris) the list held before the end, the seconds
//   from the reconnection to the requests of all 21 (at most 30 s), and
//   whether the store equals the phone once it has answered them.
// held-open: the same, the program kept open: the seconds from the release
//   of the lock to all 21 changes stored.
// fulldisk400: on a full disk the phone sends 400 new events' snapshots;
//   SIGKILL; the space freed; started again and reconnected: how many of
//   the 400 were asked again, and whether the store equals the phone once
//   it has answered.
// damaged-empty, -short1, -zeroboth, -cutnewest, -oldcut: three new events
//   wait behind the held lock; SIGKILL; the lock let go; the list is cut to
//   0 bytes, cut by one byte, zeroed in the middle of both its slots, cut
//   inside its newest slot, or replaced by a list in the plain JSON form of
//   earlier versions cut short; started again and reconnected. Printed:
//   whether the phone was asked again (for the three, for the others, or a
//   full sync), what the footer and the log say, and whether the damaged
//   bytes were written over with no copy kept aside.
// intake-merges, intake-deltas, intake-new400, intake-new1200: the phone
//   sends a burst of messages (bench/PhoneIntake.h) to the program, its data
//   folder on the local disk: 400 snapshots of the 400 events the store
//   holds (3 contacts each, each given a title), 1,200 deltas of their
//   contacts (a title, a new note, in turn), or snapshots of 400 or 1,200
//   new events of 3 contacts into an empty store. Printed: the seconds from
//   the first message sent to the last one stored (its log line), the
//   messages per second over the burst and its first and last quarter, and
//   whether the store then holds what the phone sent.
// journaldate: delta_journal.json holds three entries, the second stamped
//   0001-01-01T00:00:00+05:00 (before year 1 in UTC); one more waits in
//   delta_journal.waiting.json. Started and reconnected (Sync Now pressed
//   when they do not go by themselves): whether the good entries were sent,
//   whether the journal was saved again, what the footer says.
// Each case ends with a line "verdict: PASS" or "verdict: FAIL (...)".
#include "PhoneIntake.h"
#include "model/CaptureMedia.h"
#include "model/ContactNote.h"
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaJournal.h"
#include "peer/DeltaNotePayload.h"
#include "peer/EventListResponsePayload.h"
#include "peer/EventSnapshotRequestPayload.h"
#include "peer/PairingBond.h"
#include "platform/MediaFolders.h"
#include "platform/UuidText.h"
#include "support/DnsSdBrowser.h"
#include "support/HeldStore.h"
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
#include <QtEndian>

#include <algorithm>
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
    // A run just killed may still be listed a moment (its port refuses):
    // each service listed is tried, the newest first, for at most 20 s.
    QElapsedTimer trying;
    trying.start();
    QString reason;
    while (trying.elapsed() < 20000) {
        QList<DiscoveredService> found;
        for (const DiscoveredService& d : browser.services())
            if (d.txt.value(QStringLiteral("reconnect")) == QStringLiteral("true")) found.prepend(d);
        for (const DiscoveredService& d : found) {
            auto phone = std::make_unique<TestPeer>(benchPhoneName);
            phone->setBondKey(phoneKey);
            phone->connectToHost(d.address, d.port);
            if (phone->waitForConnected(10000)) return phone;
            reason = phone->closeReason();
        }
        spinFor(500);
    }
    say(QStringLiteral("the phone could not connect: %1").arg(reason));
    return nullptr;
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
    auto waiting = [&] { return first.count("waits until the store can be read") + first.count("waits, untried, for the store"); };
    const bool settled = waitUntil([&] {
        const int waits = waiting();
        const int stored = first.count("Delta contact merged") + first.count("Processed event snapshot: Oslo")
                           + first.count("Delta note merged");
        return waits + stored >= 3;
    }, 30000);
    say(QStringLiteral("the three changes %1: %2 wait, %3 stored")
            .arg(settled ? QStringLiteral("settled") : QStringLiteral("did not settle within 30 s"))
            .arg(waiting())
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

// ---------------------------------------------------------------- more cases
//
// The phone's new events, each with one contact, named E01, E02...
struct NewEvents {
    QList<EventSnapshotPayload> snapshots;
    QHash<QUuid, QString> names;
    QList<QUuid> ids() const
    {
        QList<QUuid> out;
        for (const EventSnapshotPayload& s : snapshots) out << s.event.id;
        return out;
    }
};

NewEvents newEvents(int count)
{
    NewEvents n;
    for (int i = 1; i <= count; ++i) {
        const QString name = QStringLiteral("E%1").arg(i, count >= 100 ? 3 : 2, 10, QLatin1Char('0'));
        const EventSyncModel e = wireEvent(name);
        n.snapshots << EventSnapshotPayload{ e, { metWireContact(QStringLiteral("C") + name, QStringLiteral("Met"), QStringLiteral("Firm")) }, std::nullopt };
        n.names.insert(e.id, name);
    }
    return n;
}

// How many of ids are in the list at path, and the names of those missing
// (the first few); "unreadable" when it does not read.
QString listedOf(const QString& path, const QList<QUuid>& ids, const QHash<QUuid, QString>& names)
{
    QString error;
    const std::optional<QMap<QUuid, bool>> listed = SyncService::readEventsToAskAgain(path, &error);
    if (!listed) return QStringLiteral("unreadable (%1)").arg(error);
    QStringList in, missing;
    for (const QUuid& id : ids) (listed->contains(id) ? in : missing) << names.value(id, uuidText(id).left(8));
    in.sort();
    missing.sort();
    auto some = [](const QStringList& l) {
        return l.mid(0, 8).join(QStringLiteral(", ")) + (l.size() > 8 ? QStringLiteral(", ...") : QString());
    };
    return QStringLiteral("%1 of the %2%3%4").arg(in.size()).arg(ids.size())
        .arg(in.isEmpty() || missing.isEmpty() ? QString() : QStringLiteral(": %1").arg(some(in)),
             missing.isEmpty() ? QString() : QStringLiteral(" (missing: %1)").arg(some(missing)));
}

int countIn(const QSet<QUuid>& set, const QList<QUuid>& ids)
{
    return int(std::count_if(ids.cbegin(), ids.cend(), [&](const QUuid& id) { return set.contains(id); }));
}

// Requests that name no one event (a full sync's list of stamps).
int fullSyncRequests(const TestPeer& phone)
{
    int n = 0;
    for (const SyncEnvelope& e : phone.envelopes())
        if (e.type == SyncMessageType::eventSnapshotRequest && !e.decodePayload<EventSnapshotRequestPayload>()) ++n;
    return n;
}

// Whether the store holds each new event with its one contact, and Ann
// (when ann is set) in Paris; what differs told in found.
bool storeEquals(const QString& storePath, const NewEvents& events, const Expo* x, QString* found)
{
    QString error;
    std::unique_ptr<ModelContainer> container = makeContainer(storePath, &error);
    if (!container) {
        *found = QStringLiteral("cannot open the store: %1").arg(error);
        return false;
    }
    ModelContext* ctx = container->mainContext();
    QStringList absent, differ;
    for (const EventSnapshotPayload& s : events.snapshots) {
        Event* e = ctx->find<Event>(s.event.id);
        if (!e) {
            absent << s.event.name;
            continue;
        }
        QStringList contacts;
        for (const Contact* c : e->contacts()) contacts << c->firstName();
        if (contacts != QStringList{ s.contacts.first().firstName }) differ << s.event.name;
    }
    QStringList parts;
    parts << QStringLiteral("%1 of the %2 new events stored").arg(events.snapshots.size() - absent.size()).arg(events.snapshots.size());
    if (!absent.isEmpty()) parts << QStringLiteral("absent: %1").arg(absent.mid(0, 8).join(QStringLiteral(", ")) + (absent.size() > 8 ? QStringLiteral(", ...") : QString()));
    if (!differ.isEmpty()) parts << QStringLiteral("other contacts in: %1").arg(differ.mid(0, 8).join(QStringLiteral(", ")));
    bool annMoved = true;
    if (x) {
        const Contact* ann = ctx->find<Contact>(x->ann.id);
        annMoved = ann && ann->event() && ann->event()->id() == x->paris;
        parts << QStringLiteral("Ann in %1").arg(ann && ann->event() ? ann->event()->name() : QStringLiteral("none"));
    }
    *found = parts.join(QStringLiteral("; "));
    return absent.isEmpty() && differ.isEmpty() && annMoved;
}

int eventListRequests(const TestPeer& phone)
{
    int n = 0;
    for (const SyncEnvelope& e : phone.envelopes())
        if (e.type == SyncMessageType::eventListRequest) ++n;
    return n;
}

// The phone answers each request for an event it has, as it has it, once;
// a full sync's request, with every event it has; a request for its event
// list, with the list of every event it has.
struct PhoneBook {
    QHash<QUuid, EventSnapshotPayload> events;
    QSet<QUuid> answered;
    int listsAnswered = 0;
    // The event list, once for each request of it; whether any was sent.
    bool answerListRequests(TestPeer& phone)
    {
        bool sent = false;
        for (const int asked = eventListRequests(phone); listsAnswered < asked; ++listsAnswered) {
            EventListResponsePayload list;
            for (const EventSnapshotPayload& e : std::as_const(events))
                list.items << EventListItem{ e.event.id, e.event.name, std::nullopt, std::nullopt, std::nullopt,
                                             qint64(e.contacts.size()) };
            send(phone, SyncMessageType::eventListResponse, list);
            sent = true;
        }
        return sent;
    }
    int answer(TestPeer& phone)
    {
        int sent = 0;
        const QList<QUuid> asked = fullSyncRequests(phone) > 0 ? events.keys() : askedFor(phone).values();
        for (const QUuid& id : asked) {
            if (answered.contains(id) || !events.contains(id)) continue;
            answered.insert(id);
            send(phone, SyncMessageType::eventSnapshot, events.value(id));
            ++sent;
        }
        return sent;
    }
};

PhoneBook phoneBookOf(const Expo& x, const NewEvents& fresh, bool annMoved)
{
    PhoneBook book;
    for (const EventSnapshotPayload& s : fresh.snapshots) book.events.insert(s.event.id, s);
    book.events.insert(x.berlin, EventSnapshotPayload{ wireEvent(QStringLiteral("Berlin"), x.berlin),
                                                       annMoved ? QList<ContactSyncModel>{ x.dora } : QList<ContactSyncModel>{ x.ann, x.dora }, std::nullopt });
    book.events.insert(x.paris, EventSnapshotPayload{ wireEvent(QStringLiteral("Paris"), x.paris),
                                                      annMoved ? QList<ContactSyncModel>{ x.ben, x.ann } : QList<ContactSyncModel>{ x.ben }, std::nullopt });
    book.events.insert(x.lyon, EventSnapshotPayload{ wireEvent(QStringLiteral("Lyon"), x.lyon), {}, std::nullopt });
    book.events.insert(x.rome, EventSnapshotPayload{ wireEvent(QStringLiteral("Rome"), x.rome), {}, std::nullopt });
    return book;
}

// Sends the snapshots (and the move of Ann to Paris when move), then waits
// until each has either waited or been stored (at most 60 s); says how.
void sendAndSettle(TestPeer& phone, Program& program, const Expo& x, const NewEvents& fresh, bool move, const QString& what)
{
    const int before = program.count("Processed event snapshot") + program.count("Delta contact merged");
    for (const EventSnapshotPayload& s : fresh.snapshots) send(phone, SyncMessageType::eventSnapshot, s);
    if (move) send(phone, SyncMessageType::deltaContact, DeltaContactPayload{ x.paris, x.ann, QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    const int total = int(fresh.snapshots.size()) + (move ? 1 : 0);
    auto waits = [&] {
        return program.count("waits until the store can be read") + program.count("waits until the store takes it")
               + program.count("waits, untried, for the store");
    };
    auto stored = [&] { return program.count("Processed event snapshot") + program.count("Delta contact merged") - before; };
    const bool settled = waitUntil([&] { return waits() + stored() >= total; }, 60000);
    say(QStringLiteral("%1: %2 messages sent; %3: %4 log lines of a change that waits, %5 stored")
            .arg(what).arg(total)
            .arg(settled ? QStringLiteral("settled") : QStringLiteral("did NOT settle within 60 s"))
            .arg(waits()).arg(stored()));
}

QString storePathIn(const QString& data) { return QDir(data).filePath(QStringLiteral("QuillmereMac.store")); }
QString listPathIn(const QString& data) { return QDir(data).filePath(QLatin1String(SyncService::eventsToAskAgainFileName)); }

// What the cases of new events start from: the small disks, the store with
// its expo, count new events the phone has, the program started and the
// phone connected; ready() is false when any of that failed (told above).
struct NewEventsRun {
    NewEventsRun(const QString& app, const QString& script, const QString& log, int count)
        : fresh(newEvents(count)), first(app, log)
    {
        if (!disk.ready()) return;
        data = disk.data.folder();
        x = writeStore(storePathIn(data));
        if (!x) return;
        names = x->names;
        names.insert(fresh.names);
        if (!first.start() || !first.waitFor("Existing bond loaded")) return;
        phone = reconnectPhone(script, nullptr);
    }
    bool ready() const { return x && phone; }

    Disk disk;
    QString data;
    std::optional<Expo> x;
    NewEvents fresh;
    QHash<QUuid, QString> names;
    Program first;
    std::unique_ptr<TestPeer> phone;
};

enum class Ending { kill, term, open };

// held-kill, held-term, held-open: another connection holds the store in
// BEGIN EXCLUSIVE; the phone sends 20 new events' snapshots and a move of Ann
// to Paris; 20 s after the last message the program is killed or ended (or
// kept open), the lock let go; started again and reconnected, the phone
// answers what it is asked.
int runHeld(const QString& app, const QString& script, const QString& work, Ending ending)
{
    NewEventsRun run(app, script, work + QStringLiteral("/held-first.log"), 20);
    if (!run.ready()) return 1;
    QList<QUuid> expected = run.fresh.ids();
    expected << run.x->paris;

    HeldStore holder;
    if (!holder.hold(storePathIn(run.data))) {
        say(QStringLiteral("cannot hold the store"));
        return 1;
    }
    say(QStringLiteral("the store is held by another connection (BEGIN EXCLUSIVE)"));
    sendAndSettle(*run.phone, run.first, *run.x, run.fresh, true, QStringLiteral("20 snapshots and a move"));
    spinFor(20000);
    say(QStringLiteral("20 s after the last message: the footer says: %1").arg(footerNotice(script)));
    say(QStringLiteral("listed in %1 before the end: %2").arg(QLatin1String(SyncService::eventsToAskAgainFileName),
                                                             listedOf(listPathIn(run.data), expected, run.names)));
    bool all = false, answered = false;
    if (ending == Ending::open) {
        QElapsedTimer since;
        holder.letGo();
        since.start();
        const bool stored = waitUntil([&] {
            return run.first.count("Processed event snapshot") >= 20 && run.first.count("Delta contact merged") >= 1;
        }, 60000);
        say(QStringLiteral("kept open: all stored %1 (snapshots stored: %2, the move: %3)")
                .arg(stored ? QStringLiteral("%1 s after the release").arg(since.elapsed() / 1000.0, 0, 'f', 2)
                            : QStringLiteral("NOT within 60 s of the release"))
                .arg(run.first.count("Processed event snapshot")).arg(run.first.count("Delta contact merged")));
        spinFor(500);
        say(QStringLiteral("snapshot requests to the phone meanwhile: %1 events").arg(askedFor(*run.phone).size()));
        run.phone->close();
        say(QStringLiteral("SIGTERM: %1").arg(run.first.end(false)));
        all = answered = stored;
    } else {
        run.phone->close();
        say(QStringLiteral("%1: %2").arg(ending == Ending::kill ? QStringLiteral("SIGKILL") : QStringLiteral("SIGTERM"),
                                         run.first.end(ending == Ending::kill)));
        holder.letGo();
        say(QStringLiteral("the lock let go; listed after the end: %1").arg(listedOf(listPathIn(run.data), expected, run.names)));
        Program second(app, work + QStringLiteral("/held-second.log"));
        if (!second.start() || !second.waitFor("Existing bond loaded")) return 1;
        QElapsedTimer since;
        run.phone = reconnectPhone(script, &since);
        if (!run.phone) return 1;
        all = waitUntil([&] { return countIn(askedFor(*run.phone), expected) == expected.size(); }, 30000);
        const double seconds = since.elapsed() / 1000.0;
        const QSet<QUuid> asked = askedFor(*run.phone);
        say(QStringLiteral("asked at the reconnection: %1 of the 21 (%2 s after Reconnect was pressed%3); Berlin %4")
                .arg(countIn(asked, expected)).arg(seconds, 0, 'f', 1)
                .arg(all ? QString() : QStringLiteral(", the wait's end: not all within 30 s"))
                .arg(asked.contains(run.x->berlin) ? QStringLiteral("asked too") : QStringLiteral("not asked")));
        PhoneBook book = phoneBookOf(*run.x, run.fresh, true);
        const int sent = book.answer(*run.phone);
        answered = second.waitFor("Processed event snapshot", sent, 30000);
        spinFor(500);
        run.phone->close();
        say(QStringLiteral("the phone answered %1 requests; stored: %2; SIGTERM: %3")
                .arg(sent).arg(answered ? QStringLiteral("all") : QStringLiteral("NOT all within 30 s"), second.end(false)));
    }
    say(QStringLiteral("listed at the end: %1").arg(listIn(listPathIn(run.data), run.names)));
    QString found;
    const bool equal = storeEquals(storePathIn(run.data), run.fresh, &*run.x, &found);
    say(QStringLiteral("the store: %1 — %2").arg(found, equal ? QStringLiteral("equal to the phone") : QStringLiteral("NOT equal to the phone")));
    say(QStringLiteral("verdict: %1").arg(equal && all && answered ? QStringLiteral("PASS") : QStringLiteral("FAIL")));
    return equal && all && answered ? 0 : 2;
}

// fulldisk400: on a full disk the phone sends 400 new events' snapshots;
// SIGKILL; the space freed; started again and reconnected.
int runFullDisk400(const QString& app, const QString& script, const QString& work)
{
    NewEventsRun run(app, script, work + QStringLiteral("/fulldisk400-first.log"), 400);
    if (!run.ready()) return 1;
    if (!run.disk.fill()) return 1;
    sendAndSettle(*run.phone, run.first, *run.x, run.fresh, false, QStringLiteral("400 snapshots on a full disk"));
    spinFor(2000);
    say(QStringLiteral("the footer says: %1").arg(footerNotice(script)));
    say(QStringLiteral("listed before the end: %1; log lines of a list not written: %2")
            .arg(listedOf(listPathIn(run.data), run.fresh.ids(), run.names)).arg(run.first.count("Could not write the events to ask")));
    run.phone->close();
    say(QStringLiteral("SIGKILL: %1").arg(run.first.end(true)));
    say(QStringLiteral("listed after the end: %1").arg(listedOf(listPathIn(run.data), run.fresh.ids(), run.names)));
    run.disk.free();
    Program second(app, work + QStringLiteral("/fulldisk400-second.log"));
    if (!second.start() || !second.waitFor("Existing bond loaded")) return 1;
    QElapsedTimer since;
    run.phone = reconnectPhone(script, &since);
    if (!run.phone) return 1;
    const QList<QUuid> ids = run.fresh.ids();
    const bool all = waitUntil([&] { return countIn(askedFor(*run.phone), ids) == ids.size(); }, 30000);
    // Those asked late come within a few seconds of one another.
    if (!all) spinFor(2000);
    const int asked = countIn(askedFor(*run.phone), ids);
    say(QStringLiteral("asked again at the reconnection: %1 of the 400 (%2 s after Reconnect was pressed); full-sync requests: %3")
            .arg(asked).arg(since.elapsed() / 1000.0, 0, 'f', 1).arg(fullSyncRequests(*run.phone)));
    PhoneBook book = phoneBookOf(*run.x, run.fresh, false);
    const int sent = book.answer(*run.phone);
    const bool answered = second.waitFor("Processed event snapshot", sent, 60000);
    spinFor(500);
    run.phone->close();
    say(QStringLiteral("the phone answered %1 requests; stored: %2; SIGTERM: %3")
            .arg(sent).arg(answered ? QStringLiteral("all") : QStringLiteral("NOT all within 60 s"), second.end(false)));
    QString found;
    const bool equal = storeEquals(storePathIn(run.data), run.fresh, nullptr, &found);
    say(QStringLiteral("the store: %1 — %2").arg(found, equal ? QStringLiteral("equal to the phone") : QStringLiteral("NOT equal to the phone")));
    say(QStringLiteral("verdict: %1").arg(equal && all ? QStringLiteral("PASS") : QStringLiteral("FAIL")));
    return equal && all ? 0 : 2;
}

// The slots of a list file in its reserved layout: where each record starts
// and its length, the newest first; none when the file is not in it.
struct SlotPlace {
    qint64 recordAt = 0;
    qint64 length = 0;
    quint64 sequence = 0;
};

// The slots of the list's reserved file: "QMSLOT2" (the record's length at
// byte 24, a header of 64 bytes) or, as earlier versions wrote them,
// "QMSLOT1" (the length at byte 16, a header of 56 bytes); newest first.
QList<SlotPlace> slotsOf(const QByteArray& bytes)
{
    QList<SlotPlace> out;
    const qint64 half = bytes.size() / 2;
    if (bytes.size() % 2 != 0 || half < 64) return out;
    for (qint64 at : { qint64(0), half }) {
        const QByteArray magic = bytes.mid(at, 8);
        const bool second = magic == QByteArray("QMSLOT2\n");
        if (!second && magic != QByteArray("QMSLOT1\n")) continue;
        SlotPlace s;
        s.sequence = qFromLittleEndian<quint64>(bytes.constData() + at + 8);
        s.length = qFromLittleEndian<quint32>(bytes.constData() + at + (second ? 24 : 16));
        s.recordAt = at + (second ? 64 : 56);
        out << s;
    }
    std::sort(out.begin(), out.end(), [](const SlotPlace& a, const SlotPlace& b) { return a.sequence > b.sequence; });
    return out;
}

// The list file damaged one way; false, with why, when it could not be.
bool damageList(const QString& path, const QString& how, const QList<QUuid>& events, QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no list to damage: %1").arg(file.errorString());
        return false;
    }
    QByteArray bytes = file.readAll();
    file.close();
    const QList<SlotPlace> slots = slotsOf(bytes);
    if (how == QLatin1String("empty")) {
        bytes.clear();
    } else if (how == QLatin1String("short1")) {
        bytes.chop(1);
    } else if (how == QLatin1String("zeroboth")) {
        if (slots.size() != 2) {
            *why = QStringLiteral("the list has %1 slots, not two (%2 bytes)").arg(slots.size()).arg(bytes.size());
            return false;
        }
        for (const SlotPlace& s : slots) {
            const qint64 from = s.recordAt + s.length / 2 - 4;
            for (qint64 i = std::max(s.recordAt, from); i < std::min(s.recordAt + s.length, from + 8); ++i) bytes[i] = '\0';
        }
    } else if (how == QLatin1String("cutnewest")) {
        if (slots.isEmpty()) {
            *why = QStringLiteral("the list is not in slots (%1 bytes)").arg(bytes.size());
            return false;
        }
        const bool newestFirst = slots.first().recordAt < bytes.size() / 2;
        bytes.truncate(slots.first().recordAt + slots.first().length / 2);
        *why = newestFirst ? QStringLiteral("the newest slot is the first: the other is cut off whole")
                           : QStringLiteral("the newest slot is the second: the first stays whole");
    } else if (how == QLatin1String("oldcut")) {
        QStringList entries;
        for (const QUuid& id : events) entries << QStringLiteral("    \"%1\": false").arg(uuidText(id));
        bytes = QStringLiteral("{\n%1\n}\n").arg(entries.join(QStringLiteral(",\n"))).toUtf8();
        bytes.truncate(bytes.size() * 2 / 3);
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        *why = file.errorString();
        return false;
    }
    file.close();
    return true;
}

QStringList listFilesIn(const QString& data)
{
    return QDir(data).entryList({ QStringLiteral("events_to_ask_again*") }, QDir::Files | QDir::Hidden, QDir::Name);
}

// damaged-<how>: three events wait behind the held lock; SIGKILL; the lock
// let go; the list damaged (how: empty, short1, zeroboth, cutnewest, oldcut);
// started again and reconnected.
int runDamagedList(const QString& app, const QString& script, const QString& work, const QString& how)
{
    NewEventsRun run(app, script, work + QStringLiteral("/damaged-") + how + QStringLiteral("-first.log"), 3);
    if (!run.ready()) return 1;
    const QString list = listPathIn(run.data);
    HeldStore holder;
    if (!holder.hold(storePathIn(run.data))) {
        say(QStringLiteral("cannot hold the store"));
        return 1;
    }
    sendAndSettle(*run.phone, run.first, *run.x, run.fresh, false, QStringLiteral("3 snapshots while the store is held"));
    waitUntil([&] { return listedOf(list, run.fresh.ids(), run.names).startsWith(QLatin1String("3 of")); }, 10000);
    say(QStringLiteral("listed before the end: %1").arg(listedOf(list, run.fresh.ids(), run.names)));
    run.phone->close();
    say(QStringLiteral("SIGKILL: %1").arg(run.first.end(true)));
    holder.letGo();
    QString why;
    if (!damageList(list, how, run.fresh.ids(), &why)) {
        say(QStringLiteral("cannot damage the list: %1").arg(why));
        return 1;
    }
    QFile damagedFile(list);
    damagedFile.open(QIODevice::ReadOnly);
    const QByteArray damaged = damagedFile.readAll();
    damagedFile.close();
    say(QStringLiteral("the list damaged (%1): %2 bytes%3; it reads as: %4")
            .arg(how).arg(damaged.size()).arg(why.isEmpty() ? QString() : QStringLiteral(", ") + why, listIn(list, run.names)));

    Program second(app, work + QStringLiteral("/damaged-") + how + QStringLiteral("-second.log"));
    if (!second.start() || !second.waitFor("Existing bond loaded")) return 1;
    run.phone = reconnectPhone(script, nullptr);
    if (!run.phone) return 1;
    const QList<QUuid> ids = run.fresh.ids();
    PhoneBook book = phoneBookOf(*run.x, run.fresh, false);
    bool three = waitUntil([&] {
        return countIn(askedFor(*run.phone), ids) == 3 || fullSyncRequests(*run.phone) > 0 || eventListRequests(*run.phone) > 0;
    }, 20000);
    // Asked for its event list: it sends it, and is then asked for the events on it.
    if (book.answerListRequests(*run.phone))
        three = waitUntil([&] { return countIn(askedFor(*run.phone), ids) == 3; }, 20000);
    if (three) spinFor(1000);
    const QSet<QUuid> asked = askedFor(*run.phone);
    const QList<QUuid> stored{ run.x->berlin, run.x->paris, run.x->lyon, run.x->rome };
    say(QStringLiteral("asked again: %1 of the 3 waiting events; of the 4 other stored events: %2; full-sync requests: %3; "
                       "event list requests: %4")
            .arg(countIn(asked, ids)).arg(countIn(asked, stored)).arg(fullSyncRequests(*run.phone)).arg(eventListRequests(*run.phone)));
    spinFor(500);
    const QString footer = footerNotice(script);
    say(QStringLiteral("the footer says: %1").arg(footer));
    say(QStringLiteral("log lines naming the list not read: %1; not written: %2")
            .arg(second.count("Could not read the events to ask")).arg(second.count("Could not write the events to ask")));
    const int sent = book.answer(*run.phone);
    const bool answered = second.waitFor("Processed event snapshot", sent, 30000);
    spinFor(500);
    run.phone->close();
    say(QStringLiteral("the phone answered %1 requests (%2); SIGTERM: %3")
            .arg(sent).arg(answered ? QStringLiteral("all it sent stored") : QStringLiteral("NOT all stored within 30 s"), second.end(false)));
    QFile after(list);
    const bool there = after.open(QIODevice::ReadOnly);
    const QByteArray now = there ? after.readAll() : QByteArray();
    const QStringList files = listFilesIn(run.data);
    bool keptAside = false;
    for (const QString& f : files) {
        if (f == QLatin1String(SyncService::eventsToAskAgainFileName)) continue;
        QFile kept(QDir(run.data).filePath(f));
        if (kept.open(QIODevice::ReadOnly) && kept.readAll() == damaged) keptAside = true;
    }
    const bool overwritten = !there || now != damaged;
    const bool silently = overwritten && !keptAside;
    say(QStringLiteral("the damaged file: %1; a copy of its bytes kept aside: %2; files: %3")
            .arg(!there ? QStringLiteral("gone") : now == damaged ? QStringLiteral("as it was") : QStringLiteral("written over"),
                 keptAside ? QStringLiteral("yes") : QStringLiteral("no"), files.join(QStringLiteral(", "))));
    QString found;
    const bool equal = storeEquals(storePathIn(run.data), run.fresh, nullptr, &found);
    say(QStringLiteral("the store: %1 — %2").arg(found, equal ? QStringLiteral("equal to the phone") : QStringLiteral("NOT equal to the phone")));
    const bool askedAgain = countIn(asked, ids) == 3 || fullSyncRequests(*run.phone) > 0 || countIn(asked, stored) > 0;
    const bool told = footer.contains(QLatin1String("could not")) || footer.contains(QLatin1String("cannot"))
                      || second.count("Could not read the events to ask") > 0;
    say(QStringLiteral("verdict: %1 (asked again: %2; told: %3; written over silently: %4)")
            .arg(askedAgain && equal && !silently ? QStringLiteral("PASS") : QStringLiteral("FAIL"),
                 askedAgain ? QStringLiteral("yes") : QStringLiteral("no"), told ? QStringLiteral("yes") : QStringLiteral("no"),
                 silently ? QStringLiteral("yes") : QStringLiteral("no")));
    return askedAgain && equal && !silently ? 0 : 2;
}

// journaldate: the delta journal holds good entries around one whose
// timestamp, in UTC, falls before year 1; one more good entry waits beside
// it. Started and reconnected (then Sync Now pressed, should they not go).
int runJournalDate(const QString& app, const QString& script, const QString& work)
{
    Disk disk;
    if (!disk.ready()) return 1;
    const QString data = disk.data.folder();
    const std::optional<Expo> x = writeStore(storePathIn(data));
    if (!x) return 1;
    auto entry = [&](const QString& title) {
        ContactSyncModel ann = x->ann;
        ann.title = title;
        return *SyncEnvelope::make(SyncMessageType::deltaContact, DeltaContactPayload{ x->berlin, ann, QStringLiteral("Mac"), QStringLiteral("M1") });
    };
    const SyncEnvelope good1 = entry(QStringLiteral("One")), good2 = entry(QStringLiteral("Two")), waiting = entry(QStringLiteral("Four"));
    SyncEnvelope bad = entry(QStringLiteral("Three"));
    bad.timestamp = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    QString error;
    std::optional<QByteArray> journal = SyncEnvelope::encodeList({ good1, bad, good2 }, &error);
    const std::optional<QByteArray> beside = SyncEnvelope::encodeList({ waiting }, &error);
    if (!journal || !beside || !journal->contains("2001-01-01T00:00:00Z")) {
        say(QStringLiteral("cannot write the journal: %1").arg(error));
        return 1;
    }
    journal->replace("2001-01-01T00:00:00Z", "0001-01-01T00:00:00+05:00");
    const QString journalPath = QDir(data).filePath(QLatin1String(DeltaJournal::fileName));
    const QString waitingPath = QDir(data).filePath(QLatin1String(DeltaJournal::waitingFileName));
    for (const auto& [path, bytes] : { std::pair{ journalPath, *journal }, std::pair{ waitingPath, *beside } }) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return 1;
    }
    say(QStringLiteral("the journal: 3 entries (the second stamped 0001-01-01T00:00:00+05:00), one more waiting beside it"));
    const QList<QUuid> good{ good1.messageID, good2.messageID, waiting.messageID };
    auto sentOf = [&](const TestPeer& phone) {
        QStringList out;
        const QList<SyncEnvelope> got = phone.envelopes();
        const QStringList labels{ QStringLiteral("the first"), QStringLiteral("the third"), QStringLiteral("the one beside") };
        for (int i = 0; i < good.size(); ++i)
            if (std::any_of(got.cbegin(), got.cend(), [&](const SyncEnvelope& e) { return e.messageID == good[i]; })) out << labels[i];
        return out;
    };
    Program program(app, work + QStringLiteral("/journaldate.log"));
    if (!program.start() || !program.waitFor("Existing bond loaded")) return 1;
    std::unique_ptr<TestPeer> phone = reconnectPhone(script, nullptr);
    if (!phone) return 1;
    waitUntil([&] { return sentOf(*phone).size() == 3; }, 10000);
    say(QStringLiteral("good entries sent within 10 s of the connection: %1")
            .arg(sentOf(*phone).isEmpty() ? QStringLiteral("none") : sentOf(*phone).join(QStringLiteral(", "))));
    if (sentOf(*phone).size() < 3) {
        if (!press(script, QStringLiteral("Sync Now"))) say(QStringLiteral("could not press Sync Now"));
        waitUntil([&] { return sentOf(*phone).size() == 3; }, 10000);
        say(QStringLiteral("good entries sent within 10 s of Sync Now: %1")
                .arg(sentOf(*phone).isEmpty() ? QStringLiteral("none") : sentOf(*phone).join(QStringLiteral(", "))));
    }
    const bool allSent = sentOf(*phone).size() == 3;
    spinFor(500);
    const QString footer = footerNotice(script);
    say(QStringLiteral("the footer says: %1").arg(footer));
    QFile j(journalPath);
    const bool journalThere = j.open(QIODevice::ReadOnly);
    const QByteArray journalNow = journalThere ? j.readAll() : QByteArray();
    const bool saved = !journalThere || journalNow != *journal;
    const QStringList kept = QDir(data).entryList({ QStringLiteral("delta_journal*") }, QDir::Files, QDir::Name);
    say(QStringLiteral("the journal file %1; files: %2")
            .arg(!journalThere ? QStringLiteral("gone") : saved ? QStringLiteral("saved again") : QStringLiteral("NOT saved again (as written)"),
                 kept.join(QStringLiteral(", "))));
    say(QStringLiteral("log lines: journal not saved %1, envelope not drained %2, entry dropped %3, kept aside %4")
            .arg(program.count("Failed to save delta journal")).arg(program.count("Failed to drain envelope"))
            .arg(program.count("Dropped unreadable delta journal entry")).arg(program.count("could not be read whole")));
    phone->close();
    say(QStringLiteral("SIGTERM: %1").arg(program.end(false)));
    const bool waitingGone = !QFile::exists(waitingPath);
    const bool pass = allSent && saved && waitingGone;
    say(QStringLiteral("verdict: %1 (good entries sent: %2; journal saved again: %3; the file beside it gone: %4)")
            .arg(pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"), allSent ? QStringLiteral("yes") : QStringLiteral("no"),
                 saved ? QStringLiteral("yes") : QStringLiteral("no"), waitingGone ? QStringLiteral("yes") : QStringLiteral("no")));
    return pass ? 0 : 2;
}

// intake-merges, intake-deltas, intake-new400, intake-new1200: the phone
// sends a burst of messages (bench/PhoneIntake.h) to the program, its window
// open, its data folder on the local disk (no small file system here).
int runIntake(const QString& app, const QString& script, const QString& work, const QString& which)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    const bench::IntakeKind kind = which == QLatin1String("merges")   ? bench::IntakeKind::merges
                                   : which == QLatin1String("deltas") ? bench::IntakeKind::deltas
                                                                      : bench::IntakeKind::fresh;
    const int eventCount = which == QLatin1String("new1200") ? 1200 : 400;
    const QList<EventSnapshotPayload> events = bench::intakeEvents(eventCount);
    {
        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(storePathIn(data), &error);
        if (!container) {
            say(QStringLiteral("cannot make the store: %1").arg(error));
            return 1;
        }
        // Merges and deltas reach events the store holds.
        if (kind != bench::IntakeKind::fresh && !bench::storeIntakeEvents(events, container->mainContext(), &error)) {
            say(QStringLiteral("cannot store the events: %1").arg(error));
            return 1;
        }
    }
    const QList<QByteArray> messages = bench::intakeMessages(kind, events, phoneKey);
    qint64 bytes = 0;
    for (const QByteArray& m : messages) bytes += m.size();
    say(QStringLiteral("the store holds %1 events; the phone sends %2 messages (%3 bytes each on average)")
            .arg(kind == bench::IntakeKind::fresh ? 0 : eventCount).arg(messages.size()).arg(bytes / messages.size()));

    Program program(app, work + QStringLiteral("/intake-") + which + QStringLiteral(".log"));
    if (!program.start() || !program.waitFor("Existing bond loaded")) return 1;
    std::unique_ptr<TestPeer> phone = reconnectPhone(script, nullptr);
    if (!phone) return 1;
    // What the connection itself asks settles first.
    spinFor(2000);
    // The stored messages' log lines, counted in the log's whole lines
    // not yet looked at.
    qsizetype lookedAt = 0;
    int stored = 0;
    auto look = [&] {
        const QByteArray& log = program.log();
        const qsizetype end = log.lastIndexOf('\n') + 1;
        if (end <= lookedAt) return;
        const QByteArrayView fresh(log.constData() + lookedAt, end - lookedAt);
        for (const char* line : { "Processed event snapshot", "Delta contact merged", "Delta note merged" })
            stored += int(fresh.count(line));
        lookedAt = end;
    };
    look();
    const int already = stored;
    const int total = int(messages.size());
    const int quarter = total / 4;
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray& m : messages) phone->send(m);
    qint64 firstQuarter = -1, lastQuarterFrom = -1;
    const bool all = waitUntil([&] {
        look();
        const int n = stored - already;
        if (firstQuarter < 0 && n >= quarter) firstQuarter = clock.elapsed();
        if (lastQuarterFrom < 0 && n >= total - quarter) lastQuarterFrom = clock.elapsed();
        return n >= total;
    }, 1500000);
    const qint64 ms = clock.elapsed();
    look();
    say(QStringLiteral("stored: %1 of the %2 messages in %3 s%4")
            .arg(stored - already).arg(total).arg(ms / 1000.0, 0, 'f', 2)
            .arg(all ? QString() : QStringLiteral(" (NOT all within 25 min)")));
    if (all)
        say(QStringLiteral("messages per second: %1 over the burst; %2 in its first quarter, %3 in its last")
                .arg(total * 1000.0 / std::max<qint64>(ms, 1), 0, 'f', 1)
                .arg(quarter * 1000.0 / std::max<qint64>(firstQuarter, 1), 0, 'f', 1)
                .arg(quarter * 1000.0 / std::max<qint64>(ms - lastQuarterFrom, 1), 0, 'f', 1));
    say(QStringLiteral("log lines of a change that waits: %1; of the list of events to ask again not written: %2")
            .arg(program.count("waits until the store") + program.count("waits, untried"))
            .arg(program.count("Could not write the events to ask")));
    phone->close();
    say(QStringLiteral("SIGTERM: %1").arg(program.end(false)));

    QString error;
    std::unique_ptr<ModelContainer> container = makeContainer(storePathIn(data), &error);
    if (!container) {
        say(QStringLiteral("cannot open the store: %1").arg(error));
        return 1;
    }
    ModelContext* ctx = container->mainContext();
    const int wantNotes = eventCount * 3 + (kind == bench::IntakeKind::deltas ? eventCount * 3 / 2 : 0);
    const int eventsHeld = ctx->fetchCount<Event>(), contacts = ctx->fetchCount<Contact>(),
              notes = ctx->fetchCount<ContactNote>();
    FetchDescriptor<Contact> retitled;
    retitled.where = Contact::titleKey == bench::intakeTitle();
    const int titles = ctx->fetchCount<Contact>(retitled);
    const int wantTitles = kind == bench::IntakeKind::merges ? eventCount * 3 : kind == bench::IntakeKind::deltas ? (eventCount * 3 + 1) / 2 : 0;
    const bool equal = eventsHeld == eventCount && contacts == eventCount * 3 && notes == wantNotes && titles == wantTitles;
    say(QStringLiteral("the store: %1 events, %2 contacts (%3 retitled), %4 notes — %5")
            .arg(eventsHeld).arg(contacts).arg(titles).arg(notes)
            .arg(equal ? QStringLiteral("equal to the phone") : QStringLiteral("NOT equal to the phone")));
    say(QStringLiteral("verdict: %1").arg(all && equal ? QStringLiteral("PASS") : QStringLiteral("FAIL")));
    return all && equal ? 0 : 2;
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
    const QStringList cases{ "term", "kill", "image", "held-kill", "held-term", "held-open", "fulldisk400",
                             "damaged-empty", "damaged-short1", "damaged-zeroboth", "damaged-cutnewest", "damaged-oldcut",
                             "journaldate", "intake-merges", "intake-deltas", "intake-new400", "intake-new1200" };
    if (app.isEmpty() || script.isEmpty() || work.isEmpty() || !cases.contains(which)) {
        std::fprintf(stderr, "usage: full_disk_phone --app=PATH --press=SCRIPT --work=DIR --case=%s [--hold=SECONDS]\n",
                     qPrintable(cases.join(QLatin1Char('|'))));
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
    // The cases below end with a verdict line; 1 is a run that could not be made.
    auto judged = [](int status) {
        if (status == 1) say(QStringLiteral("verdict: NOT MEASURED (the run could not be made; see above)"));
        return status;
    };
    if (which == QLatin1String("held-kill")) return judged(runHeld(app, script, work, Ending::kill));
    if (which == QLatin1String("held-term")) return judged(runHeld(app, script, work, Ending::term));
    if (which == QLatin1String("held-open")) return judged(runHeld(app, script, work, Ending::open));
    if (which == QLatin1String("fulldisk400")) return judged(runFullDisk400(app, script, work));
    if (which.startsWith(QLatin1String("damaged-"))) return judged(runDamagedList(app, script, work, which.mid(8)));
    if (which == QLatin1String("journaldate")) return judged(runJournalDate(app, script, work));
    if (which.startsWith(QLatin1String("intake-"))) return judged(runIntake(app, script, work, which.mid(7)));
    return runEnd(app, script, work, which == QLatin1String("kill"));
}
