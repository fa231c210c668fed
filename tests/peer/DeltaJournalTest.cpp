// The journal file: reload after a restart, the 500 cap with its log line,
// whole-file atomic writes, and what survives a damaged file.
#include "peer/DeltaJournal.h"
#include "LogRecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::LogRecorder;

namespace {

SyncEnvelope envelope(int n)
{
    SyncEnvelope e = SyncEnvelope::make(SyncMessageType::deltaContact,
                                        QStringLiteral(R"({"n":%1,"path":"a/b"})").arg(n).toUtf8());
    e.timestamp = QDateTime::fromMSecsSinceEpoch(1740821400000 + n * 1000 + 250, Qt::UTC);
    return e;
}

QByteArray fileOf(const QList<SyncEnvelope>& list)
{
    return *SyncEnvelope::encodeList(list);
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

class DeltaJournalTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("delta_journal.json")); }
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

TEST_F(DeltaJournalTest, DamagedFiles)
{
    QByteArray oneBad = fileOf({envelope(0), envelope(1), envelope(2)});
    oneBad.replace(oneBad.indexOf("delta.contact", oneBad.indexOf("delta.contact") + 1), 13, "delta.unknown");
    QByteArray badTimestamp = fileOf({envelope(0), envelope(1)});
    badTimestamp.replace(badTimestamp.indexOf(":00Z\""), 4, ":00.5Z");

    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        qsizetype kept;
        QStringList logged; // prefixes
    };
    const Case cases[] = {
        {"missing file", std::nullopt, 0, {}},
        {"not JSON", QByteArray("[{\"type\":"), 0, {QStringLiteral("Failed to load delta journal: ")}},
        {"an object", QByteArray("{}"), 0, {QStringLiteral("Failed to load delta journal: ")}},
        {"one unknown type", oneBad, 2,
         {QStringLiteral("Dropped unreadable delta journal entry 1: "),
          QStringLiteral("Loaded 2 queued deltas from disk")}},
        {"one fractional timestamp", badTimestamp, 1,
         {QStringLiteral("Dropped unreadable delta journal entry "), QStringLiteral("Loaded 1 queued deltas from disk")}},
        {"an entry that is no object", QByteArray("[7]"), 0,
         {QStringLiteral("Dropped unreadable delta journal entry 0: "),
          QStringLiteral("Loaded 0 queued deltas from disk")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        if (c.file)
            writeFile(path(), *c.file);
        LogRecorder log;
        DeltaJournal journal(dir.path());
        EXPECT_EQ(journal.pendingEnvelopes().size(), c.kept);
        const QStringList texts = log.texts();
        ASSERT_EQ(texts.size(), c.logged.size()) << texts.join(QLatin1Char('|')).toStdString();
        for (qsizetype i = 0; i < texts.size(); ++i)
            EXPECT_TRUE(texts[i].startsWith(c.logged[i])) << texts[i].toStdString();
        if (c.file) {
            EXPECT_EQ(readFile(path()), *c.file) << "loading leaves the file as it was";
            journal.enqueue(envelope(9));
            EXPECT_EQ(DeltaJournal(dir.path()).pendingEnvelopes().size(), c.kept + 1)
                << "the next change rewrites it readable";
        }
    }
}

TEST_F(DeltaJournalTest, FailedWriteIsLoggedAndTheQueueKept)
{
    QDir(dir.path()).mkpath(QStringLiteral("delta_journal.json")); // a folder where the file should be
    DeltaJournal journal(dir.path());
    LogRecorder log;
    journal.enqueue(envelope(1));
    EXPECT_EQ(journal.pendingEnvelopes().size(), 1);
    ASSERT_EQ(log.texts().size(), 1);
    EXPECT_TRUE(log.texts().front().startsWith(QStringLiteral("Failed to save delta journal: ")));
}
