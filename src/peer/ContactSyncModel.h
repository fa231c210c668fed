// The wire form of one contact, with its notes and the opportunities of its
// company, as it travels inside "event.snapshot" and "delta.contact" (and a
// note or an opportunity alone inside "delta.note" / "delta.opportunity").
// Values are carried as they come: no trimming, no enumeration check; a
// required member missing or null, or any member of the wrong JSON kind, fails
// the record and everything that holds it.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct ContactSyncModel {
    // One note of the contact.
    struct NoteSyncModel {
        QUuid id;
        QUuid syncID;
        QDateTime createdAt;
        QString noteType;
        std::optional<QString> textContent;
        std::optional<QString> audioFileName;
        std::optional<QString> transcriptionRaw;
        std::optional<QString> authorName;
        std::optional<QString> cleanedText;
        std::optional<QDateTime> cleanedAt;

        friend bool operator==(const NoteSyncModel&, const NoteSyncModel&) = default;

        JSONValue toJson() const;
        static std::optional<NoteSyncModel> fromJson(const JSONValue& value, const QString& path, QString* error);
    };

    // One opportunity of the contact's company.
    struct OpportunitySyncModel {
        QUuid id;
        QDateTime createdAt;
        QDateTime updatedAt;
        QString title;
        QString companyName;
        std::optional<double> value;
        QString currency;
        QString stage;
        std::optional<QString> timeline;
        QString nextStep;
        std::optional<QString> confidence;
        std::optional<QString> notes;
        std::optional<QString> hubspotDealId;
        std::optional<QDateTime> exportedAt;
        bool suggestedByAI = false;
        std::optional<QUuid> sourceNoteID;

        friend bool operator==(const OpportunitySyncModel&, const OpportunitySyncModel&) = default;

        JSONValue toJson() const;
        static std::optional<OpportunitySyncModel> fromJson(const JSONValue& value, const QString& path, QString* error);
    };

    QUuid id;
    QUuid syncID;
    QString firstName;
    QString lastName;
    QString company;
    std::optional<QString> title;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> linkedinURL;
    std::optional<QString> country;
    std::optional<QString> countryCode;
    std::optional<QString> city;
    std::optional<QString> stateRegion;
    std::optional<QString> postalCode;
    std::optional<QString> locationSource;
    std::optional<QString> companyIndustry;
    std::optional<QString> companySize;
    std::optional<QString> companyEmployeeCount;
    std::optional<QString> companyWebsite;
    std::optional<QString> companySummary;
    std::optional<QString> personTalkingPoints;
    std::optional<QString> companyTalkingPoints;
    std::optional<QString> priorityTier;
    std::optional<double> priorityScore;
    std::optional<QString> boothNumber;
    std::optional<QString> delegation;
    std::optional<qint64> rank;
    std::optional<double> overallScore;
    std::optional<double> fitScore;
    std::optional<double> valueScore;
    std::optional<double> confidenceScore;
    std::optional<double> effortScore;
    std::optional<QString> tier;
    std::optional<QString> whyMeet;
    std::optional<QString> approachAngle;
    std::optional<QString> watchOuts;
    std::optional<QString> whoTheyAre;
    std::optional<QString> companySnapshot;
    std::optional<QString> whyMatchReasons;
    std::optional<QString> dataConfidence;
    std::optional<QString> missingFields;
    std::optional<QString> candidateSources;
    std::optional<QString> industry;
    QString source;
    QString status;
    bool isTarget = false;
    bool isFavorite = false;
    std::optional<QDateTime> metAt;
    std::optional<qint64> interactionRating;
    std::optional<QString> ownedBy;
    std::optional<QString> aiSummary;
    std::optional<QString> aiActionPlan;
    std::optional<QString> aiFollowUpPriority;
    bool actionPlanEditedByUser = false;
    std::optional<QString> enrichmentStatus;
    std::optional<QDateTime> enrichedAt;
    std::optional<QString> enrichmentSource;
    std::optional<QString> verifiedEmail;
    std::optional<QString> verifiedPhone;
    std::optional<bool> emailVerified;
    std::optional<bool> phoneVerified;
    std::optional<qint64> pdlPersonLikelihood;
    std::optional<QString> pdlPersonJSON;
    std::optional<QString> companyHQ;
    std::optional<QString> companyFounded;
    std::optional<QString> companyType;
    std::optional<QString> companyRevenue;
    std::optional<QString> companyFundingTotal;
    std::optional<QString> companyFundingStage;
    std::optional<QString> companyTags;
    std::optional<QString> companyLinkedInURL;
    std::optional<QString> linkedinMatchMethod;
    std::optional<double> linkedinMatchScore;
    std::optional<QString> capturedBy;
    QStringList alsoMetBy;
    std::optional<QString> originalDeviceID;
    QList<NoteSyncModel> notes;
    QList<OpportunitySyncModel> opportunities;
    QStringList captureFileNames;

    friend bool operator==(const ContactSyncModel&, const ContactSyncModel&) = default;

    JSONValue toJson() const;
    static std::optional<ContactSyncModel> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
