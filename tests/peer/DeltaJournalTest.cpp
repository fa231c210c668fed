// The journal file: reload after a restart, the 500 cap with its log line,
// whole-file atomic writes, and what survives a damaged file; and a journal
// whose files are read on a worker: what is enqueued meanwhile goes after
// what they hold and is on disk at once, whenever the run ends, and a file
// that reads wrong is kept aside and told once the read is done.
#include "peer/DeltaJournal.h"
#include "LogRecorder.h"
#include "SyncFixtures.h"
#include "support/LoopWait.h"
#include "support/NoFreeFileHandles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::LogRecorder;
using qm::test::spinFor;
using qm::test::waitUntil;

namespace {

// The n-th contact pushed to the phone, with its notes and dates; the
// payload's "/" are escaped in the file.
SyncEnvelope envelope(int n)
{
    ContactSyncModel contact = test::sampleContact();
    contact.firstName = QStringLiteral("Ada %1").arg(n);
    contact.company = QStringLiteral("a/b");
    const DeltaContactPayload payload{test::uuid("66666666-6666-4666-8666-666666666666"), contact,
                                      QStringLiteral("Lena"), QStringLiteral("desk-1")};
    SyncEnvelope e = *SyncEnvelope::make(SyncMessageType::deltaContact, payload);
    e.timestamp = QDateTime::fromMSecsSinceEpoch(1740821400000 + n * 1000 + 250, Qt::UTC);
    return e;
}

QByteArray fileOf(const QList<SyncEnvelope>& list)
{
    return *SyncEnvelope::encodeList(list);
}

// The payloads of what the journal holds, in order.
QList<QByteArray> payloads(const DeltaJournal& journal)
{
    QList<QByteArray> got;
    for (const SyncEnvelope& e : journal.pendingEnvelopes())
        got << e.payload;
    return got;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The payloads of the n-th envelopes, in order.
QList<QByteArray> payloadsOf(std::initializer_list<int> ns)
{
    QList<QByteArray> got;
    for (const int n : ns)
        got << envelope(n).payload;
    return got;
}

class DeltaJournalTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("delta_journal.json")); }
};

class DeltaJournalOnWorkerTest : public DeltaJournalTest {
protected:
    QString at(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // A journal read on a worker, taken up.
    std::unique_ptr<DeltaJournal> started()
    {
        auto journal = std::make_unique<DeltaJournal>(dir.path(), DeltaJournal::Reading::onWorker);
        EXPECT_TRUE(waitUntil([&] { return !journal->isLoading(); }));
        return journal;
    }
};

} // namespace

TEST_F(DeltaJournalTest, QueuedEnvelopesSurviveARestartInOrderAndUnsigned)
{
    {
        DeltaJournal journal(dir.path());
        EXPECT_TRUE(journal.pendingEnvelopes().isEmpty());
        for (int n = 0; n < 3; ++n)
            journal.enqueue(envelope(n));
        EXPECT_EQ(journal.filePath(), path());
    }
    LogRecorder log;
    DeltaJournal reopened(dir.path());
    ASSERT_EQ(reopened.pendingEnvelopes().size(), 3);
    for (int n = 0; n < 3; ++n) {
        const SyncEnvelope& got = reopened.pendingEnvelopes()[n];
        const SyncEnvelope want = envelope(n);
        EXPECT_EQ(got.payload, want.payload);
        EXPECT_EQ(got.type, want.type);
        EXPECT_TRUE(got.hmac.isEmpty());
        EXPECT_EQ(got.timestamp, SyncJson::truncatedToSecond(want.timestamp));
    }
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("Loaded 3 queued deltas from disk")});
    EXPECT_EQ(log.lines().front().category, QStringLiteral("com.quillmere.mac.sync"));

    // the file is the envelopes' JSON array, nothing else
    const std::optional<JSONValue> file = SyncJson::parse(readFile(path()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->type(), JSONValue::Type::Array);
    EXPECT_EQ(readFile(path()), fileOf(reopened.pendingEnvelopes()));
}

TEST_F(DeltaJournalTest, EnqueueBeyondFiveHundredDropsTheOldestAndLogsHowMany)
{
    struct Case {
        int inFile;
        long dropped;
    };
    for (const Case c : {Case{500, 1}, Case{600, 101}}) {
        SCOPED_TRACE(c.inFile);
        QList<SyncEnvelope> list;
        for (int n = 0; n < c.inFile; ++n)
            list.append(envelope(n));
        writeFile(path(), fileOf(list));

        DeltaJournal journal(dir.path());
        EXPECT_EQ(journal.pendingEnvelopes().size(), c.inFile) << "a long file loads whole";
        LogRecorder log;
        journal.enqueue(envelope(c.inFile));
        ASSERT_EQ(journal.pendingEnvelopes().size(), 500);
        EXPECT_EQ(journal.pendingEnvelopes().front().payload, envelope(int(c.dropped)).payload);
        EXPECT_EQ(journal.pendingEnvelopes().back().payload, envelope(c.inFile).payload);
        EXPECT_EQ(log.texts(),
                  QStringList{QStringLiteral("Delta journal overflow — dropped %1 oldest entries").arg(c.dropped)});
        EXPECT_EQ(log.lines().front().type, QtCriticalMsg);
        EXPECT_EQ(DeltaJournal(dir.path()).pendingEnvelopes().size(), 500) << "the trimmed queue was saved";
    }
}

TEST_F(DeltaJournalTest, RemoveFirstTakesAtMostWhatIsQueuedAndAlwaysRewrites)
{
    DeltaJournal journal(dir.path());
    for (int n = 0; n < 3; ++n)
        journal.enqueue(envelope(n));

    QFile::remove(path());
    journal.removeFirst(0);
    EXPECT_EQ(journal.pendingEnvelopes().size(), 3);
    EXPECT_TRUE(QFile::exists(path())) << "removing nothing still writes the file";

    journal.removeFirst(2);
    ASSERT_EQ(journal.pendingEnvelopes().size(), 1);
    EXPECT_EQ(journal.pendingEnvelopes().front().payload, envelope(2).payload);
    journal.removeFirst(10);
    EXPECT_TRUE(journal.pendingEnvelopes().isEmpty());
    EXPECT_EQ(readFile(path()), QByteArray("[]"));
    // written through a temporary file that replaces the journal: nothing else is left behind
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("delta_journal.json")});
}

TEST_F(DeltaJournalTest, FilesThatCannotBeReadWholeAreKeptAsideUnderADatedName)
{
    QByteArray oneBad = fileOf({envelope(0), envelope(1), envelope(2)});
    oneBad.replace(oneBad.indexOf("delta.contact", oneBad.indexOf("delta.contact") + 1), 13, "delta.unknown");
    QByteArray badTimestamp = fileOf({envelope(0), envelope(1)});
    badTimestamp.replace(badTimestamp.indexOf(":00Z\""), 4, ":00.5Z");
    // The second entry's payload holds a date the phone cannot read (well
    // formed, but out of years 1...9999 in UTC), in place of one of its own.
    auto payloadDated = [](const char* own, const char* date) {
        QList<SyncEnvelope> list{envelope(0), envelope(1), envelope(2)};
        const qsizetype at = list[1].payload.indexOf(own);
        EXPECT_GT(at, 0) << own;
        list[1].payload.replace(at, qsizetype(qstrlen(own)), date);
        return fileOf(list);
    };
    const QString keptAs = QStringLiteral("The delta journal as it was, which could not be read whole, is kept as ");

    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        qsizetype kept;
        QStringList logged; // prefixes
        // Kept aside at once (nothing of it is a journal), or before the
        // first save writes over it.
        bool asideAtOnce;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, 0, {}, false},
        {"not JSON", QByteArray("[{\"type\":"), 0, {QStringLiteral("Failed to load delta journal: "), keptAs}, true},
        {"an object", QByteArray("{}"), 0, {QStringLiteral("Failed to load delta journal: "), keptAs}, true},
        {"one unknown type", oneBad, 2,
         {QStringLiteral("Dropped unreadable delta journal entry 1: "),
          QStringLiteral("Loaded 2 queued deltas from disk")}, false},
        {"one fractional timestamp", badTimestamp, 1,
         {QStringLiteral("Dropped unreadable delta journal entry "), QStringLiteral("Loaded 1 queued deltas from disk")},
         false},
        {"a note's date past year 9999 in its payload",
         payloadDated("\"cleanedAt\":\"2025-03-01T10:00:00Z\"", "\"cleanedAt\":\"9999-12-31T23:00:00-05:00\""), 2,
         {QStringLiteral("Dropped unreadable delta journal entry 1: payload: "),
          QStringLiteral("Loaded 2 queued deltas from disk")}, false},
        {"a meeting's date before year 1 in its payload",
         payloadDated("\"metAt\":\"2025-03-01T11:00:00Z\"", "\"metAt\":\"0001-01-01T00:00:00+05:00\""), 2,
         {QStringLiteral("Dropped unreadable delta journal entry 1: payload: "),
          QStringLiteral("Loaded 2 queued deltas from disk")}, false},
        {"an entry that is no object", QByteArray("[7]"), 0,
         {QStringLiteral("Dropped unreadable delta journal entry 0: "),
          QStringLiteral("Loaded 0 queued deltas from disk")}, false},
    };
    const QRegularExpression datedName(QStringLiteral(R"(^delta_journal\.damaged-\d{4}-\d\d-\d\d-\d{6}\.json$)"));
    for (const bool throughLink : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (throughLink ? " through a link" : ""));
            // The journal's folder, and the one a link at its path leads into.
            QTemporaryDir folder;
            QTemporaryDir elsewhere;
            const QString path = QDir(folder.path()).filePath(QStringLiteral("delta_journal.json"));
            const QString real = throughLink ? QDir(elsewhere.path()).filePath(QStringLiteral("journal.json")) : path;
            if (throughLink) {
                ASSERT_TRUE(QFile::link(real, path));
            }
            if (c.file)
                writeFile(real, *c.file);
            const QDir realFolder = QFileInfo(real).dir();
            auto keptFiles = [&] {
                QStringList names = realFolder.entryList(QDir::Files | QDir::System);
                names.removeAll(QFileInfo(real).fileName());
                return names;
            };

            LogRecorder log;
            std::optional<DeltaJournal> journal(std::in_place, folder.path());
            EXPECT_EQ(journal->pendingEnvelopes().size(), c.kept);
            QStringList texts = log.texts();
            ASSERT_EQ(texts.size(), c.logged.size()) << texts.join(QLatin1Char('|')).toStdString();
            for (qsizetype i = 0; i < texts.size(); ++i)
                EXPECT_TRUE(texts[i].startsWith(c.logged[i])) << texts[i].toStdString();
            if (c.file && !c.asideAtOnce) {
                EXPECT_EQ(readFile(real), *c.file) << "loading leaves the file as it was";
                EXPECT_TRUE(keptFiles().isEmpty());
            }

            log.clear();
            journal->enqueue(envelope(9));
            if (c.file && !c.asideAtOnce) {
                EXPECT_TRUE(log.texts().value(0).startsWith(keptAs)) << log.texts().join(QLatin1Char('|')).toStdString();
            }
            const QStringList kept = keptFiles();
            if (c.file) {
                // Its bytes as they were, beside the file, under a dated name;
                // the user is told where.
                ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char('|')).toStdString();
                EXPECT_TRUE(datedName.match(kept.front()).hasMatch()) << kept.front().toStdString();
                EXPECT_EQ(readFile(realFolder.filePath(kept.front())), *c.file);
                EXPECT_EQ(journal->trouble().keptAside, realFolder.filePath(kept.front()));
            } else {
                EXPECT_TRUE(kept.isEmpty());
                EXPECT_EQ(journal->trouble(), DeltaJournal::Trouble{});
            }
            EXPECT_EQ(QFileInfo(path).isSymLink(), throughLink) << "a link at the path stays a link";
            journal.reset();

            // The next change wrote it readable: a later start reads it whole
            // and keeps nothing more aside.
            DeltaJournal reopened(folder.path());
            EXPECT_EQ(reopened.pendingEnvelopes().size(), c.kept + 1);
            EXPECT_EQ(reopened.trouble(), DeltaJournal::Trouble{});
            EXPECT_EQ(keptFiles(), kept);
        }
    }
}

// What waited beside the journal (a run that ended while the journal could
// not be read) and cannot be read whole is kept aside the same way, under a
// dated name of its own: its readable entries go after what the journal
// holds, and nothing of it is lost when the next save takes its place.
TEST_F(DeltaJournalTest, AWaitingFileThatCannotBeReadWholeIsKeptAsideUnderADatedName)
{
    QByteArray oneBad = fileOf({envelope(1), envelope(2)});
    oneBad.replace(oneBad.indexOf("delta.contact"), 13, "delta.unknown");
    const struct {
        const char* name;
        QByteArray waiting;
        QList<int> kept; // the envelopes the journal holds once it is read
    } cases[] = {
        {"not JSON", QByteArray("[{\"type\":"), {0}},
        {"one unknown type", oneBad, {0, 2}},
    };
    const QRegularExpression datedName(QStringLiteral(R"(^delta_journal\.waiting\.damaged-\d{4}-\d\d-\d\d-\d{6}\.json$)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QDir at(folder.path());
        writeFile(at.filePath(QStringLiteral("delta_journal.json")), fileOf({envelope(0)}));
        const QString beside = at.filePath(QStringLiteral("delta_journal.waiting.json"));
        writeFile(beside, c.waiting);
        QList<QByteArray> want;
        for (int n : c.kept)
            want << envelope(n).payload;

        std::optional<DeltaJournal> journal(std::in_place, folder.path());
        EXPECT_TRUE(journal->isRead());
        EXPECT_EQ(payloads(*journal), want);
        journal->enqueue(envelope(9));
        want << envelope(9).payload;
        EXPECT_FALSE(QFileInfo::exists(beside));
        const QStringList kept = at.entryList({QStringLiteral("delta_journal.waiting.*")}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(datedName.match(kept.front()).hasMatch()) << kept.front().toStdString();
        EXPECT_EQ(readFile(at.filePath(kept.front())), c.waiting);
        EXPECT_EQ(journal->trouble().keptAside, at.filePath(kept.front()));
        journal.reset();

        const DeltaJournal reopened(folder.path());
        EXPECT_EQ(payloads(reopened), want);
    }
}

// A file larger than a full journal can be (as a damaged file system or
// another program leaves one, mostly holes) is no journal, whatever it
// begins with: it is not read, but kept aside at once under a dated name and
// told, and what the other file holds is kept.
TEST_F(DeltaJournalTest, AFileLargerThanAFullJournalIsKeptAsideUnreadAndTold)
{
    constexpr qint64 oneTiB = qint64(1) << 40;
    static_assert(DeltaJournal::largestFile < oneTiB);
    const QRegularExpression datedName(
        QStringLiteral(R"(^delta_journal(\.waiting)?\.damaged-\d{4}-\d\d-\d\d-\d{6}\.json$)"));
    for (const bool waiting : {false, true}) {
        for (const qint64 size : {oneTiB, DeltaJournal::largestFile + 1}) {
            SCOPED_TRACE(std::string(waiting ? "the waiting file" : "the journal") + " of " + std::to_string(size));
            QTemporaryDir folder;
            const QDir at(folder.path());
            const QString large =
                at.filePath(QString::fromLatin1(waiting ? DeltaJournal::waitingFileName : DeltaJournal::fileName));
            const QString other =
                at.filePath(QString::fromLatin1(waiting ? DeltaJournal::fileName : DeltaJournal::waitingFileName));
            writeFile(other, fileOf({envelope(5)}));
            writeFile(large, fileOf({envelope(7)}));
            ASSERT_TRUE(QFile::resize(large, size));

            LogRecorder log;
            std::optional<DeltaJournal> journal(std::in_place, folder.path());
            EXPECT_TRUE(journal->isRead());
            EXPECT_EQ(payloads(*journal), QList<QByteArray>{envelope(5).payload});
            const QString why = QStringLiteral("the file is %1 bytes long, longer than a journal can be (%2 bytes)")
                                    .arg(size)
                                    .arg(DeltaJournal::largestFile);
            EXPECT_TRUE(log.contains((waiting ? QStringLiteral("Failed to load the deltas that wait beside the delta "
                                                               "journal: ")
                                              : QStringLiteral("Failed to load delta journal: "))
                                     + why))
                << log.texts().join(QLatin1Char('|')).toStdString();
            const QStringList kept = at.entryList({QStringLiteral("delta_journal*.damaged-*")}, QDir::Files);
            ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(datedName.match(kept.front()).hasMatch()) << kept.front().toStdString();
            EXPECT_EQ(kept.front().contains(QLatin1String("waiting")), waiting);
            EXPECT_EQ(QFileInfo(at.filePath(kept.front())).size(), size) << "kept whole, by its name";
            EXPECT_EQ(journal->trouble().keptAside, at.filePath(kept.front()));
            EXPECT_FALSE(QFileInfo::exists(at.filePath(QString::fromLatin1(DeltaJournal::waitingFileName))));
            journal.reset();

            const DeltaJournal reopened(folder.path());
            EXPECT_EQ(payloads(reopened), QList<QByteArray>{envelope(5).payload});
            EXPECT_EQ(reopened.trouble(), DeltaJournal::Trouble{});
        }
    }
}

TEST_F(DeltaJournalTest, AQueueLargerThanAJournalCanBeLeavesOutItsLargestMessagesSoThatTheFileReadsAgain)
{
    // A message whose payload alone fills the journal's bound, between two
    // small ones: the file written is one the journal reads again.
    SyncEnvelope large = envelope(2);
    ContactSyncModel contact = test::sampleContact();
    contact.firstName = QString(int(DeltaJournal::largestFile), QLatin1Char('n'));
    large.payload = *syncEncode(DeltaContactPayload{test::uuid("66666666-6666-4666-8666-666666666666"), contact,
                                                     QStringLiteral("Lena"), QStringLiteral("desk-1")});
    const QList<QByteArray> small{envelope(1).payload, envelope(3).payload};
    {
        LogRecorder log;
        DeltaJournal journal(dir.path());
        journal.enqueue(envelope(1));
        journal.enqueue(large);
        journal.enqueue(envelope(3));
        EXPECT_EQ(payloads(journal), small);
        EXPECT_TRUE(journal.trouble().leftOut.contains(QString::number(DeltaJournal::largestFile)))
            << journal.trouble().leftOut.toStdString();
        EXPECT_TRUE(log.mentions(QStringLiteral("Left out queued delta 1 of")));
        EXPECT_LE(QFileInfo(path()).size(), DeltaJournal::largestFile);
    }
    const DeltaJournal reopened(dir.path());
    EXPECT_EQ(payloads(reopened), small);
    EXPECT_TRUE(reopened.trouble().keptAside.isEmpty());
}

TEST_F(DeltaJournalTest, AQueueIsFittedToTheBoundByTheBytesOfItsFileLeavingOutTheFirstOfTheLargest)
{
    // At a start, the journal holds the first two large messages (names of
    // the sizes given), and what waits beside it the others and a small one
    // whose hmac pads the whole to the bound, or past it by a byte; some
    // are far past it.
    constexpr qint64 mib = 1024 * 1024;
    const struct {
        const char* name;
        QList<qint64> nameBytes;
        qint64 pastTheBound;
        QList<int> kept; // of the large ones, by index; the small one stays
    } cases[] = { { "exactly at the bound", { 20 * mib, 26 * mib }, 0, { 0, 1 } },
                  { "a byte past it with two as large: the first of them leaves", { 23 * mib, 23 * mib }, 1, { 1 } },
                  { "far past it: the largest leave one at a time", { 16 * mib, 17 * mib, 18 * mib, 15 * mib }, 0, { 0, 3 } } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<SyncEnvelope> large;
        for (qsizetype i = 0; i < c.nameBytes.size(); ++i) {
            SyncEnvelope e = envelope(int(i));
            ContactSyncModel contact = test::sampleContact();
            contact.firstName = QString(qsizetype(c.nameBytes[i]), QLatin1Char(char('a' + i)));
            e.payload = *syncEncode(DeltaContactPayload{test::uuid("66666666-6666-4666-8666-666666666666"), contact,
                                                         QStringLiteral("Lena"), QStringLiteral("desk-1")});
            large << e;
        }
        SyncEnvelope small = envelope(9);
        QList<SyncEnvelope> waiting = large.sliced(2);
        waiting << small;
        // The two files as one: "[a,b]" and "[c]" make "[a,b,c]".
        const QByteArray journalFile = fileOf(large.first(2));
        QByteArray waitingFile = fileOf(waiting);
        const qint64 unpadded = journalFile.size() + waitingFile.size() - 1;
        if (unpadded <= DeltaJournal::largestFile) {
            small.hmac = QString(qsizetype(DeltaJournal::largestFile - unpadded + c.pastTheBound), QLatin1Char('h'));
            waiting.last() = small;
            waitingFile = fileOf(waiting);
            ASSERT_EQ(journalFile.size() + waitingFile.size() - 1, DeltaJournal::largestFile + c.pastTheBound);
        }
        QTemporaryDir folder;
        const QDir at(folder.path());
        writeFile(at.filePath(QString::fromLatin1(DeltaJournal::fileName)), journalFile);
        writeFile(at.filePath(QString::fromLatin1(DeltaJournal::waitingFileName)), waitingFile);

        QList<QByteArray> expected;
        for (const int i : c.kept) expected << large[i].payload;
        expected << small.payload;
        const DeltaJournal journal(folder.path());
        EXPECT_EQ(payloads(journal), expected);
        EXPECT_EQ(journal.trouble().leftOut.isEmpty(), expected.size() == large.size() + 1);
        // A file this large is written on the journal's writer.
        ASSERT_TRUE(waitUntil([&] { return !journal.isWriting(); }, 30000));
        EXPECT_EQ(readFile(at.filePath(QString::fromLatin1(DeltaJournal::fileName))), fileOf(journal.pendingEnvelopes()));
        EXPECT_FALSE(at.exists(QString::fromLatin1(DeltaJournal::waitingFileName)));
    }
}

TEST_F(DeltaJournalTest, AFileThatCannotBeReadIsNeverWrittenOverAndGoesFirstOnceItReads)
{
    // Each way makes the journal's file (three envelopes of an earlier run)
    // unreadable, and returns what makes it read again.
    using Unreadable = std::function<std::function<void()>(const QString& path)>;
    struct Case {
        const char* name;
        Unreadable unreadable;
        QString error; // what the log says, as it starts
        // Read again by the timer, or by the next save.
        bool byTimer;
        // What is made meanwhile is saved beside the file (where no file can
        // be opened, it is kept in memory).
        bool savedBeside;
        // Whether this build can make the file unreadable that way.
        bool possible = true;
    };
    const Case cases[] = {
        {"a link to a drive that is away",
         [](const QString& path) -> std::function<void()> {
             // The journal lives on a drive reached through a link; the
             // drive's folder goes away, as when it is not mounted.
             auto drive = std::make_shared<QTemporaryDir>();
             const QString on = QDir(drive->path()).filePath(QStringLiteral("journal"));
             const QString away = QDir(drive->path()).filePath(QStringLiteral("away"));
             EXPECT_TRUE(QDir().mkpath(on));
             EXPECT_TRUE(QFile::rename(path, QDir(on).filePath(QStringLiteral("delta_journal.json"))));
             EXPECT_TRUE(QFile::link(QDir(on).filePath(QStringLiteral("delta_journal.json")), path));
             EXPECT_TRUE(QDir().rename(on, away));
             return [drive, on, away] { EXPECT_TRUE(QDir().rename(away, on)); };
         },
         QStringLiteral("cannot open the file: its folder "), false, true},
        {"every file handle in use",
         [](const QString&) -> std::function<void()> {
             // Its holder is made and copied while handles are free.
             auto used = std::make_shared<std::optional<test::NoFreeFileHandles>>();
             std::function<void()> release = [used] { used->reset(); };
             used->emplace();
             EXPECT_TRUE((*used)->inEffect());
             return release;
         },
         QStringLiteral("cannot open the file: Too many open files"), true, false, test::NoFreeFileHandles::possible},
    };
    const QByteArray held = fileOf({envelope(0), envelope(1), envelope(2)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.possible) continue;
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("delta_journal.json"));
        writeFile(path, held);
        std::function<void()> readable = c.unreadable(path);
        const bool throughLink = QFileInfo(path).isSymLink();

        LogRecorder log;
        std::optional<DeltaJournal> journal(std::in_place, folder.path());
        journal->setReadRetryMsec(c.byTimer ? 5 : 3600'000);
        EXPECT_FALSE(journal->isRead());
        EXPECT_TRUE(journal->trouble().unread.startsWith(c.error)) << journal->trouble().unread.toStdString();
        // Made meanwhile: kept in memory, the file left as it is.
        journal->enqueue(envelope(3));
        journal->enqueue(envelope(4));
        EXPECT_EQ(journal->pendingEnvelopes().size(), 2);
        EXPECT_TRUE(journal->trouble().notSaved.isEmpty());
        spinFor(30); // retries that fail
        const QStringList failures = log.texts().filter(QStringLiteral("Failed to load delta journal: ") + c.error);
        EXPECT_EQ(failures.size(), 1) << "told once for each reason";
        const QString beside = QDir(folder.path()).filePath(QStringLiteral("delta_journal.waiting.json"));
        EXPECT_EQ(QFileInfo::exists(beside), c.savedBeside);
        if (c.savedBeside) {
            // The run ends before the file reads: the next one still has them.
            journal.reset();
            journal.emplace(folder.path());
            journal->setReadRetryMsec(3600'000);
            EXPECT_FALSE(journal->isRead());
            EXPECT_EQ(journal->pendingEnvelopes().size(), 2);
        }

        readable();
        EXPECT_EQ(readFile(path), held) << "never written over";
        int last = 4;
        if (c.byTimer) {
            EXPECT_TRUE(waitUntil([&] { return journal->isRead(); }));
        } else {
            journal->enqueue(envelope(++last));
            EXPECT_TRUE(journal->isRead());
        }
        QList<QByteArray> want;
        for (int n = 0; n <= last; ++n)
            want << envelope(n).payload;
        QList<QByteArray> got;
        for (const SyncEnvelope& e : journal->pendingEnvelopes())
            got << e.payload;
        EXPECT_EQ(got, want) << "what the file held first, then what was made meanwhile";
        EXPECT_EQ(journal->trouble(), DeltaJournal::Trouble{});
        EXPECT_FALSE(QFileInfo::exists(beside)) << "what waited beside the file is in it";
        journal.reset();

        // Saved whole, each once, in order; a link stays a link.
        got.clear();
        const DeltaJournal reopened(folder.path());
        for (const SyncEnvelope& e : reopened.pendingEnvelopes())
            got << e.payload;
        EXPECT_EQ(got, want);
        EXPECT_EQ(QFileInfo(path).isSymLink(), throughLink);
    }
}

TEST_F(DeltaJournalTest, FailedWriteIsLoggedAndTheQueueKept)
{
    // Folders where the file and the one beside it should be.
    QDir(dir.path()).mkpath(QStringLiteral("delta_journal.json"));
    QDir(dir.path()).mkpath(QStringLiteral("delta_journal.waiting.json"));
    DeltaJournal journal(dir.path());
    LogRecorder log;
    journal.enqueue(envelope(1));
    EXPECT_EQ(journal.pendingEnvelopes().size(), 1);
    ASSERT_EQ(log.texts().size(), 1);
    EXPECT_TRUE(log.texts().front().startsWith(QStringLiteral("Failed to save delta journal: ")));
}

// An entry whose date an offset carries out of years 1...9999 could be read
// but never written again: it is dropped as unreadable, the file kept aside,
// and the rest (with what waited beside the file) saved at once.
TEST_F(DeltaJournalTest, AnEntryWhoseDateCannotBeWrittenAgainIsDroppedAndTheOthersSaved)
{
    const QRegularExpression datedName(QStringLiteral(R"(^delta_journal\.damaged-\d{4}-\d\d-\d\d-\d{6}\.json$)"));
    for (const char* date : {"0001-01-01T00:00:00+05:00", "9999-12-31T23:00:00-05:00"}) {
        SCOPED_TRACE(date);
        QTemporaryDir folder;
        const QDir at(folder.path());
        QByteArray held = fileOf({envelope(0), envelope(1), envelope(2)});
        const qsizetype second = held.indexOf("2025-03-01T09:30:01Z");
        ASSERT_GT(second, 0);
        held.replace(second, 20, date);
        writeFile(at.filePath(QStringLiteral("delta_journal.json")), held);
        const QString beside = at.filePath(QStringLiteral("delta_journal.waiting.json"));
        writeFile(beside, fileOf({envelope(5)}));
        const QList<QByteArray> want{envelope(0).payload, envelope(2).payload, envelope(5).payload};

        LogRecorder log;
        std::optional<DeltaJournal> journal(std::in_place, folder.path());
        // Saying why: a date of the form, outside the years that can be written.
        EXPECT_EQ(log.texts().filter(QStringLiteral("Dropped unreadable delta journal entry 1: timestamp: %1 is outside "
                                                    "the years 1 to 9999 in UTC").arg(QLatin1String(date))).size(), 1)
            << log.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(payloads(*journal), want);
        // Saved at once: what waited beside it is in the file now.
        EXPECT_FALSE(QFileInfo::exists(beside));
        EXPECT_EQ(readFile(at.filePath(QStringLiteral("delta_journal.json"))), fileOf(journal->pendingEnvelopes()));
        const QStringList kept = at.entryList({QStringLiteral("delta_journal.damaged-*")}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(datedName.match(kept.front()).hasMatch()) << kept.front().toStdString();
        EXPECT_EQ(readFile(at.filePath(kept.front())), held);
        EXPECT_EQ(journal->trouble(), (DeltaJournal::Trouble{{}, {}, at.filePath(kept.front()), {}}));

        journal->enqueue(envelope(9));
        EXPECT_TRUE(journal->trouble().notSaved.isEmpty()) << journal->trouble().notSaved.toStdString();
        journal.reset();
        const DeltaJournal reopened(folder.path());
        EXPECT_EQ(payloads(reopened), want + QList<QByteArray>{envelope(9).payload});
        EXPECT_EQ(reopened.trouble(), DeltaJournal::Trouble{});
    }
}

// An envelope made in memory with a date that cannot be written stops no
// save: it leaves the queue, is logged and told, and the others are saved,
// in the file or, while that cannot be read, beside it.
TEST_F(DeltaJournalTest, AnEnvelopeThatCannotBeWrittenLeavesTheQueueAndTheOthersAreSaved)
{
    for (const bool fileUnread : {false, true}) {
        SCOPED_TRACE(fileUnread ? "beside a file that cannot be read" : "in the file");
        QTemporaryDir folder;
        const QDir at(folder.path());
        if (fileUnread) {
            // A link into a folder that is not there, as on a drive not mounted.
            ASSERT_TRUE(QFile::link(at.filePath(QStringLiteral("away/delta_journal.json")),
                                    at.filePath(QStringLiteral("delta_journal.json"))));
        }
        const QString written = at.filePath(QString::fromLatin1(fileUnread ? DeltaJournal::waitingFileName
                                                                           : DeltaJournal::fileName));
        DeltaJournal journal(folder.path());
        EXPECT_NE(journal.isRead(), fileUnread);
        journal.enqueue(envelope(0));
        SyncEnvelope unwritable = envelope(1);
        unwritable.timestamp = QDateTime(QDate(9999, 12, 31), QTime(23, 0), QTimeZone(-5 * 3600));
        LogRecorder log;
        journal.enqueue(unwritable);
        journal.enqueue(envelope(2));

        ASSERT_EQ(journal.pendingEnvelopes().size(), 2);
        EXPECT_EQ(journal.pendingEnvelopes()[0].payload, envelope(0).payload);
        EXPECT_EQ(journal.pendingEnvelopes()[1].payload, envelope(2).payload);
        EXPECT_EQ(readFile(written), fileOf(journal.pendingEnvelopes()));
        ASSERT_FALSE(log.texts().isEmpty());
        EXPECT_EQ(log.texts().front(),
                  QStringLiteral("Left out queued delta 1, which cannot be written: timestamp: cannot write an invalid date"));
        EXPECT_EQ(journal.trouble().leftOut, QStringLiteral("timestamp: cannot write an invalid date"));
        EXPECT_TRUE(journal.trouble().notSaved.isEmpty()) << journal.trouble().notSaved.toStdString();
    }
}

// The journal holds 0 and 1, the file beside it 2 (a run that ended while
// the journal could not be read); 3 and 4 are enqueued while they are read.
// However the run goes on, the next start has them all, in that order.
TEST_F(DeltaJournalOnWorkerTest, WhatIsEnqueuedDuringTheReadGoesAfterItWheneverTheRunEnds)
{
    enum class End { takenUp, afterTheWorkersWrite, atOnce };
    const std::pair<End, const char*> ends[] = { { End::takenUp, "the read is taken up" },
                                                 { End::afterTheWorkersWrite, "the run ends after the worker wrote" },
                                                 { End::atOnce, "the run ends at once" } };
    for (const auto& [end, name] : ends) {
        SCOPED_TRACE(name);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        writeFile(at(DeltaJournal::fileName), fileOf({ envelope(0), envelope(1) }));
        writeFile(at(DeltaJournal::waitingFileName), fileOf({ envelope(2) }));

        auto journal = std::make_unique<DeltaJournal>(dir.path(), DeltaJournal::Reading::onWorker);
        int read = 0;
        QObject::connect(journal.get(), &DeltaJournal::fileRead, [&] { ++read; });
        EXPECT_TRUE(journal->isLoading());
        EXPECT_FALSE(journal->isRead());
        EXPECT_TRUE(journal->pendingEnvelopes().isEmpty());
        journal->enqueue(envelope(3));
        journal->enqueue(envelope(4));
        // On disk at once, apart from the files being read.
        EXPECT_EQ(payloads(*journal), payloadsOf({ 3, 4 }));
        EXPECT_EQ(readFile(at(DeltaJournal::laterFileName)), fileOf(journal->pendingEnvelopes()));
        EXPECT_EQ(journal->trouble(), DeltaJournal::Trouble{});

        switch (end) {
        case End::takenUp:
            ASSERT_TRUE(waitUntil([&] { return journal->isRead(); }));
            EXPECT_EQ(read, 1);
            EXPECT_EQ(payloads(*journal), payloadsOf({ 0, 1, 2, 3, 4 }));
            // What waited beside the journal is in it; what was enqueued
            // meanwhile stays in its own file until the next save.
            EXPECT_FALSE(QFileInfo::exists(at(DeltaJournal::waitingFileName)));
            EXPECT_TRUE(QFileInfo::exists(at(DeltaJournal::laterFileName)));
            journal->enqueue(envelope(5));
            EXPECT_FALSE(QFileInfo::exists(at(DeltaJournal::laterFileName)));
            EXPECT_EQ(readFile(at(DeltaJournal::fileName)), fileOf(journal->pendingEnvelopes()));
            journal.reset();
            EXPECT_EQ(payloads(DeltaJournal(dir.path())), payloadsOf({ 0, 1, 2, 3, 4, 5 }));
            break;
        case End::afterTheWorkersWrite:
            // The worker wrote the journal, and the run ends before its
            // result is taken up.
            for (int i = 0; i < 5000 && QFileInfo::exists(at(DeltaJournal::waitingFileName)); ++i) QThread::msleep(1);
            ASSERT_FALSE(QFileInfo::exists(at(DeltaJournal::waitingFileName)));
            [[fallthrough]];
        case End::atOnce:
            journal.reset();
            EXPECT_TRUE(QFileInfo::exists(at(DeltaJournal::laterFileName)));
            journal = started();
            ASSERT_TRUE(journal->isRead());
            EXPECT_EQ(payloads(*journal), payloadsOf({ 0, 1, 2, 3, 4 }));
            EXPECT_EQ(journal->trouble(), DeltaJournal::Trouble{});
            break;
        }
    }
}

// A file that reads wrong is kept aside under a dated name and told once the
// worker is done, as when it is read on the journal's own thread: one that
// is no journal at once, one with an entry that cannot be read before the
// worker writes over it.
TEST_F(DeltaJournalOnWorkerTest, AFileThatReadsWrongIsKeptAsideAndTold)
{
    QByteArray oneBad = fileOf({ envelope(0), envelope(1) });
    oneBad.replace(oneBad.lastIndexOf("delta.contact"), 13, "delta.unknown");
    struct Case {
        const char* name;
        QByteArray file;
        QList<QByteArray> kept;
    };
    const Case cases[] = {
        { "not JSON", QByteArray("[{\"type\":"), payloadsOf({ 2 }) },
        { "an entry of no known type", oneBad, payloadsOf({ 0, 2 }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QDir in(folder.path());
        writeFile(in.filePath(QString::fromLatin1(DeltaJournal::fileName)), c.file);
        writeFile(in.filePath(QString::fromLatin1(DeltaJournal::waitingFileName)),
                  fileOf({ envelope(2) }));
        LogRecorder log;
        DeltaJournal journal(folder.path(), DeltaJournal::Reading::onWorker);
        int told = 0;
        QObject::connect(&journal, &DeltaJournal::troubleChanged, [&] { ++told; });
        ASSERT_TRUE(waitUntil([&] { return journal.isRead(); }));
        EXPECT_EQ(payloads(journal), c.kept);
        const QStringList kept = in.entryList({ QStringLiteral("delta_journal.damaged-*.json") }, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(readFile(in.filePath(kept.front())), c.file);
        EXPECT_EQ(journal.trouble().keptAside, in.filePath(kept.front()));
        EXPECT_GE(told, 1);
        EXPECT_EQ(log.texts().filter(QStringLiteral("The delta journal as it was, which could not be read whole, is kept as ")).size(), 1);
        // What was read is written: a later start reads it whole.
        EXPECT_EQ(payloads(DeltaJournal(folder.path())), c.kept);
    }
}

namespace {

// The file as the journal wrote it before each envelope's bytes were kept
// with it: every envelope encoded afresh, between brackets, commas between.
QByteArray encodedAfresh(const QList<SyncEnvelope>& list)
{
    QByteArray file("[");
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) file.append(',');
        file.append(*list[i].encode());
    }
    return file.append(']');
}

// The n-th envelope with a payload of about `bytes`: past a few of them, a
// file is written on the journal's writer.
SyncEnvelope largeEnvelope(int n, qint64 bytes)
{
    SyncEnvelope e = envelope(n);
    ContactSyncModel contact = test::sampleContact();
    contact.firstName = QString(qsizetype(bytes), QChar(u'à' + n % 20));
    e.payload = *syncEncode(DeltaContactPayload{test::uuid("66666666-6666-4666-8666-666666666666"), contact,
                                                 QStringLiteral("Lena"), QStringLiteral("desk-1")});
    return e;
}

} // namespace

// Whatever the queue went through (enqueued, removed from its front, read
// back from the file, trimmed to 500, read on a worker), a save writes the
// same bytes as encoding each of its envelopes afresh; so does a save
// written on the journal's writer.
TEST_F(DeltaJournalOnWorkerTest, ASaveWritesWhatEncodingTheQueueAfreshWrites)
{
    SyncEnvelope answer = envelope(7);
    answer.correlationID = test::uuid("77777777-7777-4777-8777-777777777777");
    answer.hmac = QStringLiteral("c2lnbmVk");
    const qint64 large = DeltaJournal::writeHereAtMost / 3;
    const struct {
        const char* name;
        std::function<void(std::unique_ptr<DeltaJournal>&)> step;
    } steps[] = {
        { "enqueued", [&](auto& j) { for (int n = 0; n < 3; ++n) j->enqueue(envelope(n)); j->enqueue(answer); } },
        { "the first removed", [](auto& j) { j->removeFirst(1); } },
        { "read back, then one more", [&](auto& j) { j.reset(); j = std::make_unique<DeltaJournal>(dir.path()); j->enqueue(envelope(8)); } },
        { "past 500", [](auto& j) { for (int n = 0; n < 500; ++n) j->enqueue(envelope(100 + n)); } },
        { "read on a worker, then one more", [&](auto& j) { j.reset(); j = started(); j->enqueue(envelope(9)); } },
        { "enqueued while read on a worker, then one more",
          [&](auto& j) {
              j.reset();
              j = std::make_unique<DeltaJournal>(dir.path(), DeltaJournal::Reading::onWorker);
              j->enqueue(envelope(10));
              ASSERT_TRUE(waitUntil([&] { return j->isRead(); }));
              j->enqueue(envelope(11));
          } },
        { "large ones, on the writer", [&](auto& j) { for (int n = 0; n < 4; ++n) j->enqueue(largeEnvelope(n, large)); } },
        { "removed on the writer", [](auto& j) { j->removeFirst(250); } },
        { "read back on a worker, then a large one", [&](auto& j) { j.reset(); j = started(); j->enqueue(largeEnvelope(5, large)); } },
    };
    auto journal = std::make_unique<DeltaJournal>(dir.path());
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.step(journal);
        ASSERT_TRUE(waitUntil([&] { return !journal->isWriting(); }, 30000));
        EXPECT_EQ(readFile(path()), encodedAfresh(journal->pendingEnvelopes()));
        EXPECT_EQ(journal->trouble(), DeltaJournal::Trouble{});
    }
}

// A save too large to write here goes to the journal's writer: the end of
// the run (the journal's end, as the application closes its services)
// waits for it, and the file holds the last queue; a write that fails
// there is told as one here is, and the queue is kept.
TEST_F(DeltaJournalTest, SavesOnTheWriterAreOnDiskAtTheEndAndTheirFailuresTold)
{
    const qint64 large = DeltaJournal::writeHereAtMost / 2;
    QList<SyncEnvelope> last;
    {
        DeltaJournal journal(dir.path());
        for (int n = 0; n < 6; ++n) journal.enqueue(largeEnvelope(n, large));
        journal.removeFirst(1);
        journal.enqueue(envelope(1));
        EXPECT_TRUE(journal.isWriting());
        last = journal.pendingEnvelopes();
    }
    EXPECT_EQ(readFile(path()), encodedAfresh(last));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("delta_journal.json")});

    // A folder where the file goes, once the journal is read.
    QTemporaryDir other;
    DeltaJournal journal(other.path());
    ASSERT_TRUE(journal.isRead());
    QDir(other.path()).mkpath(QString::fromLatin1(DeltaJournal::fileName));
    int told = 0;
    QObject::connect(&journal, &DeltaJournal::troubleChanged, [&] { ++told; });
    LogRecorder log;
    for (int n = 0; n < 3; ++n) journal.enqueue(largeEnvelope(n, large));
    ASSERT_TRUE(waitUntil([&] { return !journal.isWriting(); }, 30000));
    EXPECT_EQ(journal.pendingEnvelopes().size(), 3);
    EXPECT_FALSE(journal.trouble().notSaved.isEmpty());
    EXPECT_GE(told, 1);
    EXPECT_TRUE(log.mentions(QStringLiteral("Failed to save delta journal: ")));
}
