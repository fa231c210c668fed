// Forward declarations of the twelve stored record types.
#pragma once

namespace qm {
class Event;
class Contact;
class ContactNote;
class CaptureMedia;
class Opportunity;
class SavedReport;
class QMRImportRecord;
class FollowUpDraft;
class OpportunityStakeholder;
class ContactReviewState;
class MCPClientAuthorization;
class MCPAccessLog;
} // namespace qm
