// A real store in a temporary folder with one event, and short ways to add
// contacts, opportunities and drafts to it for the company and opportunity
// logic tests.
#pragma once

#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using qm::Event;
using qm::Contact;
using qm::Opportunity;
using qm::FollowUpDraft;

namespace qmtest {

// Members are destroyed in reverse order, so the container goes before dir deletes the folder that
// holds its store file; keep dir first. ctx is a plain pointer obtained from the container and
// must not be used after it.
struct PeopleFixture {
    QTemporaryDir dir;
    std::unique_ptr<qm::ModelContainer> container;
    qm::ModelContext* ctx = nullptr;
    Event* event = nullptr;

    PeopleFixture()
    {
        QString error;
        container = qm::makeContainer(QDir(dir.path()).filePath(QStringLiteral("QuillmereMac.store")), &error);
        EXPECT_TRUE(container) << qPrintable(error);
        ctx = container->mainContext();
        event = addEvent(QStringLiteral("Summit"));
    }

    // Inserts without saving, as do the other helpers, so tests work with what the context holds.
    // A second event lets a test check that its contacts stay apart.
    Event* addEvent(const QString& name)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto* e = new Event(QUuid::createUuid(), name, now, now, now, std::nullopt, now, now);
        ctx->insert(e);
        return e;
    }

    // Tests fill this by position, so the order of the fields matters; a new one belongs at the
    // end, with a default.
    struct Person {
        QString first;
        QString last;
        QString company;
        Contact::MeetingStatus status = Contact::MeetingStatus::notMet;
        std::optional<int> rating{};
        std::optional<QString> owner{};
        QStringList alsoMetBy{};
        bool target = false;
    };

    // A null event means the fixture's own. Each call makes fresh ids, so people with equal names
    // remain separate contacts.
    Contact* add(const Person& p, Event* in = nullptr)
    {
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.event = in ? in : event;
        f.syncID = QUuid::createUuid();
        f.firstName = p.first;
        f.lastName = p.last;
        f.company = p.company;
        f.status = p.status;
        f.interactionRating = p.rating;
        f.ownedBy = p.owner;
        f.alsoMetBy = p.alsoMetBy;
        f.isTarget = p.target;
        auto* c = new Contact(f);
        ctx->insert(c);
        return c;
    }

    // The fixed surname gives each such contact a full name with a blank in it, which matters to a
    // search by member name.
    Contact* add(const QString& first, const QString& company)
    {
        return add(Person{ first, QStringLiteral("Doe"), company });
    }

    // Joins the fixture's own event, and leaves the value absent rather than 0 unless one is
    // given.
    Opportunity* deal(const QString& title, const QString& company, std::optional<double> value = std::nullopt,
                      const QString& currency = QStringLiteral("USD"))
    {
        auto* o = new Opportunity(title, company, event);
        o->setValue(value);
        o->setCurrency(currency);
        ctx->insert(o);
        return o;
    }

    // Tied to a contact rather than to an event. Each call adds another draft, so one person can
    // have several with different statuses.
    FollowUpDraft* draft(Contact* to, FollowUpDraft::Status status = FollowUpDraft::Status::draft)
    {
        auto* d = new FollowUpDraft(QStringLiteral("Hello"), QStringLiteral("Hi"), FollowUpDraft::Tone::warm,
                                    QStringLiteral("en"), std::nullopt, to);
        d->setStatusValue(status);
        ctx->insert(d);
        return d;
    }
};

} // namespace qmtest
