// A store holding one event, Expo, with Anna (and a note of hers), an
// opportunity and a report, stored and opened again: nothing of it is read
// yet. For the tests of what an incoming message does to what is stored.
#pragma once

#include "SyncFixture.h"

#include "model/CaptureMedia.h"
#include "model/SavedReport.h"
#include "platform/store/ModelContainer.h"

namespace qm::test {

// The ids of what the store holds.
struct StoredIds {
    QUuid eventId, annaId, annaSyncId, noteSyncId, opportunityId, reportId;
};

class StoredExpoFixture : public PipelineFixture, protected StoredIds {
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        Event* event = makeEvent(QStringLiteral("Expo"));
        Contact* anna = makeContact(event, QStringLiteral("Anna"), QStringLiteral("Lee"), QStringLiteral("Acme"));
        anna->setEmail(QStringLiteral("anna@acme.test"));
        auto* note = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), anna, at(10), at(10),
                                     ContactNote::NoteType::text, QStringLiteral("Stored note"));
        ctx->insert(note);
        Opportunity* opportunity = makeOpportunity(event, QStringLiteral("Acme"), 900);
        opportunity->setStage(QStringLiteral("Proposal"));
        auto* report = new SavedReport(QStringLiteral("event"), QStringLiteral("v2"), event);
        report->setGeneratedAt(at(500));
        ctx->insert(report);
        save();
        eventId = event->id();
        annaId = anna->id();
        annaSyncId = anna->syncID();
        noteSyncId = note->syncID();
        opportunityId = opportunity->id();
        reportId = report->id();
        openStore();
    }

    // What the store file holds, read on a connection of its own.
    QStringList stored()
    {
        QString error;
        std::unique_ptr<ModelContainer> other = makeContainer(storePath(), &error);
        if (!other) return { error };
        ModelContext* c = other->mainContext();
        QStringList lines;
        for (Event* e : c->fetch<Event>()) lines << QStringLiteral("event %1").arg(e->name());
        for (Contact* s : c->fetch<Contact>())
            lines << QStringLiteral("contact %1 %2 in %3 title %4")
                         .arg(s->fullName(), s->email().value_or("-"),
                              s->event() ? s->event()->name() : QStringLiteral("-"), s->title().value_or("-"));
        for (ContactNote* n : c->fetch<ContactNote>()) lines << QStringLiteral("note %1").arg(*n->textContent());
        for (Opportunity* o : c->fetch<Opportunity>()) lines << QStringLiteral("opportunity %1").arg(o->stage());
        for (SavedReport* r : c->fetch<SavedReport>()) lines << QStringLiteral("report %1").arg(r->reportContent());
        for (CaptureMedia* m : c->fetch<CaptureMedia>()) lines << QStringLiteral("capture %1").arg(m->imageFileName());
        return lines;
    }

    const StoredIds& ids() const { return *this; }
};

} // namespace qm::test
