#include "services/SearchIndex.h"

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"
#include "platform/store/RecordIndex.h"
#include "services/CurrencyText.h"
#include "services/UnicodeText.h"

#include <QCoreApplication>
#include <QVarLengthArray>
#include <algorithm>

namespace qm {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// Weights of the contact fields, in the order in which they are folded.
constexpr double kContactWeights[] = {
    3,   // firstName
    3,   // lastName
    2,   // company
    2,   // title
    1.5, // email
    1.5, // phone
    1,   // city
    1,   // country
    1.5, // companyIndustry
    1,   // delegation
    1,   // boothNumber
    0.5, // whyMeet
    0.5, // aiSummary
};
constexpr int kContactFieldCount = int(std::size(kContactWeights));
constexpr int kCompanyField = 2;
constexpr int kEmailField = 4;
constexpr double kNoteWeight = 0.5;

bool hasText(const std::optional<QString>& s) { return s && !s->isEmpty(); }

std::optional<QString> nonEmpty(const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); }

FoldedText foldedRow(const ProjectedRow& row, int i) { return FoldedText::fromFolded(FoldedText::foldUtf8(row.utf8(i))); }

// What the searchers read of each type, in column order.
enum ContactColumn {
    cId, cEvent, cFirst, cLast, cCompany, cTitle, cEmail, cPhone, cCity, cCountry, cIndustry, cDelegation, cBooth,
    cWhyMeet, cSummary, cCompanySummary, cWebsite,
};
std::vector<int> contactColumns()
{
    return { Contact::P_id, Contact::P_event, Contact::P_firstName, Contact::P_lastName, Contact::P_company,
             Contact::P_title, Contact::P_email, Contact::P_phone, Contact::P_city, Contact::P_country,
             Contact::P_companyIndustry, Contact::P_delegation, Contact::P_boothNumber, Contact::P_whyMeet,
             Contact::P_aiSummary, Contact::P_companySummary, Contact::P_companyWebsite };
}
enum OpportunityColumn { oId, oEvent, oTitle, oCompany, oStage, oNextStep, oNotes, oValue, oCurrency };
std::vector<int> opportunityColumns()
{
    return { Opportunity::P_id, Opportunity::P_event, Opportunity::P_title, Opportunity::P_companyName,
             Opportunity::P_stage, Opportunity::P_nextStep, Opportunity::P_notes, Opportunity::P_value,
             Opportunity::P_currency };
}
enum DraftColumn { dId, dContact, dSubject, dBody };
std::vector<int> draftColumns()
{
    return { FollowUpDraft::P_id, FollowUpDraft::P_contact, FollowUpDraft::P_subject, FollowUpDraft::P_body };
}
enum EventColumn { eId, eName, eLocation };
std::vector<int> eventColumns() { return { Event::P_id, Event::P_name, Event::P_location }; }
enum NoteColumn { nContact, nText };
std::vector<int> noteColumns() { return { ContactNote::P_contact, ContactNote::P_textContent }; }

} // namespace

// The folded texts of one contact: its searchable fields and the texts of
// its notes, one after another in one buffer separated by NUL bytes, so that
// a single scan tells whether a token can match the contact at all.
struct SearchIndex::ContactEntry {
    qint64 key = 0;
    qint64 event = 0;
    QByteArray blob;
    QVarLengthArray<quint32, 16> ends; // end offset of each field in blob
    bool simple = true;
    FoldedText fullName; // for the draft searcher
    // What a contact result shows, kept so that broad queries stay quick.
    QUuid id;
    QString displayName;
    QString lastName; // as stored, for callers that order by it
    std::optional<QString> secondaryText;
    // What its company group reads: the folded, trimmed company (the group's
    // key), the company as written, and the first present industry, summary
    // and website of the group's members.
    QByteArray companyKey;
    QString company;
    std::optional<QString> industry;
    QByteArray summary, website; // folded
    std::vector<qint64> notes;   // keys, in key order
    bool notesDirty = false;

    FoldedView field(int i) const
    {
        const qsizetype start = i == 0 ? 0 : ends[i - 1] + 1;
        return { QByteArrayView(blob).sliced(start, ends[i] - start), simple };
    }
    int fieldCount() const { return int(ends.size()); }
};

struct SearchIndex::NoteEntry {
    qint64 contact = 0;
    QByteArray text; // folded
};

struct SearchIndex::CompanyEntry {
    QString name;
    std::optional<QString> industry;
    qsizetype count = 0;
    FoldedText foldedName, foldedIndustry, foldedSummary, foldedWebsite;
};

struct SearchIndex::OpportunityEntry {
    qint64 key = 0;
    qint64 event = 0;
    QUuid id;
    QString title, stage, currency;
    std::optional<double> value;
    FoldedText foldedTitle, companyName, foldedStage, nextStep, notes;
};

struct SearchIndex::DraftEntry {
    qint64 contact = 0;
    // The contact's entry as last looked up, good while the texts' contact
    // generation is the one noted.
    const ContactEntry* contactEntry = nullptr;
    quint64 contactGeneration = 0;
    QUuid id;
    QString subject;
    FoldedText foldedSubject, body;
};

struct SearchIndex::EventEntry {
    QUuid id;
    QString name;
    std::optional<QString> location;
    FoldedText foldedName, foldedLocation;
    std::vector<ContactEntry*> contacts;         // in key order
    // The contacts' blobs (shared copies) side by side, so that the first
    // scan of a search reads one array in order instead of visiting every
    // contact's entry: most contacts fail it.
    std::vector<QByteArray> blobs;
    bool blobsValid = false;
    std::vector<OpportunityEntry*> opportunities; // in key order
    std::vector<CompanyEntry> companies;
    bool companiesValid = false;
};

// The searchable texts of one store (or of records outside any store).
struct SearchIndex::Texts {
    ModelContext* context = nullptr;
    std::unordered_map<qint64, ContactEntry> contacts;
    std::unordered_map<qint64, NoteEntry> notes;
    std::unordered_map<qint64, OpportunityEntry> opportunities;
    std::unordered_map<qint64, DraftEntry> drafts;
    std::unordered_map<qint64, EventEntry> events;
    std::vector<std::unique_ptr<RecordIndex>> indexes;
    bool grouped = false; // the contact and opportunity lists of the events hold
    QSet<qint64> notesChanged; // contacts whose notes were put or removed
    // Moves on whenever a contact entry is put, added or removed, so that
    // pointers to entries kept elsewhere are looked up again.
    quint64 contactGeneration = 1;

    EventEntry* event(qint64 key)
    {
        auto it = events.find(key);
        return it == events.end() ? nullptr : &it->second;
    }

    void putContact(qint64 key, const ProjectedRow& row, qint64 eventKey)
    {
        ++contactGeneration;
        auto [it, added] = contacts.try_emplace(key);
        ContactEntry& e = it->second;
        if (added || e.event != eventKey) grouped = false;
        else if (EventEntry* ev = event(e.event)) ev->companiesValid = false;
        e.key = key;
        e.event = eventKey;
        e.blob.clear();
        e.ends.clear();
        for (int c = cFirst; c <= cSummary; ++c) {
            if (!e.ends.isEmpty()) e.blob.append('\0');
            e.blob.append(FoldedText::foldUtf8(row.utf8(c)));
            e.ends.append(quint32(e.blob.size()));
        }
        appendNotes(e);
        e.id = row.value(cId).toUuid();
        const QString first = row.text(cFirst), last = row.text(cLast);
        e.displayName = Contact::fullNameOf(first, last);
        e.lastName = last;
        e.fullName = FoldedText(e.displayName);
        const std::optional<QString> title = row.optionalText(cTitle);
        e.company = row.text(cCompany);
        QString secondary;
        if (hasText(title) && !e.company.isEmpty()) secondary = *title + QStringLiteral(" at ") + e.company;
        else if (!e.company.isEmpty()) secondary = e.company;
        else if (hasText(title)) secondary = *title;
        else secondary = row.optionalText(cEmail).value_or(QString());
        e.secondaryText = nonEmpty(secondary);
        e.companyKey = FoldedText(UnicodeText::trimmedWhitespaceAndNewlines(e.company)).bytes();
        e.industry = row.optionalText(cIndustry);
        e.summary = FoldedText::foldUtf8(row.utf8(cCompanySummary));
        e.website = FoldedText::foldUtf8(row.utf8(cWebsite));
    }
    void removeContact(qint64 key)
    {
        ++contactGeneration;
        contacts.erase(key);
        grouped = false;
    }
    // The notes' texts after the contact's own fields.
    void appendNotes(ContactEntry& e)
    {
        if (e.ends.size() > kContactFieldCount) {
            e.blob.truncate(e.ends[kContactFieldCount - 1]);
            e.ends.resize(kContactFieldCount);
        }
        for (qint64 n : e.notes) {
            auto it = notes.find(n);
            if (it == notes.end()) continue;
            e.blob.append('\0');
            e.blob.append(it->second.text);
            e.ends.append(quint32(e.blob.size()));
        }
        e.simple = !FoldedText::needsBoundaryChecks(e.blob);
        e.notesDirty = false;
        if (EventEntry* ev = event(e.event)) ev->blobsValid = false;
    }
    void putNote(qint64 key, qint64 contact, QByteArray text)
    {
        auto [it, added] = notes.try_emplace(key);
        if (!added && it->second.contact != contact) unlinkNote(key, it->second.contact);
        if (added || it->second.contact != contact) linkNote(key, contact);
        it->second.contact = contact;
        it->second.text = std::move(text);
        notesChanged.insert(contact);
    }
    void removeNote(qint64 key)
    {
        auto it = notes.find(key);
        if (it == notes.end()) return;
        unlinkNote(key, it->second.contact);
        notes.erase(it);
    }
    void linkNote(qint64 note, qint64 contact)
    {
        // A note may come before its contact: the list waits in a bare entry.
        if (!contact) return;
        ++contactGeneration;
        std::vector<qint64>& list = contacts[contact].notes;
        list.insert(std::upper_bound(list.begin(), list.end(), note), note);
        notesChanged.insert(contact);
    }
    void unlinkNote(qint64 note, qint64 contact)
    {
        auto it = contacts.find(contact);
        if (it == contacts.end()) return;
        std::erase(it->second.notes, note);
        notesChanged.insert(contact);
    }

    void putOpportunity(qint64 key, const ProjectedRow& row, qint64 eventKey)
    {
        auto [it, added] = opportunities.try_emplace(key);
        OpportunityEntry& o = it->second;
        if (added || o.event != eventKey) grouped = false;
        o.key = key;
        o.event = eventKey;
        o.id = row.value(oId).toUuid();
        o.title = row.text(oTitle);
        o.stage = row.text(oStage);
        o.value = row.real(oValue);
        o.currency = row.text(oCurrency);
        o.foldedTitle = foldedRow(row, oTitle);
        o.companyName = foldedRow(row, oCompany);
        o.foldedStage = foldedRow(row, oStage);
        o.nextStep = foldedRow(row, oNextStep);
        o.notes = foldedRow(row, oNotes);
    }
    void putDraft(qint64 key, const ProjectedRow& row, qint64 contactKey)
    {
        DraftEntry& d = drafts[key];
        d.contact = contactKey;
        d.contactEntry = nullptr;
        d.contactGeneration = 0;
        d.id = row.value(dId).toUuid();
        d.subject = row.text(dSubject);
        d.foldedSubject = foldedRow(row, dSubject);
        d.body = foldedRow(row, dBody);
    }
    void putEvent(qint64 key, const ProjectedRow& row)
    {
        EventEntry& e = events[key];
        e.id = row.value(eId).toUuid();
        e.name = row.text(eName);
        e.location = row.optionalText(eLocation);
        e.foldedName = foldedRow(row, eName);
        e.foldedLocation = foldedRow(row, eLocation);
    }

    // Fills the texts the first time and applies the store's changes since.
    void update()
    {
        for (const auto& index : indexes) index->update();
        for (qint64 c : std::exchange(notesChanged, {})) {
            auto it = contacts.find(c);
            if (it == contacts.end()) continue;
            if (it->second.ends.isEmpty()) continue; // a bare entry of notes whose contact is not here
            appendNotes(it->second);
        }
        if (grouped) return;
        for (auto& [key, e] : events) {
            e.contacts.clear();
            e.opportunities.clear();
            e.companiesValid = false;
            e.blobsValid = false;
        }
        for (auto& [key, c] : contacts)
            if (EventEntry* e = event(c.event); e && !c.ends.isEmpty()) e->contacts.push_back(&c);
        for (auto& [key, o] : opportunities)
            if (EventEntry* e = event(o.event)) e->opportunities.push_back(&o);
        for (auto& [key, e] : events) {
            std::sort(e.contacts.begin(), e.contacts.end(), [](const ContactEntry* a, const ContactEntry* b) { return a->key < b->key; });
            std::sort(e.opportunities.begin(), e.opportunities.end(),
                      [](const OpportunityEntry* a, const OpportunityEntry* b) { return a->key < b->key; });
        }
        grouped = true;
    }

    void follow(ModelContext* ctx)
    {
        context = ctx;
        using Steps = RecordIndexOf::Steps;
        indexes.push_back(std::make_unique<RecordIndexOf>(ctx, Event::entity(), eventColumns(), Steps{
            [this] { events.clear(); grouped = false; },
            [this](const ProjectedRow& row) { putEvent(row.key(), row); },
            [this](qint64 key) { events.erase(key); grouped = false; } }));
        indexes.push_back(std::make_unique<RecordIndexOf>(ctx, Contact::entity(), contactColumns(), Steps{
            [this] { contacts.clear(); grouped = false; ++contactGeneration; },
            [this](const ProjectedRow& row) { putContact(row.key(), row, row.relatedKey(cEvent)); },
            [this](qint64 key) { removeContact(key); } }));
        indexes.push_back(std::make_unique<RecordIndexOf>(ctx, ContactNote::entity(), noteColumns(), Steps{
            [this] { notes.clear(); for (auto& [k, c] : contacts) c.notes.clear(); },
            [this](const ProjectedRow& row) { putNote(row.key(), row.relatedKey(nContact), FoldedText::foldUtf8(row.utf8(nText))); },
            [this](qint64 key) { removeNote(key); } }));
        indexes.push_back(std::make_unique<RecordIndexOf>(ctx, Opportunity::entity(), opportunityColumns(), Steps{
            [this] { opportunities.clear(); grouped = false; },
            [this](const ProjectedRow& row) { putOpportunity(row.key(), row, row.relatedKey(oEvent)); },
            [this](qint64 key) { opportunities.erase(key); grouped = false; } }));
        indexes.push_back(std::make_unique<RecordIndexOf>(ctx, FollowUpDraft::entity(), draftColumns(), Steps{
            [this] { drafts.clear(); },
            [this](const ProjectedRow& row) { putDraft(row.key(), row, row.relatedKey(dContact)); },
            [this](qint64 key) { drafts.erase(key); } }));
    }
};

SearchIndex::SearchIndex(QObject* parent)
    : QObject(parent)
{
}

SearchIndex::~SearchIndex() = default;

void SearchIndex::reset()
{
    stores_.clear();
    loose_.reset();
    looseKeys_.clear();
}

void SearchIndex::endSearch()
{
    // Texts of records outside any store cannot be kept current.
    loose_.reset();
    looseKeys_.clear();
}

void SearchIndex::watch(ModelContext* context)
{
    if (!context || watched_.contains(context)) return;
    watched_.append(context);
    connect(context, &QObject::destroyed, this, [this, context] {
        watched_.removeAll(context);
        stores_.erase(context);
        Q_EMIT contextDestroyed();
    });
}

void SearchIndex::watchContextsOf(const QList<Event*>& events, const QList<FollowUpDraft*>& drafts)
{
    for (const Event* e : events)
        if (e) watch(e->modelContext());
    for (const FollowUpDraft* d : drafts)
        if (d) watch(d->modelContext());
}

SearchIndex::Texts& SearchIndex::looseTexts()
{
    if (!loose_) loose_ = std::make_unique<Texts>();
    return *loose_;
}

SearchIndex::Texts& SearchIndex::textsOf(const Record* record)
{
    ModelContext* context = record->modelContext();
    if (!context) return looseTexts();
    return textsOf(context);
}

SearchIndex::Texts& SearchIndex::textsOf(ModelContext* context)
{
    auto& slot = stores_[context];
    if (!slot) {
        watch(context);
        slot = std::make_unique<Texts>();
        slot->follow(context);
    }
    slot->update();
    return *slot;
}

qint64 SearchIndex::keyOf(Texts& texts, const Record* record)
{
    if (texts.context) return record->persistentID();
    auto it = looseKeys_.find(record);
    if (it == looseKeys_.end()) it = looseKeys_.insert(record, looseKeys_.size() + 1);
    return *it;
}

// Records outside any store: their texts are read from the records now, with
// the same steps that read a store's projected rows.
void SearchIndex::addLooseContact(Texts& t, Contact* c)
{
    const qint64 key = keyOf(t, c);
    if (t.contacts.count(key) && !t.contacts[key].ends.isEmpty()) return;
    const std::vector<int> columns = contactColumns();
    ProjectedRow row(Contact::entity(), columns);
    row.fromRecord(c);
    Event* event = c->event();
    t.putContact(key, row, event ? keyOf(t, event) : 0);
    const std::vector<int> noteCols = noteColumns();
    ProjectedRow note(ContactNote::entity(), noteCols);
    for (ContactNote* n : c->notes()) {
        note.fromRecord(n);
        t.putNote(keyOf(t, n), key, FoldedText::foldUtf8(note.utf8(nText)));
    }
}

void SearchIndex::addLooseEvent(Texts& t, Event* event)
{
    const qint64 key = keyOf(t, event);
    if (t.events.count(key)) return;
    const std::vector<int> columns = eventColumns();
    ProjectedRow row(Event::entity(), columns);
    row.fromRecord(event);
    t.putEvent(key, row);
    for (Contact* c : event->contacts()) addLooseContact(t, c);
    const std::vector<int> oppColumns = opportunityColumns();
    ProjectedRow opp(Opportunity::entity(), oppColumns);
    for (Opportunity* o : event->opportunities()) {
        opp.fromRecord(o);
        t.putOpportunity(keyOf(t, o), opp, key);
    }
    t.grouped = false;
}

SearchIndex::EventEntry* SearchIndex::eventEntry(Event* event, Texts** textsOut)
{
    Texts& t = textsOf(event);
    if (!t.context) addLooseEvent(t, event);
    t.update();
    if (textsOut) *textsOut = &t;
    return t.event(keyOf(t, event));
}

SearchIndex::ContactEntry* SearchIndex::contactEntry(Contact* contact)
{
    Texts& t = textsOf(contact);
    if (!t.context) {
        addLooseContact(t, contact);
        t.update();
    }
    auto it = t.contacts.find(keyOf(t, contact));
    return it == t.contacts.end() || it->second.ends.isEmpty() ? nullptr : &it->second;
}

std::vector<SearchIndex::ContactMatch> SearchIndex::contactsContaining(ModelContext* context, const FoldedText& needle)
{
    std::vector<ContactMatch> hits;
    if (!context) return hits;
    const Texts& t = textsOf(context);
    const QByteArrayView n(needle.bytes());
    for (const auto& [key, ce] : t.contacts) {
        if (ce.ends.isEmpty()) continue; // noted for its notes only: no such contact
        bool found = findBytes(ce.fullName.bytes(), n) >= 0;
        // The blob holds every field whole: a needle absent from it is in none.
        if (!found && findBytes(ce.blob, n) >= 0)
            found = findBytes(ce.field(kCompanyField).bytes, n) >= 0 || findBytes(ce.field(kEmailField).bytes, n) >= 0;
        if (found) hits.push_back({ key, ce.id, ce.lastName });
    }
    std::sort(hits.begin(), hits.end(), [](const ContactMatch& a, const ContactMatch& b) { return a.key < b.key; });
    return hits;
}

QList<SearchResult> SearchIndex::searchContacts(const SearchTokens& tokens, Event* event, bool unscoped)
{
    QList<SearchResult> results;
    EventEntry* entry = eventEntry(event);
    if (!entry) return results;
    if (!entry->blobsValid) {
        entry->blobs.clear();
        entry->blobs.reserve(entry->contacts.size());
        for (const ContactEntry* ce : entry->contacts) entry->blobs.push_back(ce->blob);
        entry->blobsValid = true;
    }
    const std::optional<QString> eventName = unscoped ? std::optional<QString>(entry->name) : std::nullopt;
    QVarLengthArray<WeightedView, 32> fields;
    const size_t count = entry->contacts.size();
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < count; ++i) {
        // The blobs lie apart in memory: ask for a later one while this one
        // is scanned.
        if (i + kAhead < count) __builtin_prefetch(entry->blobs[i + kAhead].constData());
        // Every field lies whole in the blob, so a token absent from the blob
        // matches no field.
        const QByteArray& blob = entry->blobs[i];
        bool possible = true;
        for (const FoldedText& token : tokens) {
            if (findBytes(blob, token.bytes()) < 0) {
                possible = false;
                break;
            }
        }
        if (!possible) continue;

        const ContactEntry* ce = entry->contacts[i];
        fields.clear();
        for (int f = 0; f < ce->fieldCount(); ++f)
            fields.append({ ce->field(f), f < kContactFieldCount ? kContactWeights[f] : kNoteWeight });
        const std::optional<double> score = matchScore(tokens, fields.constData(), fields.size());
        if (!score) continue;

        results.append(SearchResult{ ce->id, SearchResultCategory::contacts, ce->displayName, ce->secondaryText,
                                     eventName, *score, NavigationIntent::contact(entry->id, ce->id) });
    }
    return results;
}

QList<SearchResult> SearchIndex::searchCompanies(const SearchTokens& tokens, Event* event, bool unscoped)
{
    QList<SearchResult> results;
    EventEntry* entry = eventEntry(event);
    if (!entry) return results;
    if (!entry->companiesValid) {
        // Contacts grouped by their folded, trimmed company, in list order;
        // contacts without a company form no company.
        QHash<QByteArray, int> groupOf;
        std::vector<std::vector<const ContactEntry*>> groups;
        for (const ContactEntry* ce : entry->contacts) {
            if (ce->companyKey.isEmpty()) continue;
            auto it = groupOf.find(ce->companyKey);
            if (it == groupOf.end()) {
                it = groupOf.insert(ce->companyKey, int(groups.size()));
                groups.emplace_back();
            }
            groups[size_t(it.value())].push_back(ce);
        }
        entry->companies.clear();
        entry->companies.reserve(groups.size());
        for (const auto& members : groups) {
            CompanyEntry company;
            company.name = members.front()->company;
            company.count = qsizetype(members.size());
            QByteArray summary, website;
            for (const ContactEntry* m : members) {
                if (!company.industry && hasText(m->industry)) company.industry = m->industry;
                if (summary.isEmpty()) summary = m->summary;
                if (website.isEmpty()) website = m->website;
            }
            company.foldedName = FoldedText(company.name);
            company.foldedIndustry = company.industry ? FoldedText(*company.industry) : FoldedText();
            company.foldedSummary = FoldedText::fromFolded(summary);
            company.foldedWebsite = FoldedText::fromFolded(website);
            entry->companies.push_back(std::move(company));
        }
        entry->companiesValid = true;
    }
    const std::optional<QString> eventName = unscoped ? std::optional<QString>(entry->name) : std::nullopt;
    for (const CompanyEntry& company : entry->companies) {
        const WeightedView fields[] = {
            { company.foldedName.view(), 3 },
            { company.foldedIndustry.view(), 2 },
            { company.foldedSummary.view(), 0.5 },
            { company.foldedWebsite.view(), 1 },
        };
        const std::optional<double> score = matchScore(tokens, fields, qsizetype(std::size(fields)));
        if (!score) continue;
        QString secondary = contactCountText(company.count);
        if (hasText(company.industry)) secondary += kDot + *company.industry;
        results.append(SearchResult{ QUuid::createUuid(), SearchResultCategory::companies, company.name, secondary,
                                     eventName, *score, NavigationIntent::company(entry->id, company.name) });
    }
    return results;
}

QList<SearchResult> SearchIndex::searchOpportunities(const SearchTokens& tokens, Event* event, bool unscoped)
{
    QList<SearchResult> results;
    const EventEntry* entry = eventEntry(event);
    if (!entry) return results;
    const std::optional<QString> eventName = unscoped ? std::optional<QString>(entry->name) : std::nullopt;
    for (const OpportunityEntry* oe : entry->opportunities) {
        const WeightedView fields[] = {
            { oe->foldedTitle.view(), 3 }, { oe->companyName.view(), 2 }, { oe->foldedStage.view(), 2 },
            { oe->nextStep.view(), 1 }, { oe->notes.view(), 0.5 },
        };
        const std::optional<double> score = matchScore(tokens, fields, qsizetype(std::size(fields)));
        if (!score) continue;
        QString secondary = oe->stage;
        if (oe->value && *oe->value > 0) secondary += kDot + currencyText(*oe->value, oe->currency);
        results.append(SearchResult{ oe->id, SearchResultCategory::opportunities, oe->title, secondary, eventName,
                                     *score, NavigationIntent::opportunity(entry->id, oe->id) });
    }
    return results;
}

QList<SearchResult> SearchIndex::searchDrafts(const SearchTokens& tokens, const QList<FollowUpDraft*>& drafts,
                                              bool unscoped)
{
    QList<SearchResult> results;
    // The texts of a store are brought up to date once per search, not once
    // per draft.
    const ModelContext* lastContext = nullptr;
    Texts* lastTexts = nullptr;
    for (FollowUpDraft* d : drafts) {
        const ModelContext* context = d->modelContext();
        if (!context || context != lastContext) {
            lastTexts = &textsOf(d);
            lastContext = context;
        }
        Texts& t = *lastTexts;
        const DraftEntry* de = nullptr;
        const ContactEntry* ce = nullptr;
        if (!t.context) {
            // A draft outside any store, read now.
            const std::vector<int> columns = draftColumns();
            ProjectedRow row(FollowUpDraft::entity(), columns);
            row.fromRecord(d);
            Contact* c = d->contact();
            if (c) addLooseContact(t, c);
            t.putDraft(keyOf(t, d), row, c ? keyOf(t, c) : 0);
            t.update();
        }
        auto it = t.drafts.find(keyOf(t, d));
        if (it == t.drafts.end()) continue;
        DraftEntry& draft = it->second;
        de = &draft;
        if (draft.contact && draft.contactGeneration != t.contactGeneration) {
            auto c = t.contacts.find(draft.contact);
            draft.contactEntry = c != t.contacts.end() && !c->second.ends.isEmpty() ? &c->second : nullptr;
            draft.contactGeneration = t.contactGeneration;
        }
        if (draft.contact) ce = draft.contactEntry;
        FoldedView contactName, contactCompany;
        if (ce) {
            contactName = ce->fullName.view();
            contactCompany = ce->field(kCompanyField);
        }
        const WeightedView fields[] = {
            { de->foldedSubject.view(), 3 }, { contactName, 2 }, { contactCompany, 1.5 }, { de->body.view(), 0.5 },
        };
        const std::optional<double> score = matchScore(tokens, fields, qsizetype(std::size(fields)));
        if (!score) continue;

        const QString name = ce ? ce->displayName : QString();
        const QString secondary = !name.isEmpty()
            ? QCoreApplication::translate("GlobalSearchEngine", "To: %1").arg(name)
            : de->subject;
        std::optional<QString> eventName;
        if (unscoped && ce)
            if (const EventEntry* e = t.event(ce->event)) eventName = e->name;
        results.append(SearchResult{ de->id, SearchResultCategory::drafts, de->subject, secondary, eventName, *score,
                                     NavigationIntent::draft(de->id) });
    }
    return results;
}

QList<SearchResult> SearchIndex::searchEvents(const SearchTokens& tokens, const QList<Event*>& events)
{
    QList<SearchResult> results;
    for (Event* event : events) {
        const EventEntry* entry = eventEntry(event);
        if (!entry) continue;
        const WeightedView fields[] = { { entry->foldedName.view(), 3 }, { entry->foldedLocation.view(), 2 } };
        const std::optional<double> score = matchScore(tokens, fields, qsizetype(std::size(fields)));
        if (!score) continue;
        const QString count = contactCountText(qsizetype(entry->contacts.size()));
        const QString secondary = hasText(entry->location) ? *entry->location + kDot + count : count;
        results.append(SearchResult{ entry->id, SearchResultCategory::events, entry->name, secondary,
                                     std::nullopt, *score, NavigationIntent::event(entry->id) });
    }
    return results;
}

} // namespace qm
