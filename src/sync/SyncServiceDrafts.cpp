// AI follow-up drafts: one at a time and in resumable batches.
#include "sync/SyncService.h"
#include "platform/AppSettings.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "platform/LogCategories.h"
#include "platform/UuidText.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoredChange.h"
#include "sync/FollowUpPrompt.h"
#include "sync/TextMatching.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QTimer>

namespace qm {

namespace {

// Why an answer was not given: a read of the store failed (seen by watch, or
// answered with the error unread).
QString unreadText(const ReadWatch& watch, const QString& unread = QString())
{
    return QStringLiteral("the store could not be read (%1)").arg(watch.failed() ? watch.error() : unread);
}

} // namespace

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
            self->setGeneratingDraftForContactID(std::nullopt);
            return;
        }
        // The contact and the name a reply without a subject is given: a
        // read that failed is no contact and no name, and makes no draft.
        const ReadWatch watch(&self->context());
        Contact* c = self->findContact(contactID);
        const QString name = c ? c->fullName() : QString();
        if (watch.failed()) {
            qCCritical(lcSync, "Follow-up generation failed: %s", qUtf8Printable(unreadText(watch)));
        } else if (c) {
            const AIText& text = std::get<AIText>(r);
            const FollowUpReply parsed = parseFollowUpReply(text.text, name);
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
    const QString name = contact.fullName();
    auto told = [name, subject, done = std::move(done)](bool stored, bool rewritten, const QString& error) {
        if (!stored)
            qCCritical(lcSync, "Follow-up draft for %s could not be saved: %s", qUtf8Printable(name),
                       qUtf8Printable(error));
        else if (rewritten)
            qCInfo(lcSync, "Regenerated draft for %s", qUtf8Printable(name));
        else
            qCInfo(lcSync, "Created follow-up draft for %s: '%s'", qUtf8Printable(name), qUtf8Printable(subject));
        if (done) done(stored, error);
    };
    if (!draftID) {
        auto* draft = new FollowUpDraft(subject, body, tone, QStringLiteral("en"), provider, &contact);
        ctx.insert(draft);
        storeDraft(*draft, true, [told](bool stored, const QString& error) { told(stored, false, error); });
        return;
    }
    // A rewrite is a change of its own (see storeChange()): made and saved
    // whole, or taken back whole when its save fails or a read it makes
    // fails, so that no later save stores what was told failed. A draft
    // deleted by then is written anew.
    auto rewritten = std::make_shared<bool>(false);
    Contact* to = &contact; // records live as long as their context
    auto change = [&ctx, id = *draftID, subject, body, tone, provider, to, rewritten](QString* error) {
        const ReadWatch watch(&ctx);
        QString unread;
        FollowUpDraft* draft = ctx.find<FollowUpDraft>(id, &unread);
        if (!unread.isEmpty() || watch.failed()) {
            *error = unreadText(watch, unread);
            return false;
        }
        if (!draft) {
            if (to->isDeleted()) {
                *error = QStringLiteral("the contact no longer exists");
                return false;
            }
            draft = new FollowUpDraft(subject, body, tone, QStringLiteral("en"), provider, to);
            ctx.insert(draft);
            return true;
        }
        *rewritten = true;
        draft->setSubject(subject);
        draft->setBody(body);
        draft->setToneValue(tone);
        draft->setAiProvider(provider);
        draft->setEditedAt(QDateTime::currentDateTimeUtc());
        draft->setStatusValue(FollowUpDraft::Status::draft);
        return true;
    };
    storeChange(ctx, this, std::move(change), [told, rewritten](const ChangeOutcome& outcome) {
        told(outcome.stored(), *rewritten, outcome.error);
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

QList<Contact*> SyncService::contactsNeedingDrafts(Event& event, QString* error) const
{
    // Every read below decides who is drafted for: one that failed (drafts
    // read as none, notes as none) answers nobody, never everybody.
    const ReadWatch watch(&context());
    QString unread;
    QSet<QUuid> drafted;
    for (const FollowUpDraft* d : context().fetch<FollowUpDraft>({}, &unread))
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
    if (!unread.isEmpty() || watch.failed()) {
        const QString why = QStringLiteral("The contacts needing a draft could not be read: %1").arg(unreadText(watch, unread));
        qCCritical(lcSync, "%s", qUtf8Printable(why));
        if (error) *error = why;
        return {};
    }
    if (error) error->clear();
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
    const ReadWatch watch(&context());
    for (const Contact* c : contacts.mid(0, maxBatchSize)) {
        batch->contactIDs.append(c->id());
        batch->contactNames.append(c->fullName());
    }
    if (watch.failed()) {
        refuseBatch(QStringLiteral("The batch could not start: %1").arg(unreadText(watch)));
        return;
    }
    setBatchCancelled(false);

    QSettings& settings = AppSettings::shared().store();
    settings.setValue(QLatin1String(incompleteBatchEventIDKey), uuidText(event.id()));
    settings.setValue(QLatin1String(incompleteBatchToneKey), toRaw(tone));
    settings.sync();

    const int total = int(batch->contactIDs.size());
    setBatchGenerationState({ true, batch->batchID, total, 0, 0, batch->contactNames.first(), {} });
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
    const int index = batch->next;
    // Whom the step writes for and what it asks: a read that failed is no
    // answer (not a contact gone, not a blank prompt), and stops the batch
    // where it is; it resumes from its record once the store reads.
    const ReadWatch watch(&context());
    Contact* contact = findContact(batch->contactIDs[index]);
    Event* event = findEvent(batch->eventID);
    const QString name = contact ? contact->fullName() : batch->contactNames[index];
    const QString prompt = contact && event ? buildFollowUpPrompt(*contact, *event, batch->tone) : QString();
    if (watch.failed()) {
        stopBatch(batch, unreadText(watch));
        return;
    }
    ++batch->next;
    setBatchGenerationState({ true, batch->batchID, total, batch->completed, batch->failed, name, {} });
    if (!contact || !event) {
        qCCritical(lcSync, "Batch draft failed for %s: %s", qUtf8Printable(batch->contactNames[index]),
                   contact ? "the event no longer exists" : "the contact no longer exists");
        ++batch->failed;
        QTimer::singleShot(0, this, [this, batch] { runBatchStep(batch); });
        return;
    }
    QPointer<SyncService> self(this);
    requestBatchDraft(prompt, contact->id(), name, batch->tone, batch->batchID,
                      [self, batch](bool written, const QString& unread) {
                          if (!self) return;
                          if (!unread.isEmpty()) {
                              self->stopBatch(batch, unread);
                              return;
                          }
                          if (written)
                              ++batch->completed;
                          else
                              ++batch->failed;
                          self->runBatchStep(batch);
                      });
}

void SyncService::stopBatch(const std::shared_ptr<Batch>& batch, const QString& reason)
{
    // The record of the batch stays: it resumes with the contacts still
    // needing a draft.
    qCCritical(lcSync, "Batch generation stopped after %ld of %ld: %s", long(batch->completed + batch->failed),
               long(batch->contactIDs.size()), qUtf8Printable(reason));
    BatchGenerationState stopped;
    stopped.stoppedBecause = QStringLiteral("The batch stopped: %1").arg(reason);
    setBatchGenerationState(stopped);
    setBatchCancelled(false);
}

void SyncService::refuseBatch(const QString& reason)
{
    qCCritical(lcSync, "%s", qUtf8Printable(reason));
    BatchGenerationState refused;
    refused.stoppedBecause = reason;
    setBatchGenerationState(refused);
}

void SyncService::finishBatch(const std::shared_ptr<Batch>& batch)
{
    clearIncompleteBatchRecord();
    setBatchGenerationState(BatchGenerationState::idle());
    setBatchCancelled(false);
    qCInfo(lcSync, "Batch generation complete: %ld succeeded, %ld failed out of %ld", long(batch->completed),
           long(batch->failed), long(batch->contactIDs.size()));
}

void SyncService::requestBatchDraft(const QString& prompt, const QUuid& contactID, const QString& contactName,
                                    FollowUpDraft::Tone tone, const QUuid& batchID,
                                    std::function<void(bool written, const QString& unread)> done)
{
    QPointer<SyncService> self(this);
    requestAIText(prompt, tone, { contactID }, [self, contactID, contactName, tone, batchID, done](const AIResult& r) {
        if (!self) return;
        if (const auto* failure = std::get_if<MacProxyError>(&r)) {
            qCCritical(lcSync, "Batch draft failed for %s: %s", qUtf8Printable(contactName),
                       qUtf8Printable(failure->description()));
            done(false, QString());
            return;
        }
        const ReadWatch watch(&self->context());
        Contact* c = self->findContact(contactID);
        const QString name = c ? c->fullName() : QString();
        if (watch.failed()) {
            done(false, unreadText(watch));
            return;
        }
        if (!c) {
            qCCritical(lcSync, "Batch draft failed for %s: the contact no longer exists", qUtf8Printable(contactName));
            done(false, QString());
            return;
        }
        const AIText& text = std::get<AIText>(r);
        const FollowUpReply parsed = parseFollowUpReply(text.text, name);
        auto* draft = new FollowUpDraft(parsed.subject, parsed.body, tone, QStringLiteral("en"), text.provider, c);
        draft->setBatchID(batchID);
        self->context().insert(draft);
        // Counted only once stored: behind an import the batch goes on once
        // the put-off save has run; a draft not written is taken back out so
        // that the store and the batch's count agree (one the user edited
        // meanwhile stays, unsaved, and counts as failed).
        self->storeDraft(*draft, true, [name, subject = parsed.subject, done](bool stored, const QString& error) {
            if (!stored) {
                qCCritical(lcSync, "Batch draft failed for %s: %s", qUtf8Printable(name), qUtf8Printable(error));
                done(false, QString());
                return;
            }
            qCInfo(lcSync, "Batch draft created for %s: '%s'", qUtf8Printable(name), qUtf8Printable(subject));
            done(true, QString());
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
    QSettings& settings = AppSettings::shared().store();
    settings.remove(QLatin1String(incompleteBatchEventIDKey));
    settings.remove(QLatin1String(incompleteBatchToneKey));
    settings.sync();
}

std::optional<std::pair<QUuid, FollowUpDraft::Tone>> SyncService::incompleteBatch() const
{
    QSettings& settings = AppSettings::shared().store();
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
        const ReadWatch watch(&context());
        Event* event = findEvent(record->first);
        QString unread;
        const QList<Contact*> contacts = event ? contactsNeedingDrafts(*event, &unread) : QList<Contact*>{};
        if (watch.failed()) {
            // Not done: the record stays for the next start.
            refuseBatch(QStringLiteral("The interrupted batch could not resume: %1").arg(unreadText(watch)));
            return;
        }
        if (contacts.isEmpty()) {
            clearIncompleteBatchRecord();
            return;
        }
        qCInfo(lcSync, "Resuming interrupted batch for %s", qUtf8Printable(event->name()));
        startBatchGeneration(contacts, *event, record->second);
    });
}

} // namespace qm
