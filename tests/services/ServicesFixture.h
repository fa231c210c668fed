// A small real store in a temporary folder, with helpers that insert events,
// contacts, notes, opportunities and drafts, and a runner for python3 helpers
// that read the outputs back with real parsers.
#pragma once

// Contacts are made with designated initialisers that name only the fields a
// test cares about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using qm::Event;
using qm::Contact;
using qm::ContactNote;
using qm::Opportunity;
using qm::FollowUpDraft;

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qm::testing {

class StoreFixture {
public:
    StoreFixture()
    {
        QString error;
        container_ = makeContainer(dir_.filePath(QStringLiteral("QuillmereMac.store")), &error);
        EXPECT_TRUE(container_) << error.toStdString();
        context = container_->mainContext();
    }

    Event* event(const QString& name, const std::optional<QString>& location = std::nullopt)
    {
        auto* e = new Event(QUuid::createUuid(), name, std::nullopt, std::nullopt, std::nullopt, location,
                            QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
        context->insert(e);
        return e;
    }

    Contact* contact(Event* e, Contact::Fields fields)
    {
        fields.id = QUuid::createUuid();
        fields.syncID = QUuid::createUuid();
        fields.event = e;
        auto* c = new Contact(fields);
        context->insert(c);
        return c;
    }

    ContactNote* note(Contact* c, const QString& text)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto* n = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), c, now, now, ContactNote::NoteType::text,
                                  text, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                                  std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
                                  QStringLiteral("Tester"), QStringLiteral("TEST-DEVICE"));
        context->insert(n);
        return n;
    }

    Opportunity* opportunity(Event* e, const QString& title, const QString& company, const QString& stage,
                             std::optional<double> value = std::nullopt,
                             const QString& currency = QStringLiteral("USD"))
    {
        auto* o = new Opportunity(title, company, e);
        o->setStage(stage);
        o->setValue(value);
        o->setCurrency(currency);
        context->insert(o);
        return o;
    }

    FollowUpDraft* draft(Contact* c, const QString& subject, const QString& body)
    {
        auto* d =
            new FollowUpDraft(subject, body, FollowUpDraft::Tone::neutral, QStringLiteral("en"), std::nullopt, c);
        context->insert(d);
        return d;
    }

    ~StoreFixture() { close(); }
    // Closed, the store is its one file: its own connection closes last and
    // removes the log files.
    void close()
    {
        container_.reset();
        context = nullptr;
        const QString store = path(QStringLiteral("QuillmereMac.store"));
        for (const char* suffix : { "-wal", "-shm" })
            EXPECT_FALSE(QFile::exists(store + QLatin1String(suffix))) << "left behind: " << suffix;
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    ModelContext* context = nullptr;

private:
    QTemporaryDir dir_;
    std::unique_ptr<ModelContainer> container_;
};

// Runs a python3 program with input on stdin; gives its stdout parsed as JSON.
inline QJsonDocument runPython(const QString& program, const QByteArray& input)
{
    QProcess p;
    p.start(QStringLiteral("python3"), { QStringLiteral("-c"), program });
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &parseError);
    EXPECT_EQ(parseError.error, QJsonParseError::NoError) << err.toStdString();
    return doc;
}

// Runs the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int msec)
{
    QDeadlineTimer deadline(msec);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline void spinFor(int msec)
{
    QDeadlineTimer deadline(msec);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace qm::testing
