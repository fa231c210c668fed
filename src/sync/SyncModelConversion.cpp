#include "sync/SyncModelConversion.h"

#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "sync/TextMatching.h"

namespace qm {

namespace {

// Copies an optional value into a wire field whose number type may differ.
template <class W, class S> void assign(std::optional<W>& wire, const std::optional<S>& stored)
{
    wire = stored ? std::optional<W>(W(*stored)) : std::nullopt;
}

ContactSyncModel::NoteSyncModel makeNoteSyncModel(const ContactNote* n)
{
    ContactSyncModel::NoteSyncModel w;
    w.id = n->id();
    w.syncID = n->syncID();
    w.createdAt = n->createdAt();
    w.noteType = toRaw(n->noteTypeValue());
    w.textContent = n->textContent();
    w.audioFileName = n->audioFileName();
    w.transcriptionRaw = n->transcriptionRaw();
    w.authorName = n->createdByName();
    w.cleanedText = n->cleanedText();
    w.cleanedAt = n->cleanedAt();
    return w;
}

} // namespace

ContactSyncModel makeContactSyncModel(const Contact* c)
{
    ContactSyncModel w;
    w.id = c->id();
    w.syncID = c->syncID();
    w.firstName = c->firstName();
    w.lastName = c->lastName();
    w.company = c->company();
    w.title = c->title();
    w.email = c->email();
    w.phone = c->phone();
    w.linkedinURL = c->linkedinURL();
    w.country = c->country();
    w.countryCode = c->countryCode();
    w.city = c->city();
    w.stateRegion = c->stateRegion();
    w.postalCode = c->postalCode();
    w.locationSource = c->locationSource();
    w.companyIndustry = c->companyIndustry();
    w.companySize = c->companySize();
    w.companyEmployeeCount = c->companyEmployeeCount();
    w.companyWebsite = c->companyWebsite();
    w.companySummary = c->companySummary();
    w.personTalkingPoints = c->personTalkingPoints();
    w.companyTalkingPoints = c->companyTalkingPoints();
    w.priorityTier = c->priorityTier();
    assign(w.priorityScore, c->priorityScore());
    w.boothNumber = c->boothNumber();
    w.delegation = c->delegation();
    assign(w.rank, c->rank());
    assign(w.overallScore, c->overallScore());
    assign(w.fitScore, c->fitScore());
    assign(w.valueScore, c->valueScore());
    assign(w.confidenceScore, c->confidenceScore());
    assign(w.effortScore, c->effortScore());
    w.tier = c->tier();
    w.whyMeet = c->whyMeet();
    w.approachAngle = c->approachAngle();
    w.watchOuts = c->watchOuts();
    w.whoTheyAre = c->whoTheyAre();
    w.companySnapshot = c->companySnapshot();
    w.whyMatchReasons = c->whyMatchReasons();
    w.dataConfidence = c->dataConfidence();
    w.missingFields = c->missingFields();
    w.candidateSources = c->candidateSources();
    w.industry = c->industry();
    w.source = toRaw(c->sourceValue());
    w.status = toRaw(c->statusValue());
    w.isTarget = c->isTarget();
    w.isFavorite = c->isFavorite();
    w.metAt = c->metAt();
    assign(w.interactionRating, c->interactionRating());
    w.ownedBy = c->ownedBy();
    w.aiSummary = c->aiSummary();
    w.aiActionPlan = c->aiActionPlan();
    w.aiFollowUpPriority = c->aiFollowUpPriority();
    w.actionPlanEditedByUser = c->actionPlanEditedByUser();
    w.enrichmentStatus = c->enrichmentStatus();
    w.enrichedAt = c->enrichedAt();
    w.enrichmentSource = c->enrichmentSource();
    w.verifiedEmail = c->verifiedEmail();
    w.verifiedPhone = c->verifiedPhone();
    w.emailVerified = c->emailVerified();
    w.phoneVerified = c->phoneVerified();
    assign(w.pdlPersonLikelihood, c->pdlPersonLikelihood());
    w.pdlPersonJSON = c->pdlPersonJSON();
    w.companyHQ = c->companyHQ();
    w.companyFounded = c->companyFounded();
    w.companyType = c->companyType();
    w.companyRevenue = c->companyRevenue();
    w.companyFundingTotal = c->companyFundingTotal();
    w.companyFundingStage = c->companyFundingStage();
    w.companyTags = c->companyTags();
    w.companyLinkedInURL = c->companyLinkedInURL();
    w.linkedinMatchMethod = c->linkedinMatchMethod();
    assign(w.linkedinMatchScore, c->linkedinMatchScore());
    w.capturedBy = c->capturedBy();
    w.alsoMetBy = c->alsoMetBy();
    w.originalDeviceID = c->originalDeviceID();

    for (const ContactNote* n : c->notes()) w.notes.append(makeNoteSyncModel(n));

    // The opportunities of the contact's company in this event, chosen by
    // company name alone.
    if (const Event* event = c->event()) {
        const QString key = companyKey(c->company());
        for (const Opportunity* o : event->opportunities())
            if (companyKey(o->companyName()) == key) w.opportunities.append(makeOpportunitySyncModel(o));
    }

    for (const CaptureMedia* m : c->captures()) {
        const QString name = m->imageFileName();
        if (!name.isEmpty()) w.captureFileNames.append(name);
    }
    return w;
}

ContactSyncModel::OpportunitySyncModel makeOpportunitySyncModel(const Opportunity* o)
{
    ContactSyncModel::OpportunitySyncModel w;
    w.id = o->id();
    w.createdAt = o->createdAt();
    w.updatedAt = o->updatedAt();
    w.title = o->title();
    w.companyName = o->companyName();
    assign(w.value, o->value());
    w.currency = o->currency();
    w.stage = o->stage();
    const auto timeline = o->timelineValue();
    w.timeline = timeline ? std::optional<QString>(toRaw(*timeline)) : std::nullopt;
    w.nextStep = o->nextStep();
    const auto confidence = o->confidenceValue();
    w.confidence = confidence ? std::optional<QString>(toRaw(*confidence)) : std::nullopt;
    w.notes = o->notes();
    w.hubspotDealId = o->hubspotDealId();
    w.exportedAt = o->exportedAt();
    w.suggestedByAI = o->suggestedByAI();
    w.sourceNoteID = o->sourceNoteID();
    return w;
}

void applyEventSyncModel(const EventSyncModel& w, Event* e)
{
    e->setName(w.name);
    e->setEventDate(w.eventDate);
    e->setStartDate(w.startDate);
    e->setEndDate(w.endDate);
    e->setLocation(w.location);
    e->setUpdatedAt(w.updatedAt);
    e->setTeamCode(w.teamCode);
    e->setIsAdminDevice(w.isAdminDevice);
    e->setAdminDeviceID(w.adminDeviceID);
    e->setTeamMemberDeviceIDs(w.teamMemberDeviceIDs);
    e->setIsArchived(w.isArchived);
    e->setEventDescription(w.eventDescription);
    e->setEventWebsite(w.eventWebsite);
    e->setOurBoothNumber(w.ourBoothNumber);
}

} // namespace qm
