// The rules that turn the iPhone's wire forms into stored records: which
// stored contact an incoming one is, how the two are merged field by field,
// how contacts, notes and opportunities are created from their wire forms,
// and how single note and opportunity changes are applied. The operations
// keep no state, run on the main thread, may insert into the context they are
// given and never save: the caller saves.
#pragma once

#include "model/RecordTypes.h"
#include "peer/ContactSyncModel.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoredChange.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

namespace qm {

class ModelContext;
class Record;

// What stays the same over one import and is costly to read again for every
// record: the desktop user's display name, this device's identifier (a
// keychain read) and the index of an event's opportunities by id. Everything
// is read on first use. One session serves one pass over one event; the
// operations without a session argument make a fresh one per call.
class MergeSession {
public:
    MergeSession() = default;

    // The settings' display name, read once.
    const QString& displayName();
    // This device's identifier, read (or made and saved) once.
    const QString& deviceIdentifier();

    // The first opportunity of the event with this id, from the event's list
    // as indexed on first use plus those added through noteOpportunity().
    Opportunity* opportunity(Event* event, const QUuid& id);
    void noteOpportunity(Event* event, Opportunity* opportunity);

    // Record ids that the phone's records may not take: a stored record holds
    // them already (a note or an opportunity of another contact or event).
    // Looked up in SQL for a pass's ids at once, before anything changes, so
    // that a read that fails refuses the pass (see MatchReads); an id not
    // looked up is looked up when asked, when a context is given.
    void lookUpNoteIds(const QList<QUuid>& ids, ModelContext* context);
    void lookUpOpportunityIds(const QList<QUuid>& ids, ModelContext* context);
    // Whether a stored note holds this id. (A record that the phone names
    // twice in one pass is one record, as the save merges it: the later
    // entry's values win. Only what is stored is never taken over.)
    bool noteIdTaken(const QUuid& id, ModelContext* context);
    // Whether a stored opportunity holds this id (of any event).
    bool opportunityIdStored(const QUuid& id, ModelContext* context);
    // What of the phone's records was left aside in this pass, one sentence
    // each (an opportunity whose id is another event's).
    void setAside(const QString& what) { setAside_.append(what); }
    const QStringList& setAside() const { return setAside_; }

private:
    void indexOpportunities(Event* event);

    std::optional<QString> displayName_;
    std::optional<QString> deviceIdentifier_;
    Event* indexedEvent_ = nullptr;
    QHash<QUuid, Opportunity*> opportunities_;
    // Ids looked up, and those of them that a stored record holds.
    QSet<QUuid> notesLookedUp_, notesStored_;
    QSet<QUuid> opportunitiesLookedUp_, opportunitiesStored_;
    QStringList setAside_;
};

// Watches the reads of the store that matching an incoming message makes,
// from its construction on. A list whose read failed holds only its unsaved
// members for now and a value whose read failed reads as none, so a merge
// over them would add again what is stored or write over it: a message whose
// matching met a failed read is refused before its first change. The merge
// reads nothing that matching did not read first (see the read…() calls).
class MatchReads {
public:
    explicit MatchReads(const ModelContext* context);

    // Whether a read of the store failed since construction.
    bool failed() const;
    // Why, in the sync's words: "the store could not be read (<SQLite's words>)".
    QString reason() const;

    // Read now what a merge reads, and nothing more once a read failed:
    // every value of a record (a merge compares them and writes over them),
    // a stored contact whole with its notes, and an event's opportunities
    // with their values.
    void readValues(const Record* record) const;
    void readContact(const Contact* contact) const;
    void readOpportunities(const Event* event) const;

private:
    ReadWatch watch_;
};

class SyncMergeEngine {
public:
    using NoteSyncModel = ContactSyncModel::NoteSyncModel;
    using OpportunitySyncModel = ContactSyncModel::OpportunitySyncModel;

    SyncMergeEngine() = delete;

    // The stored contact that the incoming one is: the first candidate with
    // the same id, else the first with the same e-mail, else the same
    // LinkedIn address, else the same name and company (only for a non-empty
    // name). Texts are compared lower-cased, trimmed of spaces and tabs and
    // under canonical equivalence. A scan of the list; see ContactMatcher
    // for the indexed form used when many contacts are matched at once.
    static Contact* findMatch(const ContactSyncModel& incoming, const QList<Contact*>& candidates);

    // The id rule holds across events: a person the iPhone moved to another
    // event keeps their id. These are the stored contacts outside `event`
    // (under another event or under none) whose id is one of `ids`, by id;
    // looked up by id in SQL, so only their rows are read.
    static QHash<QUuid, Contact*> contactsOutsideEvent(const QList<QUuid>& ids, const Event* event,
                                                       ModelContext* context);
    // Follows the iPhone's move: the contact joins `event`, keeping
    // everything the desktop holds on it (notes, captures, drafts, its own
    // values), and is merged afterwards like any match.
    static void moveToEvent(Contact* contact, Event* event);

    // Folds the incoming contact into its stored match; true when anything
    // but the sync bookkeeping changed. New notes and opportunities are
    // inserted into the context.
    static bool mergeContact(const ContactSyncModel& incoming, Contact* stored, const QString& senderName,
                             ModelContext* context);
    static bool mergeContact(const ContactSyncModel& incoming, Contact* stored, const QString& senderName,
                             ModelContext* context, MergeSession& session);

    // Looks up, in one pass before anything changes, the stored records
    // that hold the ids of the contacts' notes and opportunities (see
    // MergeSession::lookUpNoteIds()).
    static void lookUpIncomingIds(const QList<ContactSyncModel>& contacts, ModelContext* context,
                                  MergeSession& session);
    // Whether the wire opportunity may be made as a new one of the event: no
    // stored opportunity (of another event) holds its id. One that is held
    // is left aside, logged and told to the session: it never takes the
    // other event's opportunity over.
    static bool mayCreateOpportunity(const OpportunitySyncModel& wire, const Event* event, ModelContext* context,
                                     MergeSession& session);
    // A new opportunity of the event from its wire form, not inserted.
    static Opportunity* createOpportunity(const OpportunitySyncModel& wire, Event* event);
    // Copies the wire form onto the opportunity (no date comparison).
    static void updateOpportunity(const OpportunitySyncModel& wire, Opportunity* opportunity);
    // Applies a list of wire opportunities to the event: the later edit
    // wins, unknown ones are created and inserted. Returns how many were
    // created or updated.
    static int mergeOpportunities(const QList<OpportunitySyncModel>& wires, Event* event, ModelContext* context);
    static int mergeOpportunities(const QList<OpportunitySyncModel>& wires, Event* event, ModelContext* context,
                                  MergeSession& session);

    // A new contact of the event from its wire form, not inserted; the
    // notes it carries come with it (they are inserted with the contact).
    static Contact* createContact(const ContactSyncModel& wire, Event* event, const QString& senderName);
    static Contact* createContact(const ContactSyncModel& wire, Event* event, const QString& senderName,
                                  MergeSession& session);
    // The teammates list of a new contact: the wire list, plus the sender
    // when the wire status is "met", less the desktop user's display name.
    static QStringList computeAlsoMetBy(const ContactSyncModel& wire, const QString& senderName);
    static QStringList computeAlsoMetBy(const ContactSyncModel& wire, const QString& senderName,
                                        MergeSession& session);

    // Adds one note that arrived alone to the contact of the list with the
    // given sync id; false when there is no such contact or the note is
    // already stored. False with unread set (see MatchReads::reason()) when
    // a read that this needs failed: nothing is changed then.
    static bool mergeDeltaNote(const NoteSyncModel& wire, const QUuid& contactSyncID,
                               const QList<Contact*>& contacts, ModelContext* context, QString* unread = nullptr);
    // Creates or (when the wire one is later) updates one opportunity of the
    // stored event with that id; false when the event is not stored or
    // nothing changed, and false with unread set as above when a read failed.
    // An opportunity whose id another event's opportunity holds is refused:
    // false with refusal set to why (nothing is changed).
    static bool mergeDeltaOpportunity(const OpportunitySyncModel& wire, const QUuid& eventID,
                                      ModelContext* context, QString* unread = nullptr, QString* refusal = nullptr);

    // A new note of the contact from its wire form (keeping the wire id and
    // sync id), not inserted.
    static ContactNote* createNote(const NoteSyncModel& wire, Contact* contact, const QDateTime& now,
                                   MergeSession& session);
    // The wire note under a new id of its own (its sync id kept), for a note
    // whose id another record holds; logged.
    static NoteSyncModel withOwnId(const NoteSyncModel& wire, const Contact* contact);
    // Adds the wire notes whose id or sync id the contact does not hold yet;
    // returns how many were added (inserted into context when one is given).
    // A note whose id another record holds is added under an id of its own,
    // once: a note of the contact with its sync id is that note.
    static int addMissingNotes(Contact* contact, const QList<NoteSyncModel>& notes, const QDateTime& now,
                               MergeSession& session, ModelContext* context);
};

} // namespace qm
