#include "services/SearchIndex.h"

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"
#include "services/CurrencyText.h"
#include "services/UnicodeText.h"

#include <QCoreApplication>
#include <QVarLengthArray>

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

FoldedText foldedOptional(const std::optional<QString>& s) { return s ? FoldedText(*s) : FoldedText(); }

std::optional<QString> nonEmpty(const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); }

} // namespace

// The folded texts of one contact: its searchable fields and the texts of
// its notes, one after another in one buffer separated by NUL bytes, so that
// a single scan tells whether a token can match the contact at all.
struct SearchIndex::ContactEntry {
    QByteArray blob;
    QVarLengthArray<qsizetype, 16> ends; // end offset of each field in blob
    bool simple = true;
    FoldedText fullName;   // for the draft searcher
    // What a contact result shows, kept so that broad queries stay quick.
    QUuid id;
    QString displayName;
    std::optional<QString> secondaryText;
    QByteArray companyKey; // folded, trimmed company: the key of its company group
    EventEntry* owner = nullptr;
    bool dirty = true;

    FoldedView field(int i) const
    {
        const qsizetype start = i == 0 ? 0 : ends[i - 1] + 1;
        return { QByteArrayView(blob).sliced(start, ends[i] - start), simple };
    }
    int fieldCount() const { return int(ends.size()); }
};

struct SearchIndex::CompanyEntry {
    QString name;
    std::optional<QString> industry;
    qsizetype count = 0;
    FoldedText foldedName, foldedIndustry, foldedSummary, foldedWebsite;
};

struct SearchIndex::OpportunityEntry {
    FoldedText title, companyName, stage, nextStep, notes;
    bool dirty = true;
};

struct SearchIndex::DraftEntry {
    FoldedText subject, body;
    Contact* contact = nullptr;
    ContactEntry* contactEntry = nullptr;
    bool dirty = true;
};

struct SearchIndex::EventEntry {
    FoldedText name, location;
    bool textsDirty = true;
    bool contactsDirty = true; // a contact of the event changed
    bool companiesValid = false;
    QList<Contact*> contacts;
    std::vector<ContactEntry*> contactEntries;
    std::vector<CompanyEntry> companies;
    QList<Opportunity*> opportunities;
};

SearchIndex::SearchIndex(QObject* parent)
    : QObject(parent)
{
}

SearchIndex::~SearchIndex() = default;

void SearchIndex::reset()
{
    contacts_.clear();
    opportunities_.clear();
    drafts_.clear();
    events_.clear();
    noteOwners_.clear();
    transient_.clear();
}

void SearchIndex::endSearch()
{
    // Entries of records outside any context cannot be kept current. No
    // contact entry may keep pointing at an event entry that goes.
    for (const Record* r : std::as_const(transient_)) {
        auto it = events_.find(r);
        if (it == events_.end()) continue;
        for (ContactEntry* ce : it->second->contactEntries)
            if (ce->owner == it->second.get()) ce->owner = nullptr;
    }
    for (const Record* r : std::as_const(transient_)) {
        events_.erase(r);
        contacts_.erase(r);
        opportunities_.erase(r);
        drafts_.erase(r);
    }
    transient_.clear();
}

void SearchIndex::watch(const Record* record)
{
    ModelContext* context = record->modelContext();
    if (!context || watched_.contains(context)) return;
    watched_.append(context);
    connect(context, &ModelContext::recordChanged, this, &SearchIndex::recordChanged);
    connect(context, &QObject::destroyed, this, [this, context] {
        watched_.removeAll(context);
        reset();
        Q_EMIT contextDestroyed();
    });
}

void SearchIndex::watchContextsOf(const QList<Event*>& events, const QList<FollowUpDraft*>& drafts)
{
    for (const Event* e : events)
        if (e) watch(e);
    for (const FollowUpDraft* d : drafts)
        if (d) watch(d);
}

void SearchIndex::markContactDirty(const Record* contact)
{
    auto it = contacts_.find(contact);
    if (it == contacts_.end()) return;
    it->second->dirty = true;
    if (it->second->owner) it->second->owner->contactsDirty = true;
}

void SearchIndex::recordChanged(Record* record, int)
{
    const EntityDescription* e = &record->entityDescription();
    if (e == &Contact::entity()) {
        markContactDirty(record);
    } else if (e == &ContactNote::entity()) {
        // A new or moved note also changes its contact's list of notes, which
        // the store reports on the contact itself.
        if (const Record* owner = noteOwners_.value(record)) markContactDirty(owner);
    } else if (e == &Opportunity::entity()) {
        if (auto it = opportunities_.find(record); it != opportunities_.end()) it->second->dirty = true;
    } else if (e == &FollowUpDraft::entity()) {
        if (auto it = drafts_.find(record); it != drafts_.end()) it->second->dirty = true;
    } else if (e == &Event::entity()) {
        if (auto it = events_.find(record); it != events_.end()) it->second->textsDirty = true;
    }
}

SearchIndex::ContactEntry& SearchIndex::contactEntry(Contact* contact)
{
    auto& slot = contacts_[contact];
    if (!slot) {
        slot = std::make_unique<ContactEntry>();
        watch(contact);
        if (!contact->modelContext()) transient_.append(contact);
    }
    refreshContact(*slot, contact);
    return *slot;
}

void SearchIndex::refreshContact(ContactEntry& entry, Contact* contact)
{
    if (!entry.dirty && contact->modelContext()) return;

    entry.blob.clear();
    entry.ends.clear();
    auto add = [&entry](const QString& text) {
        if (!entry.ends.isEmpty()) entry.blob.append('\0');
        if (!text.isEmpty()) entry.blob.append(FoldedText::foldToUtf8(text));
        entry.ends.append(entry.blob.size());
    };
    add(contact->firstName());
    add(contact->lastName());
    add(contact->company());
    add(contact->title().value_or(QString()));
    add(contact->email().value_or(QString()));
    add(contact->phone().value_or(QString()));
    add(contact->city().value_or(QString()));
    add(contact->country().value_or(QString()));
    add(contact->companyIndustry().value_or(QString()));
    add(contact->delegation().value_or(QString()));
    add(contact->boothNumber().value_or(QString()));
    add(contact->whyMeet().value_or(QString()));
    add(contact->aiSummary().value_or(QString()));
    for (ContactNote* note : contact->notes()) {
        add(note->textContent().value_or(QString()));
        noteOwners_.insert(note, contact);
    }
    entry.simple = !FoldedText::needsBoundaryChecks(entry.blob);
    entry.id = contact->id();
    entry.displayName = contact->fullName();
    entry.fullName = FoldedText(entry.displayName);
    const std::optional<QString> title = contact->title();
    const QString company = contact->company();
    QString secondary;
    if (hasText(title) && !company.isEmpty()) secondary = *title + QStringLiteral(" at ") + company;
    else if (!company.isEmpty()) secondary = company;
    else if (hasText(title)) secondary = *title;
    else secondary = contact->email().value_or(QString());
    entry.secondaryText = nonEmpty(secondary);
    entry.companyKey = FoldedText(UnicodeText::trimmedWhitespaceAndNewlines(contact->company())).bytes();
    entry.dirty = false;
}

SearchIndex::OpportunityEntry& SearchIndex::opportunityEntry(Opportunity* opportunity)
{
    auto& slot = opportunities_[opportunity];
    if (!slot) {
        slot = std::make_unique<OpportunityEntry>();
        watch(opportunity);
        if (!opportunity->modelContext()) transient_.append(opportunity);
    }
    OpportunityEntry& entry = *slot;
    if (!entry.dirty && opportunity->modelContext()) return entry;
    entry.title = FoldedText(opportunity->title());
    entry.companyName = FoldedText(opportunity->companyName());
    entry.stage = FoldedText(opportunity->stage());
    entry.nextStep = FoldedText(opportunity->nextStep());
    entry.notes = foldedOptional(opportunity->notes());
    entry.dirty = false;
    return entry;
}

SearchIndex::DraftEntry& SearchIndex::draftEntry(FollowUpDraft* draft)
{
    auto& slot = drafts_[draft];
    if (!slot) {
        slot = std::make_unique<DraftEntry>();
        watch(draft);
        if (!draft->modelContext()) transient_.append(draft);
    }
    DraftEntry& entry = *slot;
    if (!entry.dirty && draft->modelContext()) return entry;
    entry.subject = FoldedText(draft->subject());
    entry.body = FoldedText(draft->body());
    entry.contact = draft->contact();
    entry.contactEntry = entry.contact ? &contactEntry(entry.contact) : nullptr;
    entry.dirty = false;
    return entry;
}

SearchIndex::EventEntry& SearchIndex::eventEntry(Event* event)
{
    auto& slot = events_[event];
    if (!slot) {
        slot = std::make_unique<EventEntry>();
        watch(event);
        if (!event->modelContext()) transient_.append(event);
    }
    EventEntry& entry = *slot;
    if (entry.textsDirty || !event->modelContext()) {
        entry.name = FoldedText(event->name());
        entry.location = foldedOptional(event->location());
        entry.textsDirty = false;
    }
    return entry;
}

SearchIndex::EventEntry& SearchIndex::refreshedContacts(Event* event)
{
    EventEntry& entry = eventEntry(event);
    const QList<Contact*> contacts = event->contacts();
    if (entry.contactsDirty || !event->modelContext() || contacts != entry.contacts) {
        entry.contacts = contacts;
        entry.contactEntries.clear();
        entry.contactEntries.reserve(size_t(contacts.size()));
        for (Contact* c : contacts) {
            ContactEntry& ce = contactEntry(c);
            ce.owner = &entry;
            entry.contactEntries.push_back(&ce);
        }
        entry.contactsDirty = false;
        entry.companiesValid = false;
    }
    return entry;
}

void SearchIndex::rebuildCompanies(EventEntry& entry)
{
    struct Group {
        QList<Contact*> members;
    };
    QHash<QByteArray, int> groupOf;
    std::vector<Group> groups;
    for (size_t i = 0; i < entry.contactEntries.size(); ++i) {
        const QByteArray& key = entry.contactEntries[i]->companyKey;
        if (key.isEmpty()) continue; // contacts without a company form no company
        auto it = groupOf.find(key);
        if (it == groupOf.end()) {
            it = groupOf.insert(key, int(groups.size()));
            groups.push_back({});
        }
        groups[size_t(it.value())].members.append(entry.contacts[qsizetype(i)]);
    }

    auto firstPresent = [](const QList<Contact*>& members, std::optional<QString> (Contact::*getter)() const) {
        for (Contact* c : members) {
            std::optional<QString> v = (c->*getter)();
            if (hasText(v)) return v;
        }
        return std::optional<QString>();
    };

    entry.companies.clear();
    entry.companies.reserve(groups.size());
    for (const Group& g : groups) {
        CompanyEntry company;
        company.name = g.members.first()->company();
        company.industry = firstPresent(g.members, &Contact::companyIndustry);
        company.count = g.members.size();
        company.foldedName = FoldedText(company.name);
        company.foldedIndustry = foldedOptional(company.industry);
        company.foldedSummary = foldedOptional(firstPresent(g.members, &Contact::companySummary));
        company.foldedWebsite = foldedOptional(firstPresent(g.members, &Contact::companyWebsite));
        entry.companies.push_back(std::move(company));
    }
    entry.companiesValid = true;
}

QList<Contact*> SearchIndex::contactsContaining(const QList<Contact*>& contacts, const FoldedText& needle)
{
    QList<Contact*> hits;
    const QByteArrayView n(needle.bytes());
    for (Contact* c : contacts) {
        const ContactEntry& ce = contactEntry(c);
        if (findBytes(ce.fullName.bytes(), n) >= 0) {
            hits.append(c);
            continue;
        }
        // The blob holds every field whole: a needle absent from it is in none.
        if (findBytes(ce.blob, n) < 0) continue;
        if (findBytes(ce.field(kCompanyField).bytes, n) >= 0 || findBytes(ce.field(kEmailField).bytes, n) >= 0)
            hits.append(c);
    }
    endSearch();
    return hits;
}

QList<SearchResult> SearchIndex::searchContacts(const SearchTokens& tokens, Event* event, bool unscoped)
{
    QList<SearchResult> results;
    EventEntry& entry = refreshedContacts(event);
    const std::optional<QString> eventName = unscoped ? std::optional<QString>(event->name()) : std::nullopt;
    const QUuid eventID = event->id();
    QVarLengthArray<WeightedView, 32> fields;
    for (size_t i = 0; i < entry.contactEntries.size(); ++i) {
        const ContactEntry& ce = *entry.contactEntries[i];
        // Every field lies whole in the blob, so a token absent from the blob
        // matches no field.
        bool possible = true;
        for (const FoldedText& token : tokens) {
            if (findBytes(ce.blob, token.bytes()) < 0) {
                possible = false;
                break;
            }
        }
        if (!possible) continue;

        fields.clear();
        for (int f = 0; f < ce.fieldCount(); ++f)
            fields.append({ ce.field(f), f < kContactFieldCount ? kContactWeights[f] : kNoteWeight });
        const std::optional<double> score = matchScore(tokens, fields.constData(), fields.size());
        if (!score) continue;

        results.append(SearchResult{ ce.id, SearchResultCategory::contacts, ce.displayName, ce.secondaryText,
                                     eventName, *score, NavigationIntent::contact(eventID, ce.id) });
    }
    return results;
}

QList<SearchResult> SearchIndex::searchCompanies(const SearchTokens& tokens, Event* event, bool unscoped)
{
    QList<SearchResult> results;
    EventEntry& entry = refreshedContacts(event);
    if (!entry.companiesValid) rebuildCompanies(entry);
    const std::optional<QString> eventName = unscoped ? std::optional<QString>(event->name()) : std::nullopt;
    for (const CompanyEntry& company : entry.companies) {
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
                                     eventName, *score, NavigationIntent::company(event->id(), company.name) });
    }
    return results;
}

QList<SearchResult> SearchIndex::searchOpportunities(const SearchTokens& tokens, Event* event, bool unscoped)
{
    QList<SearchResult> results;
    EventEntry& entry = eventEntry(event);
    entry.opportunities = event->opportunities();
    const std::optional<QString> eventName = unscoped ? std::optional<QString>(event->name()) : std::nullopt;
    for (Opportunity* o : std::as_const(entry.opportunities)) {
        const OpportunityEntry& oe = opportunityEntry(o);
        const WeightedView fields[] = {
            { oe.title.view(), 3 }, { oe.companyName.view(), 2 }, { oe.stage.view(), 2 },
            { oe.nextStep.view(), 1 }, { oe.notes.view(), 0.5 },
        };
        const std::optional<double> score = matchScore(tokens, fields, qsizetype(std::size(fields)));
        if (!score) continue;
        const std::optional<double> value = o->value();
        QString secondary = o->stage();
        if (value && *value > 0) secondary += kDot + currencyText(*value, o->currency());
        results.append(SearchResult{ o->id(), SearchResultCategory::opportunities, o->title(), secondary, eventName,
                                     *score, NavigationIntent::opportunity(event->id(), o->id()) });
    }
    return results;
}

QList<SearchResult> SearchIndex::searchDrafts(const SearchTokens& tokens, const QList<FollowUpDraft*>& drafts,
                                              bool unscoped)
{
    QList<SearchResult> results;
    for (FollowUpDraft* d : drafts) {
        const DraftEntry& de = draftEntry(d);
        Contact* contact = de.contact;
        FoldedView contactName, contactCompany;
        if (contact) {
            ContactEntry& ce = *de.contactEntry;
            refreshContact(ce, contact);
            contactName = ce.fullName.view();
            contactCompany = ce.field(kCompanyField);
        }
        const WeightedView fields[] = {
            { de.subject.view(), 3 }, { contactName, 2 }, { contactCompany, 1.5 }, { de.body.view(), 0.5 },
        };
        const std::optional<double> score = matchScore(tokens, fields, qsizetype(std::size(fields)));
        if (!score) continue;

        const QString subject = d->subject();
        const QString name = contact ? contact->fullName() : QString();
        const QString secondary = !name.isEmpty()
            ? QCoreApplication::translate("GlobalSearchEngine", "To: %1").arg(name)
            : subject;
        std::optional<QString> eventName;
        if (unscoped && contact)
            if (Event* e = contact->event()) eventName = e->name();
        results.append(SearchResult{ d->id(), SearchResultCategory::drafts, subject, secondary, eventName, *score,
                                     NavigationIntent::draft(d->id()) });
    }
    return results;
}

QList<SearchResult> SearchIndex::searchEvents(const SearchTokens& tokens, const QList<Event*>& events)
{
    QList<SearchResult> results;
    for (Event* event : events) {
        const EventEntry& entry = eventEntry(event);
        const WeightedView fields[] = { { entry.name.view(), 3 }, { entry.location.view(), 2 } };
        const std::optional<double> score = matchScore(tokens, fields, qsizetype(std::size(fields)));
        if (!score) continue;
        const std::optional<QString> location = event->location();
        const QString count = contactCountText(event->contacts().size());
        const QString secondary = hasText(location) ? *location + kDot + count : count;
        results.append(SearchResult{ event->id(), SearchResultCategory::events, event->name(), secondary,
                                     std::nullopt, *score, NavigationIntent::event(event->id()) });
    }
    return results;
}

} // namespace qm
