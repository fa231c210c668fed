// The all-data export read back: every event with its contacts, notes,
// capture metadata, opportunities with stakeholders, drafts and reports, and
// the records that belong to no event; the streamed file has the bytes of the
// document built in memory, hostile values included; a failed or cancelled
// export leaves nothing under the chosen name; the job runs it on a worker
// with its progress, one at a time.
#include "services/AllDataExport.h"
#include "services/AllDataExportJob.h"
#include "model/CaptureMedia.h"
#include "model/ContactNote.h"
#include "model/OpportunityStakeholder.h"
#include "model/SavedReport.h"
#include "model/Schema.h"
#include "platform/store/StoreFile.h"

#include "../WindowFixture.h"
#include "InMemoryAllDataExport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>

#include <sys/resource.h>

using namespace qm;
using namespace qmtest;

namespace {

// Adds to the base fixture the records an export has to nest: a note and a capture under Ann, a
// stakeholder joining her to the big deal, a report under the summit, and a contact without an
// event. The pointers are kept so that tests can look records up by id or change them before
// exporting.
struct ExportStore : StoreFixture {
    ContactNote* note = nullptr;
    CaptureMedia* card = nullptr;
    Contact* loose = nullptr;
    SavedReport* report = nullptr;

    ExportStore()
    {
        note = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), ann, day(2026, 11, 10), day(2026, 11, 10),
                               ContactNote::NoteType::text, QStringLiteral("Wants a \"pilot\"\nin Q1"));
        context()->insert(note);
        card = new CaptureMedia(ann, day(2026, 11, 10), CaptureMedia::CaptureType::businessCard,
                                QStringLiteral("card-1.jpg"));
        context()->insert(card);
        auto* stakeholder = new OpportunityStakeholder;
        stakeholder->setRole(QStringLiteral("Champion"));
        context()->insert(stakeholder);
        stakeholder->setContact(ann);
        stakeholder->setOpportunity(bigDeal);
        report = new SavedReport(QStringLiteral("summary"), QStringLiteral("Good show"), summit);
        // The length is given because the data holds a NUL: eight bytes of text, then 0x00 and
        // 0x01, make ten. Without it the array would end at the NUL and the test would no longer
        // cover binary data.
        report->setPdfData(QByteArray("%PDF-1.4\x00\x01", 10));
        context()->insert(report);
        loose = addContact(nullptr, QStringLiteral("Lou"), QStringLiteral("Free"), QStringLiteral("Solo"));
        // The export is given the store's path and not this context, so records have to be saved
        // to the file before a test can expect them in the output. A failure is only recorded with
        // EXPECT, since the ASSERT macros return from the function and cannot be used in a
        // constructor.
        QString error;
        EXPECT_TRUE(context()->save(&error)) << qPrintable(error);
    }
};

// Ids are matched as upper case text without braces, so an export that wrote another spelling
// would not be found. No match gives an empty object, which callers can test with isEmpty().
QJsonObject byID(const QJsonArray& array, const QUuid& id)
{
    const QString text = id.toString(QUuid::WithoutBraces).toUpper();
    for (const QJsonValue& v : array)
        if (v.toObject().value(QStringLiteral("id")).toString() == text) return v.toObject();
    return {};
}

TEST(AllDataExport, WritesEveryEventWithItsRecordsAndReadsBack)
{
    ExportStore store;
    QTemporaryDir out;
    const QString path = QDir(out.path()).filePath(QStringLiteral("export.json"));
    // A fixed UTC time makes the exportedAt text predictable. It is written in whole seconds,
    // unlike the event dates below, which carry milliseconds.
    const QDateTime at(QDate(2026, 3, 14), QTime(10, 22, 31), QTimeZone::utc());
    QString error;
    // Progress and the stop check are both optional: a null pointer and an empty function run the
    // export straight through.
    ASSERT_EQ(AllDataExport::write(store.storePath(), path, at, nullptr, {}, &error), AllDataExport::Outcome::Written)
        << qPrintable(error);

    // Reopen the store through a new container over the same file, as a
    // reader of the export would compare.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes are kept because the indentation can only be checked before parsing, which
    // drops white space.
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("\n    ")); // pretty-printed
    QJsonParseError parseError;
    const QJsonObject doc = QJsonDocument::fromJson(bytes, &parseError).object();
    ASSERT_EQ(parseError.error, QJsonParseError::NoError);
    EXPECT_EQ(doc.value(QStringLiteral("formatVersion")).toInt(), 1);
    EXPECT_EQ(doc.value(QStringLiteral("exportedAt")).toString(), QStringLiteral("2026-03-14T10:22:31Z"));

    const QJsonArray events = doc.value(QStringLiteral("events")).toArray();
    EXPECT_EQ(events.size(), store.context()->fetchCount<Event>());
    const QJsonObject summit = byID(events, store.summit->id());
    ASSERT_FALSE(summit.isEmpty());
    EXPECT_EQ(summit.value(QStringLiteral("name")).toString(), store.summit->name());
    EXPECT_EQ(summit.value(QStringLiteral("startDate")).toString(), QStringLiteral("2026-11-10T09:00:00.000Z"));
    EXPECT_EQ(summit.value(QStringLiteral("contacts")).toArray().size(), store.summit->contacts().size());
    EXPECT_EQ(summit.value(QStringLiteral("opportunities")).toArray().size(), 2);
    EXPECT_EQ(summit.value(QStringLiteral("drafts")).toArray().size(), 1);
    EXPECT_EQ(summit.value(QStringLiteral("reports")).toArray().size(), 1);

    const QJsonObject ann = byID(summit.value(QStringLiteral("contacts")).toArray(), store.ann->id());
    EXPECT_EQ(ann.value(QStringLiteral("firstName")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(ann.value(QStringLiteral("email")).toString(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(ann.value(QStringLiteral("eventID")).toString(), store.summit->id().toString(QUuid::WithoutBraces).toUpper());
    // A missing key would give an undefined value, for which isNull() is false. This therefore
    // asks for the key to be present with an explicit null.
    EXPECT_TRUE(ann.value(QStringLiteral("title")).isNull()); // absent stays absent
    const QJsonArray notes = ann.value(QStringLiteral("notes")).toArray();
    // ASSERT and not EXPECT, because the next line indexes the first element.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].toObject().value(QStringLiteral("textContent")).toString(), QStringLiteral("Wants a \"pilot\"\nin Q1"));
    const QJsonArray captures = ann.value(QStringLiteral("captures")).toArray();
    ASSERT_EQ(captures.size(), 1);
    EXPECT_EQ(captures[0].toObject().value(QStringLiteral("imageFileName")).toString(), QStringLiteral("card-1.jpg"));

    const QJsonObject deal = byID(summit.value(QStringLiteral("opportunities")).toArray(), store.bigDeal->id());
    EXPECT_EQ(deal.value(QStringLiteral("value")).toDouble(), 120000.0);
    const QJsonArray stakeholders = deal.value(QStringLiteral("stakeholders")).toArray();
    ASSERT_EQ(stakeholders.size(), 1);
    EXPECT_EQ(stakeholders[0].toObject().value(QStringLiteral("contactID")).toString(),
              store.ann->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(stakeholders[0].toObject().value(QStringLiteral("role")).toString(), QStringLiteral("Champion"));

    const QJsonObject draft = summit.value(QStringLiteral("drafts")).toArray()[0].toObject();
    EXPECT_EQ(draft.value(QStringLiteral("subject")).toString(), store.annDraft->subject());
    EXPECT_EQ(draft.value(QStringLiteral("contactID")).toString(), store.ann->id().toString(QUuid::WithoutBraces).toUpper());
    const QJsonObject report = summit.value(QStringLiteral("reports")).toArray()[0].toObject();
    // JSON cannot hold raw bytes, so the PDF travels as base64. Comparing all ten bytes shows that
    // the NUL and what follows it survive.
    EXPECT_EQ(QByteArray::fromBase64(report.value(QStringLiteral("pdfData")).toString().toLatin1()),
              QByteArray("%PDF-1.4\x00\x01", 10));

    // A contact of no event is kept too.
    const QJsonArray loose = doc.value(QStringLiteral("unassigned")).toObject().value(QStringLiteral("contacts")).toArray();
    ASSERT_EQ(loose.size(), 1);
    EXPECT_EQ(loose[0].toObject().value(QStringLiteral("lastName")).toString(), QStringLiteral("Free"));

    // Every contact of the store is somewhere in the export.
    int contacts = loose.size();
    for (const QJsonValue& e : events) contacts += e.toObject().value(QStringLiteral("contacts")).toArray().size();
    EXPECT_EQ(contacts, store.context()->fetchCount<Contact>());
}

// A file that cannot be opened and an empty file both give an empty array, so a caller that needs
// a real file has to check for that itself.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A store with every record type, hostile texts and numbers, and records
// that belong to nothing.
struct HostileStore : ExportStore {
    HostileStore()
    {
        // Quotes, a backslash and control characters need escaping, and the emoji is a proper
        // surrogate pair. The lone high surrogate is added as a QChar because it is not valid text
        // in a literal, and the NUL is added last because fromUtf16 without a length stops at the
        // first one.
        const QString hostile = QString::fromUtf16(u"\"q\" \\ / \t\n\r \u00e9\u4e2d\U0001F600 \u2028 \ufeff \u202e")
            + QString(QChar(0xD83D)) + QStringLiteral(" lone") + QChar(u'\0') + QChar(u'\x01');
        ann->setFirstName(hostile);
        ann->setAlsoMetBy({ hostile, QString(), QStringLiteral("Bea") });
        // One third has no finite decimal form, so the streamed file and the document built in
        // memory must agree on how many digits to write.
        ann->setPriorityScore(1.0 / 3.0);
        ann->setRank(std::numeric_limits<int>::max());
        ann->setLinkedinMatchScore(1e21);
        // JSON has no number for infinity, so both exports must write the same thing in its place.
        ann->setMatchConfidence(std::numeric_limits<double>::infinity());
        // The first day of year 1 here and the last millisecond of year 9999 on Bob are the ends
        // of the range that a four-digit year can show.
        ann->setMetAt(QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()));
        bob->setLastName(QString(3000, QChar(u'\u00fc')));
        bob->setMetAt(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()));
        note->setTextContent(hostile);
        // The float 0.1f widened to a double is about 0.100000001, not 0.1, so the digits written
        // depend on where the widening happens.
        note->setHandwritingConfidence(0.1f);
        card->setCaption(hostile);
        // Negative zero compares equal to zero, so only a comparison of bytes can notice a lost
        // sign.
        bigDeal->setValue(-0.0);
        bigDeal->setTitle(hostile);
        summit->setTeamMemberDeviceIDs({ QStringLiteral("A"), hostile });
        // Records of no event, of no contact, of no opportunity.
        auto* draft = new FollowUpDraft(QStringLiteral("To nobody"), hostile, FollowUpDraft::Tone::warm, QStringLiteral("en"),
                                       std::nullopt, nullptr);
        context()->insert(draft);
        // This draft does have a contact, but one without an event, so it cannot be reached by
        // walking down from the events.
        auto* looseDraft = new FollowUpDraft(QStringLiteral("To Lou"), QStringLiteral("Hi"), FollowUpDraft::Tone::neutral,
                                            QStringLiteral("en"), std::nullopt, loose);
        context()->insert(looseDraft);
        auto* deal = new Opportunity;
        deal->setTitle(QStringLiteral("No event"));
        context()->insert(deal);
        auto* orphanShare = new OpportunityStakeholder;
        orphanShare->setRole(QStringLiteral("Nobody's"));
        context()->insert(orphanShare);
        auto* looseReport = new SavedReport(QStringLiteral("summary"), QStringLiteral("No event"), nullptr);
        context()->insert(looseReport);
        auto* looseNote = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), loose, day(2026, 11, 11),
                                          day(2026, 11, 11), ContactNote::NoteType::text, QStringLiteral("Lou's"));
        context()->insert(looseNote);
        // The base constructor saved before these changes were made, so a second save is needed to
        // get them into the file that the export reads.
        QString error;
        EXPECT_TRUE(context()->save(&error)) << qPrintable(error);
    }
};

// Exports the store and compares the file with the document the in-memory
// export builds from a context that reads the same file afresh.
void expectTheBytesOfTheDocumentBuiltInMemory(const QString& storePath)
{
    QTemporaryDir out;
    const QString path = QDir(out.path()).filePath(QStringLiteral("export.json"));
    const QDateTime at(QDate(2026, 3, 14), QTime(10, 22, 31), QTimeZone::utc());
    // Passed to the export so that the counts can be compared once the file is written.
    AllDataExport::Progress progress;
    QString error;
    ASSERT_EQ(AllDataExport::write(storePath, path, at, &progress, {}, &error), AllDataExport::Outcome::Written)
        << qPrintable(error);

    auto reader = makeContainer(storePath, &error);
    ASSERT_TRUE(reader) << qPrintable(error);
    // The same time goes to both exports, since it is part of the bytes under comparison.
    const QByteArray expected = qmtest::oracle::serialise(*reader->mainContext(), at);
    const QByteArray streamed = contents(path);
    // contents() gives an empty array when the file cannot be read, so this stops the test before
    // a missing file is compared.
    ASSERT_FALSE(streamed.isEmpty());
    EXPECT_EQ(streamed, expected);
    if (streamed != expected) {
        qsizetype at = 0;
        while (at < streamed.size() && at < expected.size() && streamed[at] == expected[at]) ++at;
        // Shows up to 400 bytes of each side around the difference: one at byte 1000 prints 800 to
        // 1199, and one at byte 50 starts at 0 instead of a negative offset. Streaming through
        // constData() ends early at a NUL byte.
        ADD_FAILURE() << "first difference at " << at << ":\n" << streamed.mid(std::max<qsizetype>(0, at - 200), 400).constData()
                      << "\n---- expected ----\n" << expected.mid(std::max<qsizetype>(0, at - 200), 400).constData();
    }
    // Every record it wrote was counted, and the total named them all.
    EXPECT_GT(progress.total, 10);
    EXPECT_EQ(progress.written, progress.total);
}

TEST(AllDataExport, StreamsTheBytesOfTheDocumentBuiltInMemory)
{
    HostileStore store;
    expectTheBytesOfTheDocumentBuiltInMemory(store.storePath());
}

// Values this version never stores but an older or damaged file may hold:
// ids in other spellings or none, dates beyond the years 1 to 9999 and
// before 1970, lists of texts in other layouts or not lists at all. Each is
// written as the record read from the file would write it.
TEST(AllDataExport, StoredValuesOfOtherFormsAreWrittenAsTheRecordsReadThem)
{
    HostileStore store;
    QString error;
    {
        // The records are changed by SQL in the file itself, past the setters. The inner block
        // closes this writer before the export opens the same file.
        std::unique_ptr<StoreFile> file = StoreFile::openWriter(store.storePath(), modelTypes(), &error);
        ASSERT_TRUE(file) << qPrintable(error);
        struct Change {
            const char* sql;
            qint64 key;
        };
        // Read as milliseconds since 1970, -1 is the last one of 1969, 253402300800000 is the
        // first instant of year 10000, and -62135596800001 is one millisecond before year 1. The
        // lists vary in the same way: extra blanks, an escaped quote, a number among the texts, a
        // missing bracket and plain text.
        const QList<Change> changes{
            { R"(UPDATE "Contact" SET "id" = lower("id"), "metAt" = -1, "alsoMetBy" = ' [ "a" ,"b",""]  ' WHERE Z_PK = ?)",
              store.ann->persistentID() },
            { R"(UPDATE "Contact" SET "metAt" = 253402300800000, "alsoMetBy" = '["x\"y", "z"]' WHERE Z_PK = ?)",
              store.bob->persistentID() },
            { R"(UPDATE "Contact" SET "id" = 'not-an-id', "metAt" = -62135596800001, "alsoMetBy" = '[1,"a"]' WHERE Z_PK = ?)",
              store.loose->persistentID() },
            { R"(UPDATE "Contact" SET "metAt" = 0, "alsoMetBy" = 'not a list' WHERE Z_PK = ?)", store.zoe->persistentID() },
            { R"(UPDATE "Event" SET "id" = '{' || "id" || '}', "teamMemberDeviceIDs" = '[]' WHERE Z_PK = ?)",
              store.summit->persistentID() },
            { R"(UPDATE "Event" SET "id" = lower("id"), "teamMemberDeviceIDs" = '["A"' WHERE Z_PK = ?)",
              store.ces->persistentID() },
        };
        for (const Change& c : changes) {
            SCOPED_TRACE(c.sql);
            ASSERT_TRUE(file->query(QString::fromUtf8(c.sql), { c.key }, {}, &error)) << qPrintable(error);
        }
    }
    // The expected document is built from records read out of the same changed file, so the test
    // fixes no particular output for these values, only that both exports agree on it.
    expectTheBytesOfTheDocumentBuiltInMemory(store.storePath());
}

TEST(AllDataExport, AFailedOrCancelledExportLeavesNothingAndKeepsTheOldFile)
{
    ExportStore store;
    // Long enough that the file is written in several pieces.
    store.note->setTextContent(QString(3 << 20, QChar(u'n')));
    {
        QString error;
        ASSERT_TRUE(store.context()->save(&error)) << qPrintable(error);
    }
    QTemporaryDir out;
    const QDir folder(out.path());
    const QString target = folder.filePath(QStringLiteral("export.json"));
    const QString notAStore = folder.filePath(QStringLiteral("not-a-store"));
    {
        QFile f(notAStore);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a database, only text that fills the first page", 60);
    }
    ASSERT_TRUE(folder.mkdir(QStringLiteral("a-folder")));
    struct Case {
        const char* what;
        QString store;
        QString path;
        int stopAfter; // records; -1 never
        AllDataExport::Outcome outcome;
        rlim_t fileSizeLimit = RLIM_INFINITY; // as a disk that fills up
    };
    // The note's 3 << 20 letters take 3145728 bytes in UTF-8, so the limit of 2 << 20, or 2097152,
    // is reached partway through the output. A limit of zero fails the first byte. Cases that give
    // no limit leave the process's own in force.
    const QList<Case> cases{
        { "a missing folder", store.storePath(), folder.filePath(QStringLiteral("no/such/export.json")), -1,
          AllDataExport::Outcome::Failed },
        { "a folder where the file would go", store.storePath(), folder.filePath(QStringLiteral("a-folder")), -1,
          AllDataExport::Outcome::Failed },
        { "a file that is not a store", notAStore, target, -1, AllDataExport::Outcome::Failed },
        { "a cancel before the first record", store.storePath(), target, 0, AllDataExport::Outcome::Cancelled },
        { "a cancel midway", store.storePath(), target, 3, AllDataExport::Outcome::Cancelled },
        { "a disk that fills after the first megabytes", store.storePath(), target, -1, AllDataExport::Outcome::Failed,
          rlim_t(2) << 20 },
        { "a disk that fills at once", store.storePath(), target, -1, AllDataExport::Outcome::Failed, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Written afresh for each case, and before the limit is lowered, because the limit
            // would stop this write too.
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the older export");
        }
        AllDataExport::Progress progress;
        // Reads the count that the export updates through the progress pointer. With stopAfter at
        // 0 it is true from the first call. With 3 the export has to ask again after each record,
        // or it would run past the count expected below.
        const auto stop = [&] { return c.stopAfter >= 0 && progress.written >= c.stopAfter; };
        QString error;
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        // Only the soft limit is lowered further down. The hard limit stays as it was, so the
        // process may raise the soft one again afterwards.
        const rlimit before = limit;
        if (c.fileSizeLimit != RLIM_INFINITY) {
            // A write past the limit fails with EFBIG instead of ending the process.
            std::signal(SIGXFSZ, SIG_IGN);
            limit.rlim_cur = c.fileSizeLimit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        const AllDataExport::Outcome outcome = AllDataExport::write(c.store, c.path, QDateTime::currentDateTimeUtc(), &progress, stop, &error);
        // The limit holds for the whole process, so it is put back before the checks, which may
        // return early and would otherwise leave later tests unable to write files.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
        EXPECT_EQ(outcome, c.outcome);
        // The error text is filled exactly when the outcome is Failed. A cancelled export leaves
        // it empty.
        EXPECT_EQ(error.isEmpty(), c.outcome != AllDataExport::Outcome::Failed);
        if (c.stopAfter >= 0) {
            EXPECT_EQ(progress.written, c.stopAfter);
        }
        // Checked for the cases that export to another path as well, where the older file must
        // simply be untouched.
        EXPECT_EQ(contents(target), QByteArray("the older export"));
        // Nothing else is left in the folder: no temporary file, no file
        // under another chosen name.
        EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden),
                  (QStringList{ QStringLiteral("export.json"), QStringLiteral("not-a-store") }));
        // The listing above asks for files only, so the folder that stood where a file would go
        // needs a check of its own.
        EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("a-folder"))).isDir());
    }
}

TEST(AllDataExportJob, RunsOneExportAtATimeReportsProgressAndCancels)
{
    ExportStore store;
    QTemporaryDir out;
    const QString path = QDir(out.path()).filePath(QStringLiteral("export.json"));
    AllDataExportJob job;
    QList<AllDataExport::Outcome> ended;
    QList<std::pair<qint64, qint64>> progress;
    QObject::connect(&job, &AllDataExportJob::finished, [&](AllDataExport::Outcome o, const QString&) { ended << o; });
    QObject::connect(&job, &AllDataExportJob::progressChanged, [&](qint64 w, qint64 t) { progress.append({ w, t }); });

    // start() returns without waiting for the export, so the job must count as running at once.
    // The second call is refused by its return value, and the first export still ends as Written.
    ASSERT_TRUE(job.start(store.storePath(), path, QDateTime::currentDateTimeUtc()));
    EXPECT_TRUE(job.isRunning());
    EXPECT_FALSE(job.start(store.storePath(), path, QDateTime::currentDateTimeUtc())); // one at a time
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 1; }, 20000));
    EXPECT_FALSE(job.isRunning());
    EXPECT_EQ(ended.at(0), AllDataExport::Outcome::Written);
    ASSERT_FALSE(progress.isEmpty());
    // The last report has to carry the full count. Even a store this small must send at least one.
    EXPECT_EQ(progress.last().first, progress.last().second); // all of them, at the end
    EXPECT_GT(job.total(), 0);
    EXPECT_FALSE(QJsonDocument::fromJson(contents(path)).isNull());

    // Cancelled at once: it ends, saying so, and leaves no file.
    QFile::remove(path);
    ASSERT_TRUE(job.start(store.storePath(), path, QDateTime::currentDateTimeUtc()));
    job.cancel();
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 2; }, 20000));
    const AllDataExport::Outcome outcome = ended.at(1);
    // The worker may have written the small store whole before it saw the cancel.
    EXPECT_TRUE(outcome == AllDataExport::Outcome::Cancelled || outcome == AllDataExport::Outcome::Written);
    EXPECT_EQ(QFile::exists(path), outcome == AllDataExport::Outcome::Written);
    // Counts hidden files too, so a temporary file left behind fails the test under either
    // outcome.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), QFile::exists(path) ? 1 : 0);
}

TEST(AllDataExport, ProposesTheUtcDateInTheFileName)
{
    // 23:30 on the 13th in New York is already the 14th in UTC.
    const QDateTime evening(QDate(2025, 3, 13), QTime(23, 30), QTimeZone("America/New_York"));
    // New York is four hours behind UTC on this date, as daylight time has begun, so 23:30 becomes
    // 03:30 on the 14th. A name built from the local date would end in 2025-03-13.
    EXPECT_EQ(AllDataExport::proposedFileName(evening), QStringLiteral("Quillmere_Export_2025-03-14.json"));
}

} // namespace
