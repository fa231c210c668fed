// AI follow-up drafts: one at a time and in resumable batches.
#include "sync/SyncService.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "platform/LogCategories.h"
#include "platform/UuidText.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ModelContainer.h"
#include "sync/FollowUpPrompt.h"
#include "sync/TextMatching.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QTimer>

namespace qm {

// One running batch of drafts: ids only, fetched again at every step, so a
// record deleted meanwhile never dangles.
struct SyncService::Batch {
    QUuid batchID;
    QUuid eventID;
    FollowUpDraft::Tone tone = FollowUpDraft::Tone::neutral;
    QList<QUuid> contactIDs;
    QStringList contactNames; // names as the batch started, for the progress of contacts deleted since
    int next = 0;
    int completed = 0;
    int failed = 0;
};

void SyncService::requestAIText(const QString& prompt, FollowUpDraft::Tone tone, const QList<QUuid>& contactIDs,
                                AICompletion done)
{
    const QJsonArray messages{ QJsonObject{ { QStringLiteral("role"), QStringLiteral("user") },
                                            { QStringLiteral("content"), prompt } } };
    QPointer<SyncService> self(this);
    proxy_->sendAIRequest(
        QStringLiteral("followup_plan"), messages, std::nullopt, std::nullopt,
        [self, prompt, tone, contactIDs, done](const MacProxyService::Result& result) {
            MacProxyError failure;
            if (const auto* reply = std::get_if<AIProxyReply>(&result)) {
                auto text = MacProxyService::replyText(*reply);
                if (const auto* t = std::get_if<QString>(&text)) {
                    done(AIText{ *t, reply->provider });
                    return;
                }
                failure = std::get<MacProxyError>(text);
            } else {
                failure = std::get<MacProxyError>(result);
            }
            qCCritical(lcProxy, "Direct proxy failed: %s", qUtf8Printable(failure.description()));
            if (!self || !self->isPaired()) {
                done(failure);
                return;
            }
            qCInfo(lcProxy, "Falling back to iPhone relay");
            self->relayAIRequest(prompt, tone, contactIDs, done);
        });
}

void SyncService::generateFollowUp(Contact& contact, Event& event, FollowUpDraft::Tone tone,
                                   const std::optional<QUuid>& draftID)
{
    if (generatingDraftForContactID_ || batchGenerationState_.generating) {
        qCCritical(lcSync, "Already generating a draft — ignoring duplicate request");
        return;
    }
    const QUuid contactID = contact.id();
    const QString contactName = contact.fullName();
    setGeneratingDraftForContactID(contactID);
    const QString prompt = buildFollowUpPrompt(contact, event, tone);

    QPointer<SyncService> self(this);
    requestAIText(prompt, tone, { contactID }, [self, contactID, contactName, tone, draftID](const AIResult& r) {
        if (!self) return;
        if (const auto* failure = std::get_if<MacProxyError>(&r)) {
            qCCritical(lcSync, "Follow-up generation failed: %s", qUtf8Printable(failure->description()));
        } else if (Contact* c = self->findContact(contactID)) {
            const AIText& text = std::get<AIText>(r);
            const FollowUpReply parsed = parseFollowUpReply(text.text, c->fullName());
            // Generating until the draft is stored (or its save failed): a
            // save put off behind an import ends later.
            self->saveDraft(parsed.subject, parsed.body, tone, text.provider, *c, draftID,
                            [self](bool, const QString&) {
                                if (self) self->setGeneratingDraftForContactID(std::nullopt);
                            });
            return;
        } else {
            qCCritical(lcSync, "Follow-up generation failed: contact %s no longer exists",
                       qUtf8Printable(contactName));
        }
        self->setGeneratingDraftForContactID(std::nullopt);
    });
}

void SyncService::saveDraft(const QString& subject, const QString& body, FollowUpDraft::Tone tone,
                            const std::optional<QString>& provider, Contact& contact,
                            const std::optional<QUuid>& draftID, DraftSaved done)
{
    ModelContext& ctx = context();
    FollowUpDraft* draft = draftID ? ctx.find<FollowUpDraft>(*draftID) : nullptr;
    const bool rewritten = draft != nullptr;
    if (draft) {
        draft->setSubject(subject);
        draft->setBody(body);
        draft->setToneValue(tone);
        draft->setAiProvider(provider);
        draft->setEditedAt(QDateTime::currentDateTimeUtc());
        draft->setStatusValue(FollowUpDraft::Status::draft);
    } else {
        draft = new FollowUpDraft(subject, body, tone, QStringLiteral("en"), provider, &contact);
        ctx.insert(draft);
    }
    const QString name = contact.fullName();
    storeDraft(*draft, !rewritten, [name, subject, rewritten, done = std::move(done)](bool stored, const QString& error) {
        if (!stored)
            qCCritical(lcSync, "Follow-up draft for %s could not be saved: %s", qUtf8Printable(name),
                       qUtf8Printable(error));
        else if (rewritten)
            qCInfo(lcSync, "Regenerated draft for %s", qUtf8Printable(name));
        else
            qCInfo(lcSync, "Created follow-up draft for %s: '%s'", qUtf8Printable(name), qUtf8Printable(subject));
        if (done) done(stored, error);
    });
}

namespace {

// The attribute values of a draft, to tell whether it changed since they were taken.
QVariantList draftAttributeValues(const FollowUpDraft& draft)
{
    QVariantList values;
    for (const PropertyDescription& p : draft.entityDescription().properties)
        if (!p.isRelationship()) values.append(draft.value(p.index));
    return values;
}

} // namespace

void SyncService::storeDraft(FollowUpDraft& draft, bool isNew, DraftSaved ended)
{
    ModelContext& ctx = context();
    const QUuid draftID = draft.id();
    // A new draft as it was made: one whose save fails is taken back out only
    // while it still is so.
    QVariantList made;
    if (isNew) made = draftAttributeValues(draft);
    QPointer<SyncService> self(this);
    auto settle = [self, draftID, isNew, made = std::move(made), ended = std::move(ended)](bool stored,
                                                                                          QString error) {
        if (!self) return;
        // A new draft that was not written is taken back out, so that no
        // draft shows that the store does not hold (nor is saved later
        // behind a failure already reported). Not one the user changed while
        // its save was put off: that would lose what they typed. It stays,
        // its changes pending, and a later save stores it.
        if (!stored && isNew) {
            if (FollowUpDraft* d = self->context().find<FollowUpDraft>(draftID)) {
                QString kept;
                if (draftAttributeValues(*d) != made)
                    error = QStringLiteral("%1; the draft was edited since it was made, so it is kept unsaved "
                                           "until a later save stores it")
                                .arg(error);
                else if (!self->context().remove(d, &kept))
                    error = QStringLiteral("%1; the draft could not be taken back out (%2), so it is kept unsaved "
                                           "until a later save stores it")
                                .arg(error, kept);
            }
        }
        ended(stored, error);
    };
    QString error;
    switch (ctx.saveOrPutOff(&error)) {
    case ModelContext::SaveOutcome::Saved:
        settle(true, QString());
        break;
    case ModelContext::SaveOutcome::Failed:
        settle(false, error);
        break;
    case ModelContext::SaveOutcome::PutOff:
        // Rows are being written apart (an import): the save runs once they
        // are written, and the draft counts as stored only then.
        ctx.whenSaved(this, std::move(settle));
        break;
    }
}

QList<Contact*> SyncService::contactsNeedingDrafts(Event& event) const
{
    QSet<QUuid> drafted;
    for (const FollowUpDraft* d : context().fetch<FollowUpDraft>())
        if (const Contact* c = d->contact()) drafted.insert(c->id());

    QList<Contact*> out;
    for (Contact* c : event.contacts()) {
        if (c->status() != QLatin1String("met")) continue;
        if (drafted.contains(c->id())) continue;
        bool eligible = !c->notes().isEmpty();
        if (!eligible && c->event()) {
            const QString key = companyKey(c->company());
            if (!key.isEmpty()) {
                for (const Opportunity* o : c->event()->opportunities())
                    if (companyKey(o->companyName()) == key) eligible = true;
            }
        }
        if (eligible) out.append(c);
    }
    return out;
}

void SyncService::startBatchGeneration(const QList<Contact*>& contacts, Event& event, FollowUpDraft::Tone tone)
{
    if (batchGenerationState_.generating || generatingDraftForContactID_) {
        qCCritical(lcSync, "Already generating drafts — ignoring batch request");
        return;
    }
    if (contacts.isEmpty()) return;

    auto batch = std::make_shared<Batch>();
    batch->batchID = QUuid::createUuid();
    batch->eventID = event.id();
    batch->tone = tone;
    for (const Contact* c : contacts.mid(0, maxBatchSize)) {
        batch->contactIDs.append(c->id());
        batch->contactNames.append(c->fullName());
    }
    setBatchCancelled(false);

    QSettings settings;
    settings.setValue(QLatin1String(incompleteBatchEventIDKey), uuidText(event.id()));
    settings.setValue(QLatin1String(incompleteBatchToneKey), toRaw(tone));
    settings.sync();

    const int total = int(batch->contactIDs.size());
    setBatchGenerationState({ true, batch->batchID, total, 0, 0, batch->contactNames.first() });
    qCInfo(lcSync, "Starting batch draft generation: %ld contacts, batchID=%s", long(total),
           qUtf8Printable(batch->batchID.toString(QUuid::WithoutBraces)));
    QTimer::singleShot(0, this, [this, batch] { runBatchStep(batch); });
}

void SyncService::runBatchStep(std::shared_ptr<Batch> batch)
{
    const int total = int(batch->contactIDs.size());
    if (batch->next >= total) {
        finishBatch(batch);
        return;
    }
    if (batchCancelled_) {
        qCInfo(lcSync, "Batch generation cancelled after %ld of %ld", long(batch->completed), long(total));
        finishBatch(batch);
        return;
    }
    const int index = batch->next++;
    Contact* contact = findContact(batch->contactIDs[index]);
    Event* event = findEvent(batch->eventID);
    setBatchGenerationState({ true, batch->batchID, total, batch->completed, batch->failed,
                              contact ? contact->fullName() : batch->contactNames[index] });
    if (!contact || !event) {
        qCCritical(lcSync, "Batch draft failed for %s: %s", qUtf8Printable(batch->contactNames[index]),
                   contact ? "the event no longer exists" : "the contact no longer exists");
        ++batch->failed;
        QTimer::singleShot(0, this, [this, batch] { runBatchStep(batch); });
        return;
    }
    QPointer<SyncService> self(this);
    generateBatchDraft(*contact, *event, batch->tone, batch->batchID, [self, batch](bool written) {
        if (!self) return;
        if (written)
            ++batch->completed;
        else
            ++batch->failed;
        self->runBatchStep(batch);
    });
}

void SyncService::finishBatch(const std::shared_ptr<Batch>& batch)
{
    clearIncompleteBatchRecord();
    setBatchGenerationState(BatchGenerationState::idle());
    setBatchCancelled(false);
    qCInfo(lcSync, "Batch generation complete: %ld succeeded, %ld failed out of %ld", long(batch->completed),
           long(batch->failed), long(batch->contactIDs.size()));
}

void SyncService::generateBatchDraft(Contact& contact, Event& event, FollowUpDraft::Tone tone, const QUuid& batchID,
                                     std::function<void(bool)> done)
{
    const QString prompt = buildFollowUpPrompt(contact, event, tone);
    const QUuid contactID = contact.id();
    const QString contactName = contact.fullName();
    QPointer<SyncService> self(this);
    requestAIText(prompt, tone, { contactID }, [self, contactID, contactName, tone, batchID, done](const AIResult& r) {
        if (!self) return;
        if (const auto* failure = std::get_if<MacProxyError>(&r)) {
            qCCritical(lcSync, "Batch draft failed for %s: %s", qUtf8Printable(contactName),
                       qUtf8Printable(failure->description()));
            done(false);
            return;
        }
        Contact* c = self->findContact(contactID);
        if (!c) {
            qCCritical(lcSync, "Batch draft failed for %s: the contact no longer exists", qUtf8Printable(contactName));
            done(false);
            return;
        }
        const AIText& text = std::get<AIText>(r);
        const FollowUpReply parsed = parseFollowUpReply(text.text, c->fullName());
        auto* draft = new FollowUpDraft(parsed.subject, parsed.body, tone, QStringLiteral("en"), text.provider, c);
        draft->setBatchID(batchID);
        self->context().insert(draft);
        // Counted only once stored: behind an import the batch goes on once
        // the put-off save has run; a draft not written is taken back out so
        // that the store and the batch's count agree (one the user edited
        // meanwhile stays, unsaved, and counts as failed).
        const QString name = c->fullName();
        self->storeDraft(*draft, true, [name, subject = parsed.subject, done](bool stored, const QString& error) {
            if (!stored) {
                qCCritical(lcSync, "Batch draft failed for %s: %s", qUtf8Printable(name), qUtf8Printable(error));
                done(false);
                return;
            }
            qCInfo(lcSync, "Batch draft created for %s: '%s'", qUtf8Printable(name), qUtf8Printable(subject));
            done(true);
        });
    });
}

void SyncService::cancelBatchGeneration()
{
    if (!batchGenerationState_.generating) return;
    setBatchCancelled(true);
    clearIncompleteBatchRecord();
    qCInfo(lcSync, "Batch generation cancellation requested");
}

void SyncService::clearIncompleteBatchRecord()
{
    QSettings settings;
    settings.remove(QLatin1String(incompleteBatchEventIDKey));
    settings.remove(QLatin1String(incompleteBatchToneKey));
    settings.sync();
}

std::optional<std::pair<QUuid, FollowUpDraft::Tone>> SyncService::incompleteBatch() const
{
    QSettings settings;
    const QVariant idValue = settings.value(QLatin1String(incompleteBatchEventIDKey));
    const QVariant toneValue = settings.value(QLatin1String(incompleteBatchToneKey));
    if (!idValue.isValid() || !toneValue.isValid()) return std::nullopt;
    const std::optional<QUuid> id = SyncJson::parseUuid(idValue.toString().toUtf8());
    const std::optional<FollowUpDraft::Tone> tone = fromRaw<FollowUpDraft::Tone>(toneValue.toString());
    if (!id || !tone) return std::nullopt;
    return std::pair{ *id, *tone };
}

void SyncService::resumeIncompleteBatch(int delayMsec)
{
    QTimer::singleShot(delayMsec, this, [this] {
        const auto record = incompleteBatch();
        if (!record) return;
        Event* event = findEvent(record->first);
        const QList<Contact*> contacts = event ? contactsNeedingDrafts(*event) : QList<Contact*>{};
        if (contacts.isEmpty()) {
            clearIncompleteBatchRecord();
            return;
        }
        qCInfo(lcSync, "Resuming interrupted batch for %s", qUtf8Printable(event->name()));
        startBatchGeneration(contacts, *event, record->second);
    });
}

} // namespace qm
