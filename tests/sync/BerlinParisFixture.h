// Two stored events for the tests of what the phone sends: Berlin with Ann
// (and, when asked, Dora), Paris with no one (or Ben), with helpers that
// send and look at their contacts, notes and images, and that take a table
// of the store away from its program for a while (another program renaming
// it), over the sync service's harness.
#pragma once

#include "model/CaptureMedia.h"
#include "model/ContactNote.h"
#include "platform/FailedReadStores.h"
#include "sync/SyncServiceHarness.h"

namespace qm::test {

class BerlinParisFixture : public SyncServiceTestBase {
protected:
    QString storePath() const { return storeDir.filePath(QStringLiteral("QuillmereMac.store")); }

    // Berlin holds Ann (and, when asked, Dora); Paris holds no one (or Ben). The
    // store is opened again so that what follows reads the file.
    void storeExpos(bool withOthers = false, int rowBytes = 0)
    {
        Event* b = addEvent(QStringLiteral("Berlin"));
        Event* p = addEvent(QStringLiteral("Paris"));
        Contact* a = addContact(b, QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"));
        if (rowBytes > 0) a->setCompanySummary(QString(rowBytes, QLatin1Char('a')));
        if (withOthers) {
            // After Ann, in this order: Ben in Paris, Dora in Berlin.
            Contact* c = addContact(p, QStringLiteral("Ben"), QStringLiteral("Ode"), QStringLiteral("Bolt"));
            Contact* d = addContact(b, QStringLiteral("Dora"), QStringLiteral("Fay"), QStringLiteral("Fern"));
            if (rowBytes > 0) {
                c->setCompanySummary(QString(rowBytes, QLatin1Char('b')));
                d->setCompanySummary(QString(rowBytes, QLatin1Char('d')));
            }
            benId = c->id();
            benSyncId = c->syncID();
            doraId = d->id();
            doraSyncId = d->syncID();
        }
        save();
        berlin = b->id();
        paris = p->id();
        annId = a->id();
        annSyncId = a->syncID();
        restart();
        ctx->setRetryIntervals(10, 40);
    }
    void takeAway(const char* table)
    {
        ASSERT_TRUE(execOnAnotherConnection(storePath(), QByteArray("ALTER TABLE ") + table + " RENAME TO Away"));
        away = table;
    }
    void giveBack()
    {
        ASSERT_TRUE(execOnAnotherConnection(storePath(), QByteArray("ALTER TABLE Away RENAME TO ") + away));
    }
    ContactSyncModel annAsThePhoneHasHer() const
    {
        ContactSyncModel w = metWireContact(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"));
        w.id = annId;
        w.syncID = annSyncId;
        return w;
    }
    MediaBlobPayload imageOf(const QUuid& contactSyncId, const QString& name) const
    {
        MediaBlobPayload b;
        b.eventID = contactSyncId == benSyncId ? paris : berlin;
        b.contactSyncID = contactSyncId;
        b.fileName = name;
        b.imageData = name.toUtf8();
        b.mimeType = QStringLiteral("image/jpeg");
        b.captureType = QStringLiteral("businessCard");
        b.capturedAt = wireTime(3, 10);
        return b;
    }
    QStringList capturesOf(const QUuid& contactId)
    {
        QStringList names;
        if (Contact* c = ctx->find<Contact>(contactId))
            for (const CaptureMedia* m : c->captures()) names << m->imageFileName();
        return names;
    }
    QStringList notesOf(const QUuid& contactId)
    {
        QStringList texts;
        if (Contact* c = ctx->find<Contact>(contactId))
            for (const ContactNote* n : c->notes()) texts << n->textContent().value_or(QString());
        return texts;
    }

    // The events that the list of events to ask again holds in its file, as
    // a run that started now would read them.
    QMap<QUuid, bool> listedToAskAgain() const
    {
        const QString path = QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName));
        QString error;
        const std::optional<QMap<QUuid, bool>> listed = SyncService::readEventsToAskAgain(path, &error);
        EXPECT_TRUE(listed) << error.toStdString();
        return listed.value_or(QMap<QUuid, bool>());
    }
    // Whether that list says every event the phone has is asked again.
    bool listSaysEveryEvent() const
    {
        const QString path = QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName));
        bool everyEvent = false;
        QString error;
        EXPECT_TRUE(SyncService::readEventsToAskAgain(path, &error, &everyEvent)) << error.toStdString();
        return everyEvent;
    }

    QUuid berlin, paris, annId, annSyncId, benId, benSyncId, doraId, doraSyncId;
    QByteArray away;
};

} // namespace qm::test
