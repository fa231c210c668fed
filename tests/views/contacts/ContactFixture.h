// A small store file for the contact view tests: one event and helpers that
// add contacts, notes, captures, drafts and opportunities to it.
#pragma once

#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

using qm::Event;
using qm::Contact;
using qm::ContactNote;
using qm::Opportunity;
using qm::FollowUpDraft;

namespace qmtest {

// The container is declared after the directory, so it is destroyed first and the store is closed
// before its folder is deleted. ctx and event are plain pointers set up by the constructor; every
// helper below works through them.
struct ContactStore {
    QTemporaryDir dir;
    std::unique_ptr<qm::ModelContainer> container;
    qm::ModelContext* ctx = nullptr;
    Event* event = nullptr;

    QString path() const { return QDir(dir.path()).filePath(QStringLiteral("contacts.store")); }
    // All times fall on one fixed day in UTC, so at(15) is six hours after at(9) whatever the
    // machine's time zone.
    static QDateTime at(int hour, int minute = 0)
    {
        return QDateTime(QDate(2026, 5, 4), QTime(hour, minute), QTimeZone::utc());
    }

    // The event is inserted but not saved. A test that needs it in the file calls save().
    ContactStore()
    {
        QString error;
        container = qm::makeContainer(path(), &error);
        EXPECT_TRUE(container) << qPrintable(error);
        ctx = container->mainContext();
        event = new Event(QUuid::createUuid(), QStringLiteral("Expo"), at(9), at(9), at(9), QStringLiteral("Porto"),
                          at(9), at(9));
        ctx->insert(event);
    }

    // fill runs after the defaults are set and before the contact is built, so it can override any
    // of them. A null in means the fixture's own event. Nothing is saved here.
    Contact* add(const QString& first, const QString& last = {}, const QString& company = QStringLiteral("Acme"),
                 const std::function<void(Contact::Fields&)>& fill = {}, Event* in = nullptr)
    {
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.event = in ? in : event;
        f.syncID = QUuid::createUuid();
        f.firstName = first;
        f.lastName = last;
        f.company = company;
        if (fill) fill(f);
        auto* c = new Contact(f);
        ctx->insert(c);
        return c;
    }

    // Both dates of the note get the same moment.
    ContactNote* note(Contact* c, ContactNote::NoteType type, const QDateTime& when)
    {
        auto* n = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), c, when, when, type);
        ctx->insert(n);
        return n;
    }

    // A null c makes a draft that belongs to no contact. The date goes through the setter because
    // it is not among the constructor's arguments.
    FollowUpDraft* draft(Contact* c, const QDateTime& when, const QString& subject = QStringLiteral("Hello"))
    {
        auto* d = new FollowUpDraft(subject, QStringLiteral("Body"), FollowUpDraft::Tone::neutral,
                                    QStringLiteral("en"), std::nullopt, c);
        d->setGeneratedAt(when);
        ctx->insert(d);
        return d;
    }

    Opportunity* opportunity(const QString& title, const QString& company)
    {
        auto* o = new Opportunity(title, company, event);
        ctx->insert(o);
        return o;
    }

    // A failed save fails the test with the store's own error text but does not stop it; the
    // result lets the caller decide.
    bool save()
    {
        QString error;
        const bool ok = ctx->save(&error);
        EXPECT_TRUE(ok) << qPrintable(error);
        return ok;
    }
};

} // namespace qmtest
