// The twelve record types on a real store file: every property survives a
// save and a reopen, the delete rules, unique upserts, the initialisers'
// values and the making of the container.
#include "ModelTestSupport.h"

#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/ContactReviewState.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"
#include "model/Opportunity.h"
#include "model/OpportunityStakeholder.h"
#include "model/QMRImportRecord.h"
#include "model/SavedReport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <map>

using qm::Event;
using qm::Contact;
using qm::ContactNote;
using qm::CaptureMedia;
using qm::Opportunity;
using qm::SavedReport;
using qm::QMRImportRecord;
using qm::FollowUpDraft;
using qm::OpportunityStakeholder;
using qm::ContactReviewState;
using qm::MCPClientAuthorization;
using qm::MCPAccessLog;

namespace {

using qm::Kind;
using qm::test::TempStore;

// Gives each type's name a function that makes a default-constructed record on the heap. The tests
// look names up with at(), so a type listed by modelTypes() but missing here throws and fails the
// test instead of being passed over.
const std::map<QString, std::function<qm::Record*()>>& factories()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::map<QString, std::function<qm::Record*()>> f = {
        { QStringLiteral("Event"), [] { return new Event; } },
        { QStringLiteral("Contact"), [] { return new Contact; } },
        { QStringLiteral("ContactNote"), [] { return new ContactNote; } },
        { QStringLiteral("CaptureMedia"), [] { return new CaptureMedia; } },
        { QStringLiteral("Opportunity"), [] { return new Opportunity; } },
        { QStringLiteral("SavedReport"), [] { return new SavedReport; } },
        { QStringLiteral("QMRImportRecord"), [] { return new QMRImportRecord; } },
        { QStringLiteral("FollowUpDraft"), [] { return new FollowUpDraft; } },
        { QStringLiteral("OpportunityStakeholder"), [] { return new OpportunityStakeholder; } },
        { QStringLiteral("ContactReviewState"), [] { return new ContactReviewState; } },
        { QStringLiteral("MCPClientAuthorization"), [] { return new MCPClientAuthorization; } },
        { QStringLiteral("MCPAccessLog"), [] { return new MCPAccessLog; } },
    };
    return f;
}

// A value of the property's kind that no default holds, different per property.
QVariant sample(const qm::PropertyDescription& p)
{
    const int i = p.index;
    switch (p.kind) {
    case Kind::Text: case Kind::OptText:
        // The dash, quotes, accented letter and line break would show a fault in encoding or
        // quoting. The name and index keep two text properties of one type from holding the same
        // value, so a mixed-up column is noticed.
        return QStringLiteral("%1 – \"é\"\n%2").arg(p.name).arg(i);
    // Gives -3 for index 0, 4 for index 1 and 11 for index 2. It is never 0, whatever the index,
    // so it cannot pass for a zero default.
    case Kind::Int: case Kind::OptInt: return QVariant::fromValue(int(-3 + 7 * i));
    // A quarter, like the half used for floats below, is exact in binary, so the stored number can
    // be compared with == after the reopen.
    case Kind::Double: case Kind::OptDouble: return QVariant::fromValue(double(i) + 0.25);
    case Kind::Float: case Kind::OptFloat: return QVariant::fromValue(float(i) + 0.5f);
    case Kind::Bool: return QVariant::fromValue(true);
    case Kind::Date: case Kind::OptDate:
        // The odd 123 milliseconds would be lost by a store that keeps whole seconds, and each
        // index moves the time by one second: index 2 gives 1'700'000'002'123.
        return QVariant(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123LL + 1000LL * i, Qt::UTC));
    // Random on every call, unlike the other kinds: two calls for the same property give different
    // values. A test that needs one key twice must keep the first result.
    case Kind::Uuid: case Kind::OptUuid: return QVariant::fromValue(QUuid::createUuid());
    case Kind::Bytes: case Kind::OptBytes:
        // The length 6 has to be given because the first byte is zero, where a plain C string
        // would end. The repeats make 6000 bytes at index 0 and 6006 at index 1, so the length
        // tells properties apart too.
        return QVariant::fromValue(QByteArray("\x00\x01pdf\xff", 6).repeated(1000 + i));
    // An empty element in the middle and a comma inside another would be lost or split if the list
    // were stored as plainly joined text.
    case Kind::TextList: return QVariant::fromValue(QStringList{ QStringLiteral("Ann"), QString(), QStringLiteral("ü, b") });
    case Kind::ToOne: case Kind::ToMany: break;
    }
    // Relationships have no sample and get an invalid variant. Callers skip them or never ask.
    return {};
}

// Compares two values as the property's own kind, so that it does not matter which type each
// variant happens to hold inside.
bool sameValue(Kind k, const QVariant& a, const QVariant& b)
{
    // An invalid variant stands for none. It is tested before any conversion because toString()
    // would turn both none and an empty text into equal strings.
    if (a.isValid() != b.isValid()) return false;
    if (!a.isValid()) return true;
    switch (k) {
    case Kind::Date: case Kind::OptDate:
        // Compares the instant to the millisecond, so a date read back with another time
        // specification still matches.
        return a.toDateTime().toMSecsSinceEpoch() == b.toDateTime().toMSecsSinceEpoch();
    case Kind::Uuid: case Kind::OptUuid: return a.toUuid() == b.toUuid();
    case Kind::Float: case Kind::OptFloat: return a.value<float>() == b.value<float>();
    // Exact on purpose, with no tolerance: a stored number has to come back unchanged.
    case Kind::Double: case Kind::OptDouble: return a.toDouble() == b.toDouble();
    case Kind::Int: case Kind::OptInt: return a.toLongLong() == b.toLongLong();
    case Kind::Bool: return a.toBool() == b.toBool();
    case Kind::Bytes: case Kind::OptBytes: return a.toByteArray() == b.toByteArray();
    case Kind::TextList: return a.toStringList() == b.toStringList();
    // Text kinds end here. QString's == holds a null and an empty string to be equal; none against
    // empty was already settled by the validity test above.
    default: return a.toString() == b.toString();
    }
}

// Turns the unique value into text, so that types keyed by UUID and types keyed by text can be
// searched for in the same way. It needs a uniqueIndex of 0 or more, which the Schema test asserts
// for every type.
QString uniqueText(const qm::Record* r)
{
    const qm::EntityDescription& e = r->entityDescription();
    const QVariant v = r->value(e.uniqueIndex);
    return e.properties[size_t(e.uniqueIndex)].kind == Kind::Uuid ? v.toUuid().toString() : v.toString();
}

// A record's values copied out before the save, to be held against the record that is loaded after
// the reopen. values[i] belongs to the property whose index is i.
struct Snapshot {
    QString type;
    QString unique;
    std::vector<QVariant> values;
};

Snapshot snapshot(const qm::Record* r)
{
    Snapshot s{ r->entityDescription().name, uniqueText(r), {} };
    // A relationship still takes up a place, as an invalid variant. Leaving it out would shift the
    // later values away from their property index.
    for (const auto& p : r->entityDescription().properties) s.values.push_back(p.isRelationship() ? QVariant() : r->value(p.index));
    return s;
}

// Walks all stored records of the named type and compares their unique text. Returns null for an
// unknown type or when no record matches, so callers assert the result first.
const qm::Record* findByUnique(qm::ModelContext* ctx, const QString& type, const QString& unique)
{
    for (const qm::EntityDescription* e : qm::modelTypes()) {
        if (e->name != type) continue;
        for (qm::Record* r : ctx->fetchRecords(*e, {}, {}, std::nullopt))
            if (uniqueText(r) == unique) return r;
    }
    return nullptr;
}

// Searches the store's current context, so after a reopen it gives the newly loaded record and not
// one from before. Returns null when no record has the id.
template <class T> T* byId(TempStore& s, const QUuid& id)
{
    const QList<T*> found = s.context()->fetch<T>({ [&](const T* r) { return r->id() == id; }, {}, std::nullopt });
    return found.isEmpty() ? nullptr : found.first();
}

// Checks the schema that the other tests loop over: a type dropped from modelTypes() would
// silently drop out of those loops, but fails here.
TEST(Schema, ListsTheTwelveTypesInOrder)
{
    QStringList names;
    for (const qm::EntityDescription* e : qm::modelTypes()) names << e->name;
    EXPECT_EQ(names, (QStringList{ "Event", "Contact", "ContactNote", "CaptureMedia", "Opportunity", "SavedReport",
                                   "QMRImportRecord", "FollowUpDraft", "OpportunityStakeholder", "ContactReviewState",
                                   "MCPClientAuthorization", "MCPAccessLog" }));
    EXPECT_EQ(&qm::modelTypes(), &qm::modelTypes()); // built once
    for (const qm::EntityDescription* e : qm::modelTypes()) {
        // Other tests use uniqueIndex as a position in properties without checking it, so a
        // negative one has to be caught here.
        ASSERT_GE(e->uniqueIndex, 0) << e->name.toStdString();
        for (const auto& p : e->properties)
            if (p.isRelationship()) {
                EXPECT_TRUE(p.target) << e->name.toStdString() << "." << p.name.toStdString();
            }
    }
}

// Every attribute of every type, once with a value of its own and once left
// at its defaults (an optional text set to "", which must stay apart from
// none), plus every relationship end, survives a save and a reopen.
TEST(Records, EveryPropertyOfEveryTypeSurvivesAReopen)
{
    TempStore store;
    qm::ModelContext* ctx = store.open();
    ASSERT_TRUE(ctx);

    // The fully filled record of each type by name, kept so that the relationships can be joined
    // once every record exists.
    std::map<QString, qm::Record*> full;
    std::vector<Snapshot> expected;
    for (const qm::EntityDescription* e : qm::modelTypes()) {
        qm::Record* a = factories().at(e->name)();
        qm::Record* b = factories().at(e->name)();
        for (const auto& p : e->properties) {
            // Relationships have no sample value. They are set further down with the typed
            // setters, when both ends are there.
            if (p.isRelationship()) continue;
            a->setValue(p.index, sample(p));
            // The second record needs a key of its own, or the store would merge it into the
            // first. A text sample is the same on every call and so gets "-b" added, while a UUID
            // sample is new each time.
            if (p.isUnique())
                b->setValue(p.index, p.kind == Kind::Text ? QVariant(sample(p).toString() + QLatin1String("-b")) : sample(p));
            else if (p.kind == Kind::OptText) b->setValue(p.index, QVariant(QString(QLatin1String(""))));
        }
        full[e->name] = a;
        ctx->insert(a);
        ctx->insert(b);
        // Taken before the relationships are set, which loses nothing, as a snapshot holds no
        // relationships.
        expected.push_back(snapshot(a));
        expected.push_back(snapshot(b));
    }
    // The static casts are sound because the key is the type's name and factories() made the
    // record under that same name.
    auto* event = static_cast<Event*>(full["Event"]);
    auto* contact = static_cast<Contact*>(full["Contact"]);
    auto* opportunity = static_cast<Opportunity*>(full["Opportunity"]);
    contact->setEvent(event);
    static_cast<ContactNote*>(full["ContactNote"])->setContact(contact);
    static_cast<CaptureMedia*>(full["CaptureMedia"])->setContact(contact);
    static_cast<FollowUpDraft*>(full["FollowUpDraft"])->setContact(contact);
    opportunity->setEvent(event);
    static_cast<SavedReport*>(full["SavedReport"])->setEvent(event);
    // One link joins the contact and the opportunity, so both stakeholder lists must later lead to
    // the same record.
    auto* link = static_cast<OpportunityStakeholder*>(full["OpportunityStakeholder"]);
    link->setContact(contact);
    link->setOpportunity(opportunity);
    // Only the ids are carried over the reopen. The records are then looked up afresh and the old
    // pointers are not used again.
    const QUuid eventID = event->id(), contactID = contact->id(), opportunityID = opportunity->id();
    store.save();

    ctx = store.reopen();
    ASSERT_TRUE(ctx);
    for (const Snapshot& s : expected) {
        const qm::Record* r = findByUnique(ctx, s.type, s.unique);
        ASSERT_TRUE(r) << s.type.toStdString();
        for (const auto& p : r->entityDescription().properties) {
            if (p.isRelationship()) continue;
            // Both sides are reached by the same index, and the message names type and property,
            // as one loop covers them all.
            EXPECT_TRUE(sameValue(p.kind, s.values[size_t(p.index)], r->value(p.index)))
                << s.type.toStdString() << "." << p.name.toStdString() << ": stored "
                << s.values[size_t(p.index)].toString().toStdString() << ", read " << r->value(p.index).toString().toStdString();
        }
    }

    Event* e = byId<Event>(store, eventID);
    Contact* c = byId<Contact>(store, contactID);
    Opportunity* o = byId<Opportunity>(store, opportunityID);
    ASSERT_TRUE(e && c && o);
    EXPECT_EQ(c->event(), e);
    // The lists hold pointers, so this also asks that a stored record is one and the same object
    // however it is reached. The second record of each type was left unlinked, hence exactly one
    // element.
    EXPECT_EQ(e->contacts(), QList<Contact*>{ c });
    EXPECT_EQ(e->opportunities(), QList<Opportunity*>{ o });
    ASSERT_EQ(e->savedReports().size(), 1);
    EXPECT_EQ(e->savedReports().first()->event(), e);
    ASSERT_EQ(c->notes().size(), 1);
    EXPECT_EQ(c->notes().first()->contact(), c);
    ASSERT_EQ(c->captures().size(), 1);
    ASSERT_EQ(c->drafts().size(), 1);
    EXPECT_EQ(c->drafts().first()->contact(), c);
    ASSERT_EQ(c->stakeholders().size(), 1);
    EXPECT_EQ(o->stakeholders(), c->stakeholders());
    EXPECT_EQ(c->stakeholders().first()->opportunity(), o);
}

// A small event: two contacts; the first with two notes, a capture, a draft
// and a stakeholder link to the event's opportunity; a saved report; and
// records that refer to others only by value.
struct Graph {
    Event* event;
    Contact* contact;
    // Has no notes, captures, drafts or links, so when the first contact is deleted this one must
    // remain alone in the event.
    Contact* other;
    ContactNote* note;
    FollowUpDraft* draft;
    Opportunity* opportunity;
    OpportunityStakeholder* link;
    MCPClientAuthorization* client;

    // Fields that are not named keep their defaults. The contact is not inserted by hand: it comes
    // into the context through its event, and the two contacts in fullCounts depend on that.
    static Contact* makeContact(Event* event, const QString& first)
    {
        return new Contact(Contact::Fields{ .id = QUuid::createUuid(), .event = event, .syncID = QUuid::createUuid(),
                                            .firstName = first, .lastName = QStringLiteral("Voss"),
                                            .company = QStringLiteral("Acme") });
    }

    // Fills the context but does not save, so the caller decides when the records reach the file.
    // The pointers returned are good for the context they were built in; after a reopen the tests
    // go by id.
    static Graph build(qm::ModelContext* ctx)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Graph g{};
        g.event = new Event(QUuid::createUuid(), QStringLiteral("Expo"), now, now, now, std::nullopt, now, now);
        // Has to come before the records below that are tied to the event or to one of its
        // contacts: they are never inserted themselves and join the context through this one.
        ctx->insert(g.event);
        g.contact = makeContact(g.event, QStringLiteral("Lena"));
        g.other = makeContact(g.event, QStringLiteral("Ann"));
        g.note = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), g.contact, now, now,
                                 ContactNote::NoteType::text, QStringLiteral("one"), std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, false,
                                 std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Lena"),
                                 QStringLiteral("device"));
        // No pointer is kept, as the record is reached through its contact. This second note is
        // what remains when the test deletes g.note.
        new ContactNote(QUuid::createUuid(), QUuid::createUuid(), g.contact, now, now, ContactNote::NoteType::voice,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                        std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
                        QStringLiteral("Ann"), QStringLiteral("device"));
        new CaptureMedia(g.contact, now, CaptureMedia::CaptureType::badge, QStringLiteral("badge.jpg"));
        g.draft = new FollowUpDraft(QStringLiteral("Hello"), QStringLiteral("Body"), FollowUpDraft::Tone::warm,
                                    QStringLiteral("en"), std::nullopt, g.contact);
        g.opportunity = new Opportunity(QStringLiteral("Deal"), QStringLiteral("Acme"), g.event);
        // Built empty and joined by its setters, as the initialiser takes no ends. It too enters
        // the context through the records it is tied to.
        g.link = new OpportunityStakeholder;
        g.link->setRole(QStringLiteral("Champion"));
        g.link->setContact(g.contact);
        g.link->setOpportunity(g.opportunity);
        new SavedReport(QStringLiteral("summary"), QStringLiteral("# Report"), g.event);
        // Holds only the contact's id and no relationship, so nothing draws it into the context
        // and it is inserted by hand. For the same reason it outlives the contact: no case below
        // lists a change for it.
        auto* review = new ContactReviewState;
        review->setContactID(g.contact->id());
        ctx->insert(review);
        g.client = new MCPClientAuthorization(QStringLiteral("Assistant"), MCPClientAuthorization::Permission::readOnly);
        ctx->insert(g.client);
        // Names its client by id alone, which is why deleting the client leaves the log's count at
        // 1.
        ctx->insert(new MCPAccessLog(g.client->id(), QStringLiteral("list_events"), 3));
        return g;
    }
};

// A type without records is counted as 0 and not left out, so that comparing two of these maps
// covers every type, including those a delete should not touch.
std::map<QString, int> countsByType(qm::ModelContext* ctx)
{
    std::map<QString, int> counts;
    for (const qm::EntityDescription* e : qm::modelTypes())
        counts[e->name] = int(ctx->fetchRecords(*e, {}, {}, std::nullopt).size());
    return counts;
}

// Runs a table of deletes. Each case builds the graph in a new store, removes one record, saves,
// reopens, compares the counts of all types and then looks at the ends that were left behind.
TEST(Records, DeleteRulesCascadeAndNullifyAsDeclared)
{
    struct Case {
        const char* name;
        // Picks the record to delete from the graph just built.
        std::function<qm::Record*(const Graph&)> victim;
        // Each number is the total that remains, not the amount removed: the contact case gives 1
        // because one of the two contacts is left. Types not named must keep their full count.
        std::map<QString, int> changes; // differences from the full graph's counts
        // Runs after the reopen, when the graph's pointers belong to the context before it. The
        // checks therefore find their records by id and leave the graph alone.
        std::function<void(TempStore&, const Graph&)> check;
    };
    const std::map<QString, int> fullCounts = { { "Event", 1 }, { "Contact", 2 }, { "ContactNote", 2 },
                                                { "CaptureMedia", 1 }, { "Opportunity", 1 }, { "SavedReport", 1 },
                                                { "QMRImportRecord", 0 }, { "FollowUpDraft", 1 },
                                                { "OpportunityStakeholder", 1 }, { "ContactReviewState", 1 },
                                                { "MCPClientAuthorization", 1 }, { "MCPAccessLog", 1 } };
    struct Ids { QUuid event, contact, other, draft, opportunity, link; };
    // Static so that the lambdas in the table, which capture nothing, can read it. It is filled
    // anew for each case before that case's check runs.
    static Ids ids;
    const std::vector<Case> cases = {
        { "event: its contacts with their notes and captures, reports, opportunities with their links go; "
          "drafts stay without contact",
          [](const Graph& g) { return g.event; },
          { { "Event", 0 }, { "Contact", 0 }, { "ContactNote", 0 }, { "CaptureMedia", 0 }, { "Opportunity", 0 },
            { "SavedReport", 0 }, { "OpportunityStakeholder", 0 } },
          [](TempStore& s, const Graph&) {
              // The event's delete takes its contact along, and the draft of that contact must be
              // left with an empty end, not one that points to a deleted record.
              FollowUpDraft* d = byId<FollowUpDraft>(s, ids.draft);
              ASSERT_TRUE(d);
              EXPECT_EQ(d->contact(), nullptr);
          } },
        { "contact: notes and captures go; event, drafts and links stay without it",
          [](const Graph& g) { return g.contact; },
          { { "Contact", 1 }, { "ContactNote", 0 }, { "CaptureMedia", 0 } },
          [](TempStore& s, const Graph&) {
              Event* e = byId<Event>(s, ids.event);
              ASSERT_TRUE(e);
              ASSERT_EQ(e->contacts().size(), 1);
              // A count of one would also hold if the wrong contact had gone, so the id is
              // compared as well.
              EXPECT_EQ(e->contacts().first()->id(), ids.other);
              FollowUpDraft* d = byId<FollowUpDraft>(s, ids.draft);
              ASSERT_TRUE(d);
              EXPECT_EQ(d->contact(), nullptr);
              OpportunityStakeholder* l = byId<OpportunityStakeholder>(s, ids.link);
              ASSERT_TRUE(l);
              EXPECT_EQ(l->contact(), nullptr);
              ASSERT_TRUE(l->opportunity());
              // The link lost only its contact: the opportunity's own list must still hold it.
              EXPECT_EQ(l->opportunity()->stakeholders(), QList<OpportunityStakeholder*>{ l });
          } },
        { "opportunity: its links go and leave their contact",
          [](const Graph& g) { return g.opportunity; },
          { { "Opportunity", 0 }, { "OpportunityStakeholder", 0 } },
          [](TempStore& s, const Graph&) {
              Contact* c = byId<Contact>(s, ids.contact);
              ASSERT_TRUE(c);
              EXPECT_TRUE(c->stakeholders().isEmpty());
              EXPECT_TRUE(byId<Event>(s, ids.event)->opportunities().isEmpty());
          } },
        { "note: its contact keeps the other note",
          [](const Graph& g) { return g.note; },
          { { "ContactNote", 1 } },
          [](TempStore& s, const Graph&) { EXPECT_EQ(byId<Contact>(s, ids.contact)->notes().size(), 1); } },
        { "draft: its contact stays with no drafts",
          [](const Graph& g) { return g.draft; },
          { { "FollowUpDraft", 0 } },
          [](TempStore& s, const Graph&) { EXPECT_TRUE(byId<Contact>(s, ids.contact)->drafts().isEmpty()); } },
        { "stakeholder link: both ends lose it",
          [](const Graph& g) { return g.link; },
          { { "OpportunityStakeholder", 0 } },
          [](TempStore& s, const Graph&) {
              EXPECT_TRUE(byId<Contact>(s, ids.contact)->stakeholders().isEmpty());
              EXPECT_TRUE(byId<Opportunity>(s, ids.opportunity)->stakeholders().isEmpty());
          } },
        { "client authorization: its access log stays",
          [](const Graph& g) { return g.client; },
          { { "MCPClientAuthorization", 0 } },
          [](TempStore&, const Graph&) {} },
    };

    // A new store for each case keeps one delete from changing the counts of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempStore store;
        qm::ModelContext* ctx = store.open();
        ASSERT_TRUE(ctx);
        const Graph g = Graph::build(ctx);
        // Read while all records are still alive, since the delete below may take several of these
        // with it.
        ids = { g.event->id(), g.contact->id(), g.other->id(), g.draft->id(), g.opportunity->id(), g.link->id() };
        store.save();
        // Confirms the starting counts, so that a difference further down can only come from the
        // delete.
        ASSERT_EQ(countsByType(ctx), fullCounts);

        ctx->remove(c.victim(g));
        store.save();
        // Makes the counts and checks come from the file and not from objects still in memory.
        store.reopen();
        std::map<QString, int> want = fullCounts;
        // Lays the case's totals over the full ones. For the contact case that gives Contact 1,
        // ContactNote 0 and CaptureMedia 0, while FollowUpDraft and OpportunityStakeholder stay at
        // 1.
        for (const auto& [type, n] : c.changes) want[type] = n;
        EXPECT_EQ(countsByType(store.context()), want);
        c.check(store, g);
    }
}

// Inserting a record whose unique value is already stored leaves one record
// holding the newer values, for every type.
TEST(Records, InsertingAStoredUniqueValueUpdatesTheStoredRecord)
{
    for (const qm::EntityDescription* e : qm::modelTypes()) {
        SCOPED_TRACE(e->name.toStdString());
        // The first text property that is not the unique one carries the mark that tells the older
        // record from the newer. A type without such a property would fail the assertion below.
        const qm::PropertyDescription* text = nullptr;
        for (const auto& p : e->properties)
            if (!p.isUnique() && (p.kind == Kind::Text || p.kind == Kind::OptText)) {
                text = &p;
                break;
            }
        ASSERT_TRUE(text);
        const qm::PropertyDescription& unique = e->properties[size_t(e->uniqueIndex)];
        // Made once and used for both records. Asking sample() again would give a UUID key a new
        // value, and the two would never meet.
        const QVariant key = sample(unique);

        TempStore store;
        qm::ModelContext* ctx = store.open();
        ASSERT_TRUE(ctx);
        qm::Record* first = factories().at(e->name)();
        first->setValue(unique.index, key);
        first->setValue(text->index, QStringLiteral("first"));
        ctx->insert(first);
        store.save();

        // A separate object with the same key, inserted after the first was saved, so the clash is
        // with a record already in the file.
        qm::Record* second = factories().at(e->name)();
        second->setValue(unique.index, key);
        second->setValue(text->index, QStringLiteral("second"));
        ctx->insert(second);
        store.save();
        store.reopen();
        const QList<qm::Record*> all = store.context()->fetchRecords(*e, {}, {}, std::nullopt);
        // One record alone could still be the older one, so its text is compared next.
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(all.first()->value(text->index).toString(), QStringLiteral("second"));
    }
}

TEST(Records, InitialisersLeaveTheDocumentedValues)
{
    // One millisecond earlier than now, so that a time stamped within the same millisecond or
    // rounded down by one still counts as later.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const QDateTime day = QDateTime(QDate(2026, 3, 4), QTime(9, 0), Qt::UTC);

    Event event(QUuid::createUuid(), QStringLiteral("Expo"), std::nullopt, day, std::nullopt, QStringLiteral("Lyon"),
                day, day);
    EXPECT_TRUE(event.contacts().isEmpty());
    EXPECT_TRUE(event.savedReports().isEmpty());
    EXPECT_TRUE(event.opportunities().isEmpty());
    // The expression is false only if each part is, so one line checks them all. On failure it
    // does not say which part was set.
    EXPECT_FALSE(event.euResidency() || event.isAdminDevice() || event.isArchived());
    EXPECT_TRUE(event.teamMemberDeviceIDs().isEmpty());
    EXPECT_FALSE(event.teamCode() || event.adminDeviceID() || event.eventDescription() || event.eventWebsite()
                 || event.ourBoothNumber() || event.eventDate());
    EXPECT_EQ(event.startDate(), day);
    EXPECT_EQ(event.location(), QStringLiteral("Lyon"));

    // emailVerified and phoneVerified get opposite values, so an initialiser that swapped them
    // would be noticed.
    Contact contact(Contact::Fields{ .id = QUuid::createUuid(), .firstName = QStringLiteral("Ann"),
                                     .emailVerified = true, .phoneVerified = false,
                                     .status = Contact::MeetingStatus::met, .alsoMetBy = { QStringLiteral("Bo") },
                                     .syncCount = 1 });
    EXPECT_TRUE(contact.emailVerified());
    EXPECT_FALSE(contact.phoneVerified() || contact.opportunitySuggestionDismissed());
    EXPECT_FALSE(contact.enrichmentConflicts() || contact.aiActionPlanGeneratedAt());
    EXPECT_TRUE(contact.notes().isEmpty() && contact.captures().isEmpty() && contact.drafts().isEmpty()
                && contact.stakeholders().isEmpty());
    // The status is given as an enum value and read back as its text. The source on the next line
    // was never given, so it shows the default.
    EXPECT_EQ(contact.status(), QStringLiteral("met"));
    EXPECT_EQ(contact.source(), QStringLiteral("manual"));

    TempStore store;
    qm::ModelContext* ctx = store.open();
    ASSERT_TRUE(ctx);
    auto* owner = new Event(QUuid::createUuid(), QStringLiteral("Expo"), day, day, day, std::nullopt, day, day);
    ctx->insert(owner);
    // On the heap and not deleted here, unlike the records on the stack in this test, because it
    // belongs to a context through its event.
    auto* opportunity = new Opportunity(QStringLiteral("Deal"), QStringLiteral("Acme"), owner);
    EXPECT_EQ(opportunity->currency(), QStringLiteral("USD"));
    EXPECT_EQ(opportunity->stage(), QStringLiteral("Exploring"));
    // Holds for a null and for an empty string alike, as QString compares them equal.
    EXPECT_EQ(opportunity->nextStep(), QString());
    EXPECT_FALSE(opportunity->value() || opportunity->timeline() || opportunity->confidence() || opportunity->notes()
                 || opportunity->sourceNoteID() || opportunity->originContactID());
    EXPECT_FALSE(opportunity->notesFromScan() || opportunity->suggestedByAI());
    EXPECT_TRUE(opportunity->stakeholders().isEmpty());
    EXPECT_FALSE(opportunity->id().isNull());
    EXPECT_GE(opportunity->createdAt(), before);
    // Equal times are allowed, since both may be stamped in the same millisecond.
    EXPECT_GE(opportunity->updatedAt(), opportunity->createdAt());
    EXPECT_EQ(owner->opportunities(), QList<Opportunity*>{ opportunity });
    EXPECT_EQ(opportunity->modelContext(), ctx); // joined its event's context

    // A null contact is accepted: the draft stands alone, in no context, with its defaults set.
    FollowUpDraft draft(QStringLiteral("Hi"), QString(), FollowUpDraft::Tone::formal, QStringLiteral("en"),
                        std::nullopt, nullptr);
    EXPECT_EQ(draft.status(), QStringLiteral("draft"));
    EXPECT_EQ(draft.tone(), QStringLiteral("formal"));
    EXPECT_EQ(draft.language(), QStringLiteral("en"));
    EXPECT_FALSE(draft.editedAt() || draft.batchID() || draft.aiProvider());
    EXPECT_GE(draft.generatedAt(), before);

    SavedReport report(QStringLiteral("summary"), QStringLiteral("text"), nullptr);
    EXPECT_EQ(report.selectedSections(), QString());
    EXPECT_EQ(report.detailLevel(), QStringLiteral("detailed"));
    EXPECT_FALSE(report.providerUsed() || report.pdfData() || report.companyTableJSON() || report.contactTableJSON());
    // While selectedSections() is an empty text, sections() has no value at all.
    EXPECT_FALSE(report.sections().has_value());
    EXPECT_GE(report.generatedAt(), before);

    const ContactReviewState review;
    EXPECT_EQ(review.state(), QStringLiteral("unreviewed"));
    EXPECT_FALSE(review.id().isNull());
    EXPECT_FALSE(review.reviewedAt() || review.flaggedReason() || review.notes());

    const OpportunityStakeholder link;
    EXPECT_GE(link.addedAt(), before);
    EXPECT_FALSE(link.role() || link.notes() || link.contact() || link.opportunity());

    const MCPAccessLog log(QUuid::createUuid(), QStringLiteral("list_events"), std::nullopt);
    // A count that was not given must stay none and not turn into 0, which would read as a call
    // that found nothing.
    EXPECT_FALSE(log.resultCount().has_value());
    EXPECT_GE(log.timestamp(), before);

    const CaptureMedia capture(nullptr, day, CaptureMedia::CaptureType::nfc, QStringLiteral("a.jpg"));
    EXPECT_FALSE(capture.id().isNull());
    EXPECT_EQ(capture.captureType(), QStringLiteral("nfc"));
    EXPECT_FALSE(capture.caption() || capture.ocrExtractedText() || capture.ocrParsedData() || capture.syncedFrom());
}

TEST(Container, IsMadeInANewFolderWithItsFilesAndAutosave)
{
    QTemporaryDir dir;
    // Neither nested nor folder exists yet, so making the container has to create both before it
    // can open the file.
    const QString path = dir.filePath(QStringLiteral("nested/folder/QuillmereMac.store"));
    QString error;
    auto container = qm::makeContainer(path, &error);
    ASSERT_TRUE(container) << error.toStdString();
    EXPECT_EQ(container->mainContext()->autosaveInterval(), qm::autosaveIntervalMsec);
    EXPECT_TRUE(container->mainContext()->fetch<Event>().isEmpty());
    // The empty suffix stands for the store file itself. The other two are the files SQLite keeps
    // beside a database in write-ahead mode. It normally removes them when the last connection
    // closes, so they are looked for while the container is alive.
    for (const char* suffix : { "", "-wal", "-shm" })
        EXPECT_TRUE(QFile::exists(path + QLatin1String(suffix))) << suffix;
}

TEST(Container, AFileThatIsNoStoreGivesAnError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QuillmereMac.store"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // SQLite tells a database by the fixed text at its start, which a run of x does not have, so
    // the file exists and can be read but is refused.
    f.write(QByteArray(4096, 'x'));
    // Writes out what is still buffered, so that the container meets the full 4096 bytes. An empty
    // file would not do, as SQLite takes it for a new database.
    f.close();
    QString error;
    EXPECT_FALSE(qm::makeContainer(path, &error));
    // The caller must get a reason along with the missing container.
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
