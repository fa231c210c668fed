// What the contact detail shows, worked out from the record: which sections
// stand in the column and in which order, the header's initials, subtitle and
// badges, the company facts, who met the contact and who may own it, the
// meeting status toggle, the priority line, the draft section and the push
// control by state, the documents and linked opportunities, and the one rule
// by which editors write optional texts; the commands the detail and the
// list's rows offer on one contact.
#pragma once

#include "views/kit/SymbolTable.h"

#include "platform/store/StoredChange.h"

#include "model/RecordTypes.h"
#include "sync/SyncService.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace qm {

enum class ContactSection {
    conflictBanner,
    header,
    company,
    identity,
    meetingContext,
    teamCollaboration,
    notes,
    documents,
    followUpPlan,
    followUpDraft,
    linkedOpportunities,
    intelligence,
};

struct ContactBadge {
    QString text;
    bool filled = true;
    QColor color;
    bool operator==(const ContactBadge&) const = default;
};

struct OwnerChoice {
    QString text;
    QString tag; // stored as is; empty stores no owner
    bool operator==(const OwnerChoice&) const = default;
};

struct PushLabel {
    Symbol symbol = Symbol::None;
    QString text;
    std::optional<QColor> color; // none: the default text colour
    bool enabled = true;
};

struct GenerateControl {
    bool busy = false; // "Generating…" with a progress indicator
    bool enabled = true;
    QString text;
};

namespace ContactDetailRules {

bool hasCompanyData(const Contact& contact);
bool hasFollowUpPlan(const Contact& contact);
bool hasIntelligence(const Contact& contact);

// The newest draft of the contact among drafts (stable on equal times).
FollowUpDraft* latestDraft(const Contact& contact, const QList<FollowUpDraft*>& drafts);
// The event's opportunities whose company matches the contact's, trimmed and
// lower-cased, in the event's order.
QList<Opportunity*> linkedOpportunities(const Contact& contact);
// The sections present, top to bottom.
QList<ContactSection> sections(const Contact& contact, bool hasLinkedOpportunities);

// "1 enrichment conflict", "0 enrichment conflicts".
QString conflictCountLine(int unresolved);
QString initials(const QString& firstName, const QString& lastName);
// "<title> at <company>", or the company alone.
QString subtitle(const Contact& contact);
QList<ContactBadge> badges(const Contact& contact, bool hasLatestDraft);

// The company facts present, label and value, in grid order.
QList<QPair<QString, QString>> companyFacts(const Contact& contact);
QString metByText(const Contact& contact);
QStringList teamMembers(const Contact& contact);
QList<OwnerChoice> ownerChoices(const Contact& contact, const QString& displayName);

// The editors' rule: empty text stores nothing, anything else is stored
// untrimmed.
std::optional<QString> optionalText(const QString& text);
// Switches met / not met; a contact that becomes met without a meeting time
// gets now. Nothing else changes.
void toggleMeetingStatus(Contact& contact, const QDateTime& now);

// The detail's commands, each a change of its own for the window to run
// (see WindowCommand): what they decide from is read inside the change, so
// that a read that fails refuses it whole. A contact deleted by then is left
// alone.
Change toggleMeetingChange(Contact* contact, const QDateTime& now);
Change rateChange(Contact* contact, int rating);
// tag as an owner choice holds it: empty stores no owner.
Change chooseOwnerChange(Contact* contact, const QString& tag);
Change flipFavoriteChange(Contact* contact);

Symbol priorityIcon(const QString& priority);
QColor priorityColor(const QString& priority);
// Each word's first letter upper-cased, the rest lower-cased.
QString capitalizedWords(const QString& text);
// The Intelligence fields present and not empty: label and property name.
QList<QPair<QString, QString>> intelligenceFields(const Contact& contact);

// The draft section.
QString draftStatusText(const FollowUpDraft& draft);
QColor draftStatusColor(const FollowUpDraft& draft);
// More than 200 user-perceived characters.
bool draftNeedsHint(const QString& body);
GenerateControl generateControl(const QUuid& contactID, const std::optional<QUuid>& generatingFor,
                                SyncService::BatchGenerationState batch);
PushLabel pushLabel(const SyncService::PushResult& result);

// Documents and linked opportunities.
QList<CaptureMedia*> sortedCaptures(const Contact& contact);
QString captureTitle(const QString& rawCaptureType);
// The image file of a capture in the event's photos folder, only for a file
// name that is one plain path component and a file that exists.
std::optional<QString> captureImagePath(const std::optional<QUuid>& eventID, const QString& imageFileName);
// Why a capture's image is not shown: the phone said it does not have it
// (its event's list of images not on the phone names it), or it has not
// come yet.
QString captureImageMissingText(const std::optional<QUuid>& eventID, const QString& imageFileName);
QString opportunitySubtitle(const Opportunity& opportunity);
std::optional<QString> opportunityValueText(const Opportunity& opportunity);

} // namespace ContactDetailRules

} // namespace qm
