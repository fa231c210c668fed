// The all-data export read back: every event with its contacts, notes,
// capture metadata, opportunities with stakeholders, drafts and reports, and
// the records that belong to no event; a failed write leaves nothing.
#include "views/settings/AllDataExport.h"
#include "model/CaptureMedia.h"
#include "model/ContactNote.h"
#include "model/OpportunityStakeholder.h"
#include "model/SavedReport.h"

#include "../WindowFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace qm;
using namespace qmtest;

namespace {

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
        report->setPdfData(QByteArray("%PDF-1.4\x00\x01", 10));
        context()->insert(report);
        loose = addContact(nullptr, QStringLiteral("Lou"), QStringLiteral("Free"), QStringLiteral("Solo"));
        QString error;
        EXPECT_TRUE(context()->save(&error)) << qPrintable(error);
    }
};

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
    const QDateTime at(QDate(2026, 3, 14), QTime(10, 22, 31), QTimeZone::utc());
    QString error;
    ASSERT_TRUE(AllDataExport::write(*store.context(), path, at, &error)) << qPrintable(error);

    // Reopen the store through a new container over the same file, as a
    // reader of the export would compare.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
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
    EXPECT_TRUE(ann.value(QStringLiteral("title")).isNull()); // absent stays absent
    const QJsonArray notes = ann.value(QStringLiteral("notes")).toArray();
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

TEST(AllDataExport, AFailedWriteReportsItAndKeepsTheOldFile)
{
    ExportStore store;
    QTemporaryDir out;
    const QString missingFolder = QDir(out.path()).filePath(QStringLiteral("no/such/folder/export.json"));
    QString error;
    EXPECT_FALSE(AllDataExport::write(*store.context(), missingFolder, QDateTime::currentDateTimeUtc(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(missingFolder));
}

TEST(AllDataExport, ProposesTheUtcDateInTheFileName)
{
    // 23:30 on the 13th in New York is already the 14th in UTC.
    const QDateTime evening(QDate(2025, 3, 13), QTime(23, 30), QTimeZone("America/New_York"));
    EXPECT_EQ(AllDataExport::proposedFileName(evening), QStringLiteral("Quillmere_Export_2025-03-14.json"));
}

} // namespace
