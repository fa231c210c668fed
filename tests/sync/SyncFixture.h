// Shared setup of the sync mapping tests: a real store file in a temporary
// folder, the in-memory keychain, the display-name setting under control,
// small builders of stored records and wire forms, and a log catcher.
#pragma once

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "model/PipelineManager.h"
#include "model/Schema.h"
#include "peer/ContactSyncModel.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "sync/SyncLink.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMutex>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace qm::test {

// Counts whole seconds from one fixed UTC instant, so equal arguments give equal times in each
// test. A negative argument goes back: at(60) is 09:31:00Z, at(-500) is 09:21:40Z.
inline QDateTime at(int secondsAfterBase)
{
    return QDateTime::fromSecsSinceEpoch(1741944600 + secondsAfterBase, Qt::UTC); // 2025-03-14T09:30:00Z
}

inline QString u(const char16_t* s) { return QString::fromUtf16(s); }

// Collects the messages of the "sync" log category while it lives.
class LogCatcher {
public:
    // The pointer is set before the handler goes in, because handle() drops a message when
    // current() is null. There is one such pointer for the process, so only one catcher may live
    // at a time.
    LogCatcher()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&LogCatcher::handle);
    }
    // Undoes the constructor in reverse: the former handler is back before the pointer is cleared.
    ~LogCatcher()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QStringList lines() const { return lines_; }
    // Matches the start of a line, case included, so a test can leave out a variable tail. Text in
    // the middle of a line is not found.
    bool contains(const QString& prefix) const
    {
        for (const QString& l : lines_)
            if (l.startsWith(prefix)) return true;
        return false;
    }
    // Gives the earliest matching line, or a null string when there is none.
    QString first(const QString& prefix) const
    {
        for (const QString& l : lines_)
            if (l.startsWith(prefix)) return l;
        return {};
    }

private:
    // Qt takes a plain function pointer as message handler, with no room for an object. The static
    // handle() therefore finds its catcher through this variable.
    static LogCatcher*& current()
    {
        static LogCatcher* c = nullptr;
        return c;
    }
    static void handle(QtMsgType, const QMessageLogContext& ctx, const QString& msg)
    {
        // The category may be null, so it is tested before the comparison. Messages of other
        // categories are neither kept nor passed on to the previous handler.
        if (current() && ctx.category && QLatin1String(ctx.category) == QLatin1String("com.quillmere.mac.sync"))
            current()->lines_.append(msg);
    }
    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};

class SyncFixture : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the folder declared first outlives the container
    // whose store file lies in it.
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container;
    // Borrowed from the container: valid only until openStore() or TearDown() replaces or drops
    // that container.
    ModelContext* ctx = nullptr;

    void SetUp() override
    {
        // Must come before the next line, so that the device id is written to the memory backend.
        setKeychainBackend(makeMemoryKeychainBackend());
        saveKeychainString(QStringLiteral("DESKTOP-DEVICE"), QString::fromLatin1(deviceUUIDAccount));
        // The settings object is shared by the whole process, so a name left by something else is
        // cleared before the test starts.
        AppSettings::shared().setDisplayName(QString());
        openStore();
    }
    // The container goes first, while the keychain backend is still in place. The display name is
    // cleared again so that a name set by this test does not reach the next one.
    void TearDown() override
    {
        container.reset();
        AppSettings::shared().setDisplayName(QString());
        setKeychainBackend(nullptr);
    }

    QString storePath() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }
    // Opens the store file, or opens it again. The old container is destroyed first, so records
    // fetched or built through it must not be used afterwards: keep their ids and fetch them anew.
    // What should survive the reopening has to be stored with save() beforehand.
    void openStore()
    {
        container.reset();
        QString error;
        container = makeContainer(storePath(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        ctx = container->mainContext();
        ctx->setAutosaveInterval(0);
    }
    // Fails the test with the store's own error text when the context cannot be saved.
    void save()
    {
        QString error;
        ASSERT_TRUE(ctx->save(&error)) << error.toStdString();
    }

    // The event is inserted but not saved. Its creation and update times are both at(0), which
    // tests rely on when they check whether a time was overwritten.
    Event* makeEvent(const QString& name = QStringLiteral("Expo"))
    {
        auto* e = new Event(QUuid::createUuid(), name, std::nullopt, std::nullopt, std::nullopt, std::nullopt, at(0),
                            at(0));
        ctx->insert(e);
        return e;
    }

    // A stored contact of the event; adjust it through the returned pointer.
    Contact* makeContact(Event* event, const QString& first, const QString& last, const QString& company)
    {
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.event = event;
        f.syncID = QUuid::createUuid();
        f.firstName = first;
        f.lastName = last;
        f.company = company;
        f.source = Contact::ContactSource::manual;
        f.status = Contact::MeetingStatus::notMet;
        f.syncCount = 1;
        auto* c = new Contact(f);
        ctx->insert(c);
        return c;
    }

    // Sets both times to the same offset: 900 gives 09:45:00Z for creation and update. Like the
    // other builders, it inserts without saving.
    Opportunity* makeOpportunity(Event* event, const QString& company, int updatedAt = 0)
    {
        auto* o = new Opportunity(QStringLiteral("Deal"), company, event);
        o->setUpdatedAt(at(updatedAt));
        o->setCreatedAt(at(updatedAt));
        ctx->insert(o);
        return o;
    }
};

// The fixture with a pipeline manager of its own, over a settings file in
// the temporary folder, for the snapshot tests.
class PipelineFixture : public SyncFixture {
protected:
    // Declared before the pipeline, which is given a raw pointer to it, so that it is destroyed
    // after the pipeline.
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<PipelineManager> pipeline;

    void SetUp() override
    {
        // The base comes first: it opens the store in the temporary folder that also takes the
        // settings file.
        SyncFixture::SetUp();
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        pipeline = std::make_unique<PipelineManager>(settings.get());
    }
    void TearDown() override
    {
        // Reverse of SetUp(): the pipeline goes before the settings it points to, and both before
        // the store is closed.
        pipeline.reset();
        settings.reset();
        SyncFixture::TearDown();
    }
};

// A link to no phone, for a sync service driven by calling its handlers:
// nothing is paired and nothing can be sent.
class NoPhoneLink : public SyncLink {
public:
    bool isPaired() const override { return false; }
    // Refuses each envelope without looking at it. The error text is optional, so a null pointer
    // is accepted.
    bool send(const SyncEnvelope&, QString* error) override
    {
        if (error) *error = QStringLiteral("Not connected to peer");
        return false;
    }
    void handleHandshake(const PairHandshakePayload&) override {}
};

// Each call makes fresh ids, so two results stand for two people even when the names are equal;
// copy one to send the same person twice. Optionals not set here stay absent. Source and status
// are written as wire strings, not as the enumerators a stored contact takes.
inline ContactSyncModel wireContact(const QString& first = QStringLiteral("Anna"),
                                    const QString& last = QStringLiteral("Smith"),
                                    const QString& company = QStringLiteral("Acme"))
{
    ContactSyncModel w;
    w.id = QUuid::createUuid();
    w.syncID = QUuid::createUuid();
    w.firstName = first;
    w.lastName = last;
    w.company = company;
    w.source = QStringLiteral("scanned");
    w.status = QStringLiteral("notMet");
    w.isTarget = false;
    w.isFavorite = false;
    w.actionPlanEditedByUser = false;
    return w;
}

// A text note with new ids, created at at(60), one minute after the base time. Fields not set
// here, such as the author, keep their defaults.
inline ContactSyncModel::NoteSyncModel wireNote(const QString& text = QStringLiteral("Met at booth"))
{
    ContactSyncModel::NoteSyncModel n;
    n.id = QUuid::createUuid();
    n.syncID = QUuid::createUuid();
    n.createdAt = at(60);
    n.noteType = QStringLiteral("text");
    n.textContent = text;
    return n;
}

// Only the update time follows the argument; creation stays at at(0). A test can thus make a form
// newer or older than a stored record by the offset alone.
inline ContactSyncModel::OpportunitySyncModel wireOpportunity(const QString& company = QStringLiteral("Acme"),
                                                              int updatedAt = 0)
{
    ContactSyncModel::OpportunitySyncModel o;
    o.id = QUuid::createUuid();
    o.createdAt = at(0);
    o.updatedAt = at(updatedAt);
    o.title = QStringLiteral("Pilot");
    o.companyName = company;
    o.currency = QStringLiteral("EUR");
    o.stage = QStringLiteral("Interested");
    o.nextStep = QStringLiteral("Call");
    o.suggestedByAI = false;
    return o;
}

} // namespace qm::test
