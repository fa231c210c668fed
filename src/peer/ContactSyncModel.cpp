#include "peer/ContactSyncModel.h"

namespace qm {

JSONValue ContactSyncModel::NoteSyncModel::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("id", id);
    w.setUuid("syncID", syncID);
    w.setDate("createdAt", createdAt);
    w.setString("noteType", noteType);
    w.setString("textContent", textContent);
    w.setString("audioFileName", audioFileName);
    w.setString("transcriptionRaw", transcriptionRaw);
    w.setString("authorName", authorName);
    w.setString("cleanedText", cleanedText);
    w.setDate("cleanedAt", cleanedAt);
    return w.take();
}

std::optional<ContactSyncModel::NoteSyncModel> ContactSyncModel::NoteSyncModel::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    ContactSyncModel::NoteSyncModel v;
    v.id = r.uuid("id");
    v.syncID = r.uuid("syncID");
    v.createdAt = r.date("createdAt");
    v.noteType = r.string("noteType");
    v.textContent = r.optionalString("textContent");
    v.audioFileName = r.optionalString("audioFileName");
    v.transcriptionRaw = r.optionalString("transcriptionRaw");
    v.authorName = r.optionalString("authorName");
    v.cleanedText = r.optionalString("cleanedText");
    v.cleanedAt = r.optionalDate("cleanedAt");
    if (!r.ok())
        return std::nullopt;
    return v;
}

JSONValue ContactSyncModel::OpportunitySyncModel::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("id", id);
    w.setDate("createdAt", createdAt);
    w.setDate("updatedAt", updatedAt);
    w.setString("title", title);
    w.setString("companyName", companyName);
    w.setNumber("value", value);
    w.setString("currency", currency);
    w.setString("stage", stage);
    w.setString("timeline", timeline);
    w.setString("nextStep", nextStep);
    w.setString("confidence", confidence);
    w.setString("notes", notes);
    w.setString("hubspotDealId", hubspotDealId);
    w.setDate("exportedAt", exportedAt);
    w.setBool("suggestedByAI", suggestedByAI);
    w.setUuid("sourceNoteID", sourceNoteID);
    return w.take();
}

std::optional<ContactSyncModel::OpportunitySyncModel> ContactSyncModel::OpportunitySyncModel::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    ContactSyncModel::OpportunitySyncModel v;
    v.id = r.uuid("id");
    v.createdAt = r.date("createdAt");
    v.updatedAt = r.date("updatedAt");
    v.title = r.string("title");
    v.companyName = r.string("companyName");
    v.value = r.optionalNumber("value");
    v.currency = r.string("currency");
    v.stage = r.string("stage");
    v.timeline = r.optionalString("timeline");
    v.nextStep = r.string("nextStep");
    v.confidence = r.optionalString("confidence");
    v.notes = r.optionalString("notes");
    v.hubspotDealId = r.optionalString("hubspotDealId");
    v.exportedAt = r.optionalDate("exportedAt");
    v.suggestedByAI = r.boolean("suggestedByAI");
    v.sourceNoteID = r.optionalUuid("sourceNoteID");
    if (!r.ok())
        return std::nullopt;
    return v;
}

JSONValue ContactSyncModel::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("id", id);
    w.setUuid("syncID", syncID);
    w.setString("firstName", firstName);
    w.setString("lastName", lastName);
    w.setString("company", company);
    w.setString("title", title);
    w.setString("email", email);
    w.setString("phone", phone);
    w.setString("linkedinURL", linkedinURL);
    w.setString("country", country);
    w.setString("countryCode", countryCode);
    w.setString("city", city);
    w.setString("stateRegion", stateRegion);
    w.setString("postalCode", postalCode);
    w.setString("locationSource", locationSource);
    w.setString("companyIndustry", companyIndustry);
    w.setString("companySize", companySize);
    w.setString("companyEmployeeCount", companyEmployeeCount);
    w.setString("companyWebsite", companyWebsite);
    w.setString("companySummary", companySummary);
    w.setString("personTalkingPoints", personTalkingPoints);
    w.setString("companyTalkingPoints", companyTalkingPoints);
    w.setString("priorityTier", priorityTier);
    w.setNumber("priorityScore", priorityScore);
    w.setString("boothNumber", boothNumber);
    w.setString("delegation", delegation);
    w.setInteger("rank", rank);
    w.setNumber("overallScore", overallScore);
    w.setNumber("fitScore", fitScore);
    w.setNumber("valueScore", valueScore);
    w.setNumber("confidenceScore", confidenceScore);
    w.setNumber("effortScore", effortScore);
    w.setString("tier", tier);
    w.setString("whyMeet", whyMeet);
    w.setString("approachAngle", approachAngle);
    w.setString("watchOuts", watchOuts);
    w.setString("whoTheyAre", whoTheyAre);
    w.setString("companySnapshot", companySnapshot);
    w.setString("whyMatchReasons", whyMatchReasons);
    w.setString("dataConfidence", dataConfidence);
    w.setString("missingFields", missingFields);
    w.setString("candidateSources", candidateSources);
    w.setString("industry", industry);
    w.setString("source", source);
    w.setString("status", status);
    w.setBool("isTarget", isTarget);
    w.setBool("isFavorite", isFavorite);
    w.setDate("metAt", metAt);
    w.setInteger("interactionRating", interactionRating);
    w.setString("ownedBy", ownedBy);
    w.setString("aiSummary", aiSummary);
    w.setString("aiActionPlan", aiActionPlan);
    w.setString("aiFollowUpPriority", aiFollowUpPriority);
    w.setBool("actionPlanEditedByUser", actionPlanEditedByUser);
    w.setString("enrichmentStatus", enrichmentStatus);
    w.setDate("enrichedAt", enrichedAt);
    w.setString("enrichmentSource", enrichmentSource);
    w.setString("verifiedEmail", verifiedEmail);
    w.setString("verifiedPhone", verifiedPhone);
    w.setBool("emailVerified", emailVerified);
    w.setBool("phoneVerified", phoneVerified);
    w.setInteger("pdlPersonLikelihood", pdlPersonLikelihood);
    w.setString("pdlPersonJSON", pdlPersonJSON);
    w.setString("companyHQ", companyHQ);
    w.setString("companyFounded", companyFounded);
    w.setString("companyType", companyType);
    w.setString("companyRevenue", companyRevenue);
    w.setString("companyFundingTotal", companyFundingTotal);
    w.setString("companyFundingStage", companyFundingStage);
    w.setString("companyTags", companyTags);
    w.setString("companyLinkedInURL", companyLinkedInURL);
    w.setString("linkedinMatchMethod", linkedinMatchMethod);
    w.setNumber("linkedinMatchScore", linkedinMatchScore);
    w.setString("capturedBy", capturedBy);
    w.setStringList("alsoMetBy", alsoMetBy);
    w.setString("originalDeviceID", originalDeviceID);
    w.setRecordList("notes", notes);
    w.setRecordList("opportunities", opportunities);
    w.setStringList("captureFileNames", captureFileNames);
    return w.take();
}

std::optional<ContactSyncModel> ContactSyncModel::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    ContactSyncModel v;
    v.id = r.uuid("id");
    v.syncID = r.uuid("syncID");
    v.firstName = r.string("firstName");
    v.lastName = r.string("lastName");
    v.company = r.string("company");
    v.title = r.optionalString("title");
    v.email = r.optionalString("email");
    v.phone = r.optionalString("phone");
    v.linkedinURL = r.optionalString("linkedinURL");
    v.country = r.optionalString("country");
    v.countryCode = r.optionalString("countryCode");
    v.city = r.optionalString("city");
    v.stateRegion = r.optionalString("stateRegion");
    v.postalCode = r.optionalString("postalCode");
    v.locationSource = r.optionalString("locationSource");
    v.companyIndustry = r.optionalString("companyIndustry");
    v.companySize = r.optionalString("companySize");
    v.companyEmployeeCount = r.optionalString("companyEmployeeCount");
    v.companyWebsite = r.optionalString("companyWebsite");
    v.companySummary = r.optionalString("companySummary");
    v.personTalkingPoints = r.optionalString("personTalkingPoints");
    v.companyTalkingPoints = r.optionalString("companyTalkingPoints");
    v.priorityTier = r.optionalString("priorityTier");
    v.priorityScore = r.optionalNumber("priorityScore");
    v.boothNumber = r.optionalString("boothNumber");
    v.delegation = r.optionalString("delegation");
    v.rank = r.optionalInteger("rank");
    v.overallScore = r.optionalNumber("overallScore");
    v.fitScore = r.optionalNumber("fitScore");
    v.valueScore = r.optionalNumber("valueScore");
    v.confidenceScore = r.optionalNumber("confidenceScore");
    v.effortScore = r.optionalNumber("effortScore");
    v.tier = r.optionalString("tier");
    v.whyMeet = r.optionalString("whyMeet");
    v.approachAngle = r.optionalString("approachAngle");
    v.watchOuts = r.optionalString("watchOuts");
    v.whoTheyAre = r.optionalString("whoTheyAre");
    v.companySnapshot = r.optionalString("companySnapshot");
    v.whyMatchReasons = r.optionalString("whyMatchReasons");
    v.dataConfidence = r.optionalString("dataConfidence");
    v.missingFields = r.optionalString("missingFields");
    v.candidateSources = r.optionalString("candidateSources");
    v.industry = r.optionalString("industry");
    v.source = r.string("source");
    v.status = r.string("status");
    v.isTarget = r.boolean("isTarget");
    v.isFavorite = r.boolean("isFavorite");
    v.metAt = r.optionalDate("metAt");
    v.interactionRating = r.optionalInteger("interactionRating");
    v.ownedBy = r.optionalString("ownedBy");
    v.aiSummary = r.optionalString("aiSummary");
    v.aiActionPlan = r.optionalString("aiActionPlan");
    v.aiFollowUpPriority = r.optionalString("aiFollowUpPriority");
    v.actionPlanEditedByUser = r.boolean("actionPlanEditedByUser");
    v.enrichmentStatus = r.optionalString("enrichmentStatus");
    v.enrichedAt = r.optionalDate("enrichedAt");
    v.enrichmentSource = r.optionalString("enrichmentSource");
    v.verifiedEmail = r.optionalString("verifiedEmail");
    v.verifiedPhone = r.optionalString("verifiedPhone");
    v.emailVerified = r.optionalBoolean("emailVerified");
    v.phoneVerified = r.optionalBoolean("phoneVerified");
    v.pdlPersonLikelihood = r.optionalInteger("pdlPersonLikelihood");
    v.pdlPersonJSON = r.optionalString("pdlPersonJSON");
    v.companyHQ = r.optionalString("companyHQ");
    v.companyFounded = r.optionalString("companyFounded");
    v.companyType = r.optionalString("companyType");
    v.companyRevenue = r.optionalString("companyRevenue");
    v.companyFundingTotal = r.optionalString("companyFundingTotal");
    v.companyFundingStage = r.optionalString("companyFundingStage");
    v.companyTags = r.optionalString("companyTags");
    v.companyLinkedInURL = r.optionalString("companyLinkedInURL");
    v.linkedinMatchMethod = r.optionalString("linkedinMatchMethod");
    v.linkedinMatchScore = r.optionalNumber("linkedinMatchScore");
    v.capturedBy = r.optionalString("capturedBy");
    v.alsoMetBy = r.stringList("alsoMetBy");
    v.originalDeviceID = r.optionalString("originalDeviceID");
    v.notes = r.recordList<NoteSyncModel>("notes");
    v.opportunities = r.recordList<OpportunitySyncModel>("opportunities");
    v.captureFileNames = r.stringList("captureFileNames");
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
