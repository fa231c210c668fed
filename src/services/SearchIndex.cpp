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

#include "platform/store/StoreFile.h"
#include "platform/store/StoreQuery.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QVarLengthArray>
#include <sqlite3.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>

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
constexpr double kNoteWeight = 0.5;
// Room given to a contact's runs before a bulk read (they grow past it when needed).
// Generous: room that is never written costs no memory, and what is left over
// is given back once after the read.
constexpr size_t kTypicalTextBytes = 768;
constexpr size_t kTypicalShownBytes = 192;

// A contact's folded run: its full name (not scored; the draft searcher and
// search_contacts read it), then the weighted fields in the order above,
// then the text of each note.
constexpr int kFullNameText = 0;
constexpr int kCompanyText = 1 + 2;
constexpr int kEmailText = 1 + 4;
constexpr int kOwnTextCount = 1 + kContactFieldCount;
// A contact's shown run: the texts a result shows, as stored.
enum ShownText { sName, sLastName, sCompany, sTitle, sEmail };

bool hasText(const std::optional<QString>& s) { return s && !s->isEmpty(); }

std::optional<QString> nonEmpty(const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); }

// An id as stored (text), read without a string in between.
QUuid uuidAt(const ProjectedRow& row, int i) { return QUuid::fromString(QLatin1StringView(row.utf8(i))); }

FoldedText foldedRow(const ProjectedRow& row, int i) { return FoldedText::fromFolded(FoldedText::foldUtf8(row.utf8(i))); }

// A run holds texts one after another, each as its length (seven bits a
// byte, low bits first, the high bit set on all but the last byte) and its
// bytes. Every text lies whole in its run, so a token absent from the run
// is in none of its texts; a hit across a length byte only costs a closer
// look.
void appendLength(std::string& out, size_t n)
{
    do {
        char b = char(n & 0x7f);
        n >>= 7;
        if (n) b = char(b | 0x80);
        out.push_back(b);
    } while (n);
}

void appendText(std::string& out, QByteArrayView text)
{
    appendLength(out, size_t(text.size()));
    out.append(text.data(), size_t(text.size()));
}

// Appends the folded text; true when it needs grapheme-boundary checks.
bool appendFolded(std::string& out, QByteArrayView utf8)
{
    const size_t n = size_t(utf8.size());
    const size_t mark = out.size();
    appendLength(out, n);
    const size_t at = out.size();
    out.append(utf8.data(), n); // copied, then lower-cased in place
    char* d = out.data() + at;
    for (size_t i = 0; i < n; ++i) {
        const char c = d[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            out.resize(mark);
            const QByteArray folded = FoldedText::foldUtf8(utf8);
            appendText(out, folded);
            return FoldedText::needsBoundaryChecks(folded);
        }
        if (c >= 'A' && c <= 'Z') d[i] = char(c + 32);
    }
    return std::memchr(d, '\r', n) != nullptr;
}

// Reads the texts of a run in order.
class RunReader {
public:
    explicit RunReader(QByteArrayView run) : p_(run.data()), end_(run.data() + run.size()) {}
    bool next(QByteArrayView& text)
    {
        if (p_ >= end_) return false;
        size_t n = 0;
        int shift = 0;
        unsigned char b;
        do {
            b = static_cast<unsigned char>(*p_++);
            n |= size_t(b & 0x7f) << shift;
            shift += 7;
        } while (b & 0x80);
        text = QByteArrayView(p_, qsizetype(n));
        p_ += n;
        return true;
    }
    void skip(int count)
    {
        QByteArrayView ignored;
        for (int i = 0; i < count && next(ignored); ++i) {
        }
    }
    // Where the reader stands, as an offset from the start of the run.
    const char* position() const { return p_; }

private:
    const char* p_;
    const char* end_;
};

QByteArrayView textAt(QByteArrayView run, int i)
{
    RunReader reader(run);
    reader.skip(i);
    QByteArrayView text;
    return reader.next(text) ? text : QByteArrayView();
}

QString stringAt(QByteArrayView run, int i) { return QString::fromUtf8(textAt(run, i)); }

bool isAscii(QByteArrayView s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The folded text, held in scratch until its next use.
QByteArrayView foldedInto(std::string& scratch, QByteArrayView utf8)
{
    scratch.clear();
    if (!isAscii(utf8)) {
        const QByteArray folded = FoldedText::foldUtf8(utf8);
        scratch.append(folded.constData(), size_t(folded.size()));
    } else {
        scratch.resize(size_t(utf8.size()));
        for (qsizetype i = 0; i < utf8.size(); ++i) {
            const char c = utf8[i];
            scratch[size_t(i)] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        }
    }
    return QByteArrayView(scratch.data(), qsizetype(scratch.size()));
}

// The folded company with white space and line breaks trimmed from both
// ends: the key of its company group. Folding maps no white space to
// anything else, so trimming the folded text is trimming the text first.
QByteArray companyKey(QByteArrayView folded)
{
    if (!isAscii(folded)) return QString::fromUtf8(folded).trimmed().toUtf8();
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    qsizetype begin = 0, end = folded.size();
    while (begin < end && space(folded[begin])) ++begin;
    while (end > begin && space(folded[end - 1])) --end;
    return QByteArray::fromRawData(folded.data() + begin, end - begin);
}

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

// Texts that many contacts share (the industry, summary and website of
// their company), kept once, with a count of the contacts that use them.
class SharedTexts {
public:
    // The number of the text; 0 for the empty text, which is none.
    quint32 acquire(QByteArrayView text)
    {
        if (text.isEmpty()) return 0;
        auto it = ids_.find(QByteArray::fromRawData(text.data(), text.size()));
        if (it != ids_.end()) {
            ++entries_[*it].uses;
            return *it;
        }
        quint32 id;
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
        } else {
            id = quint32(entries_.size());
            entries_.emplace_back();
        }
        entries_[id].text = QByteArray(text.data(), text.size());
        entries_[id].uses = 1;
        ids_.insert(entries_[id].text, id);
        return id;
    }
    void release(quint32 id)
    {
        if (id == 0 || --entries_[id].uses > 0) return;
        ids_.remove(entries_[id].text);
        entries_[id].text = QByteArray();
        free_.push_back(id);
    }
    const QByteArray& text(quint32 id) const { return entries_[id].text; }
    void clear()
    {
        entries_.resize(1);
        ids_.clear();
        free_.clear();
    }

private:
    struct Entry {
        QByteArray text;
        quint32 uses = 0;
    };
    std::vector<Entry> entries_{ 1 };
    QHash<QByteArray, quint32> ids_;
    std::vector<quint32> free_;
};

} // namespace

// One contact of a bucket: where its runs lie, and what is not text.
struct SearchIndex::ContactSlot {
    qint64 key = 0;
    QUuid id;
    quint32 text = 0, textSize = 0;   // its folded run in the bucket's texts
    quint32 shown = 0, shownSize = 0; // its shown run in the bucket's shown texts
    // The raw industry, the folded summary and website (shared texts).
    quint32 industry = 0, summary = 0, website = 0;
    bool simple = true; // its folded texts need no grapheme-boundary checks
    bool live = true;   // false once it left the bucket
    bool notesDirty = false;
};

// The contacts of one event (or of none), in key order, with their runs side
// by side. A contact that changes gets new runs at the end and leaves its old
// bytes behind; the bucket is packed again when they make up half of it.
struct SearchIndex::Bucket {
    std::vector<ContactSlot> contacts;
    std::string texts, shown;
    size_t garbage = 0;
    qsizetype live = 0;
    bool ordered = true; // contacts in key order, runs in the same order
    bool runsInOrder = true; // each contact's runs lie after those of the contacts before it
    bool filling = true;  // made since the last search: its buffers grew in bulk
    quint64 version = 0; // moves on whenever one of its contacts changes

    QByteArrayView run(const ContactSlot& s) const { return QByteArrayView(texts.data() + s.text, s.textSize); }
    QByteArrayView shownRun(const ContactSlot& s) const { return QByteArrayView(shown.data() + s.shown, s.shownSize); }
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
    // The contact's place as last looked up, good while the texts' contact
    // generation is the one noted.
    const Bucket* bucket = nullptr;
    size_t slot = 0;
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
    std::vector<OpportunityEntry*> opportunities; // in key order
    std::vector<CompanyEntry> companies;
    quint64 companiesVersion = 0; // the version of the bucket they were grouped from
};

// The searchable texts of one store (or of records outside any store).
struct SearchIndex::Texts {
    struct Place {
        qint64 bucket = 0;
        size_t slot = 0;
    };

    ModelContext* context = nullptr;
    std::unordered_map<qint64, Bucket> buckets; // by event key; 0 for contacts of no event
    QHash<qint64, Place> contactAt;
    SharedTexts shared;
    std::unordered_map<qint64, NoteEntry> notes;
    QHash<qint64, QVarLengthArray<qint64, 2>> notesOf; // note keys of each contact, in key order
    std::unordered_map<qint64, OpportunityEntry> opportunities;
    std::unordered_map<qint64, DraftEntry> drafts;
    std::unordered_map<qint64, EventEntry> events;
    std::vector<std::unique_ptr<RecordIndex>> indexes;
    bool grouped = false; // the opportunity lists of the events hold
    QSet<qint64> notesChanged; // contacts whose notes were put or removed
    // Moves on whenever a contact is put, added or removed, or a bucket
    // packed, so that places kept elsewhere are looked up again.
    quint64 contactGeneration = 1;
    quint64 versions = 0;
    std::string scratch[2]; // reused while texts are read, so that reading allocates nothing per row

    EventEntry* event(qint64 key)
    {
        auto it = events.find(key);
        return it == events.end() ? nullptr : &it->second;
    }
    Bucket* bucket(qint64 eventKey)
    {
        auto it = buckets.find(eventKey);
        return it == buckets.end() ? nullptr : &it->second;
    }
    Bucket& bucketFor(qint64 eventKey)
    {
        auto [it, added] = buckets.try_emplace(eventKey);
        if (added) it->second.version = ++versions;
        return it->second;
    }
    ContactSlot* slotOf(qint64 key, Bucket** bucketOut = nullptr)
    {
        auto it = contactAt.constFind(key);
        if (it == contactAt.cend()) return nullptr;
        Bucket* b = bucket(it->bucket);
        if (!b) return nullptr;
        if (bucketOut) *bucketOut = b;
        return &b->contacts[it->slot];
    }
    void changed(Bucket& b)
    {
        b.version = ++versions;
        ++contactGeneration;
    }
    void forget(Bucket& b, ContactSlot& s)
    {
        s.live = false;
        b.garbage += s.textSize + s.shownSize;
        --b.live;
        shared.release(s.industry);
        shared.release(s.summary);
        shared.release(s.website);
        changed(b);
    }
    // The contact's notes, after its own texts; true when one of them needs
    // grapheme-boundary checks.
    bool appendNotes(std::string& out, qint64 contact)
    {
        bool complex = false;
        auto list = notesOf.constFind(contact);
        if (list == notesOf.cend()) return false;
        for (qint64 n : *list) {
            auto it = notes.find(n);
            if (it == notes.end()) continue;
            appendText(out, it->second.text);
            complex = complex || FoldedText::needsBoundaryChecks(it->second.text);
        }
        return complex;
    }

    void putContact(qint64 key, const ProjectedRow& row, qint64 eventKey)
    {
        Bucket* oldBucket = nullptr;
        ContactSlot* old = slotOf(key, &oldBucket);
        Bucket& b = bucketFor(eventKey);
        ContactSlot* s;
        if (old && oldBucket == &b) {
            s = old;
            b.runsInOrder = false; // its new runs go to the end
            b.garbage += s->textSize + s->shownSize;
            shared.release(s->industry);
            shared.release(s->summary);
            shared.release(s->website);
        } else {
            if (old) forget(*oldBucket, *old);
            if (!b.contacts.empty() && b.contacts.back().key > key) b.ordered = false;
            contactAt.insert(key, Place{ eventKey, b.contacts.size() });
            s = &b.contacts.emplace_back();
            ++b.live;
        }
        changed(b);
        s->key = key;
        s->live = true;
        s->notesDirty = false;
        s->id = uuidAt(row, cId);

        // The full name as the contact shows it, as stored and folded.
        const QByteArrayView first = row.utf8(cFirst), last = row.utf8(cLast);
        std::string& joined = scratch[0];
        joined.clear();
        QByteArrayView name;
        if (isAscii(first) && isAscii(last)) {
            auto space = [](char c) { return c == ' ' || c == '\t'; };
            joined.append(first.data(), size_t(first.size())).append(1, ' ').append(last.data(), size_t(last.size()));
            qsizetype begin = 0, end = qsizetype(joined.size());
            while (begin < end && space(joined[size_t(begin)])) ++begin;
            while (end > begin && space(joined[size_t(end - 1)])) --end;
            name = QByteArrayView(joined.data() + begin, end - begin);
        } else {
            const QByteArray full = Contact::fullNameOf(QString::fromUtf8(first), QString::fromUtf8(last)).toUtf8();
            joined.append(full.constData(), size_t(full.size()));
            name = QByteArrayView(joined.data(), qsizetype(joined.size()));
        }

        s->text = quint32(b.texts.size());
        bool complex = appendFolded(b.texts, name);
        for (int c = cFirst; c <= cSummary; ++c) complex = appendFolded(b.texts, row.utf8(c)) || complex;
        complex = appendNotes(b.texts, key) || complex;
        s->textSize = quint32(b.texts.size() - s->text);
        s->simple = !complex;

        s->shown = quint32(b.shown.size());
        appendText(b.shown, name);
        appendText(b.shown, last);
        appendText(b.shown, row.utf8(cCompany));
        appendText(b.shown, row.utf8(cTitle));
        appendText(b.shown, row.utf8(cEmail));
        s->shownSize = quint32(b.shown.size() - s->shown);

        s->industry = shared.acquire(row.utf8(cIndustry));
        s->summary = shared.acquire(foldedInto(scratch[1], row.utf8(cCompanySummary)));
        s->website = shared.acquire(foldedInto(scratch[1], row.utf8(cWebsite)));
    }
    void removeContact(qint64 key)
    {
        Bucket* b = nullptr;
        if (ContactSlot* s = slotOf(key, &b)) forget(*b, *s);
        contactAt.remove(key);
    }
    // The contact's own texts again, followed by its notes as they are now.
    void rewriteNotes(Bucket& b, ContactSlot& s)
    {
        const QByteArrayView run = b.run(s);
        RunReader reader(run);
        reader.skip(kOwnTextCount);
        const size_t own = size_t(reader.position() - run.data());
        bool complex = false;
        RunReader texts(run.first(qsizetype(own)));
        for (QByteArrayView t; texts.next(t);) complex = complex || FoldedText::needsBoundaryChecks(t);
        const size_t from = s.text;
        b.runsInOrder = false; // the new run goes to the end
        b.texts.reserve(b.texts.size() + own + 64);
        b.garbage += s.textSize;
        s.text = quint32(b.texts.size());
        b.texts.append(b.texts.data() + from, own);
        complex = appendNotes(b.texts, s.key) || complex;
        s.textSize = quint32(b.texts.size() - s.text);
        s.simple = !complex;
        s.notesDirty = false;
        changed(b);
    }
    void noteChangedFor(qint64 contact)
    {
        if (ContactSlot* s = slotOf(contact)) {
            s->notesDirty = true;
            notesChanged.insert(contact);
        }
    }
    void putNote(qint64 key, qint64 contact, QByteArray text)
    {
        auto [it, added] = notes.try_emplace(key);
        if (!added && it->second.contact != contact) unlinkNote(key, it->second.contact);
        if (added || it->second.contact != contact) linkNote(key, contact);
        it->second.contact = contact;
        it->second.text = std::move(text);
        noteChangedFor(contact);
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
        // A note may come before its contact: the list waits for it.
        if (!contact) return;
        auto& list = notesOf[contact];
        list.insert(std::upper_bound(list.begin(), list.end(), note), note);
    }
    void unlinkNote(qint64 note, qint64 contact)
    {
        auto it = notesOf.find(contact);
        if (it == notesOf.end()) return;
        auto& list = *it;
        list.erase(std::remove(list.begin(), list.end(), note), list.end());
        if (list.isEmpty()) notesOf.erase(it);
        noteChangedFor(contact);
    }
    void clearContacts()
    {
        buckets.clear();
        contactAt.clear();
        shared.clear();
        ++contactGeneration;
    }
    void clearNotes()
    {
        // Contacts whose runs hold notes are written again.
        for (auto it = notesOf.cbegin(); it != notesOf.cend(); ++it) noteChangedFor(it.key());
        notes.clear();
        notesOf.clear();
    }

    // Puts the contacts back in key order and their runs side by side in
    // that order, without the bytes of earlier runs; or, after a fill, gives
    // back the room the buffers grew into.
    void tidy(qint64 eventKey, Bucket& b)
    {
        const bool pack = !b.ordered || b.garbage > std::max<size_t>(64 * 1024, (b.texts.size() + b.shown.size()) / 2);
        if (!pack) {
            // Single edits may leave room for the next ones; a fill (or a
            // bucket that shrank a lot) gives it back.
            auto roomy = [&](size_t capacity, size_t size) {
                return b.filling ? capacity > size + size / 8 + 4096 : capacity > 4 * size + 4096;
            };
            if (roomy(b.texts.capacity(), b.texts.size())) b.texts.shrink_to_fit();
            if (roomy(b.shown.capacity(), b.shown.size())) b.shown.shrink_to_fit();
            if (roomy(b.contacts.capacity() * sizeof(ContactSlot), b.contacts.size() * sizeof(ContactSlot)))
                b.contacts.shrink_to_fit();
            b.filling = false;
            return;
        }
        std::vector<ContactSlot> slots;
        slots.reserve(size_t(b.live));
        size_t textBytes = 0, shownBytes = 0;
        for (const ContactSlot& s : b.contacts) {
            if (!s.live) continue;
            slots.push_back(s);
            textBytes += s.textSize;
            shownBytes += s.shownSize;
        }
        std::stable_sort(slots.begin(), slots.end(),
                         [](const ContactSlot& a, const ContactSlot& c) { return a.key < c.key; });
        std::string texts, shown;
        texts.reserve(textBytes);
        shown.reserve(shownBytes);
        for (size_t i = 0; i < slots.size(); ++i) {
            ContactSlot& s = slots[i];
            const quint32 text = quint32(texts.size()), shownAt = quint32(shown.size());
            texts.append(b.texts.data() + s.text, s.textSize);
            shown.append(b.shown.data() + s.shown, s.shownSize);
            s.text = text;
            s.shown = shownAt;
            contactAt.insert(s.key, Place{ eventKey, i });
        }
        b.contacts = std::move(slots);
        b.texts = std::move(texts);
        b.shown = std::move(shown);
        b.garbage = 0;
        b.ordered = true;
        b.runsInOrder = true;
        b.filling = false;
        ++contactGeneration;
    }

    void putOpportunity(qint64 key, const ProjectedRow& row, qint64 eventKey)
    {
        auto [it, added] = opportunities.try_emplace(key);
        OpportunityEntry& o = it->second;
        if (added || o.event != eventKey) grouped = false;
        o.key = key;
        o.event = eventKey;
        o.id = uuidAt(row, oId);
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
        d.bucket = nullptr;
        d.contactGeneration = 0;
        d.id = uuidAt(row, dId);
        d.subject = row.text(dSubject);
        d.foldedSubject = foldedRow(row, dSubject);
        d.body = foldedRow(row, dBody);
    }
    void putEvent(qint64 key, const ProjectedRow& row)
    {
        EventEntry& e = events[key];
        e.id = uuidAt(row, eId);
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
            Bucket* b = nullptr;
            ContactSlot* s = slotOf(c, &b);
            if (s && s->notesDirty) rewriteNotes(*b, *s);
        }
        for (auto& [key, b] : buckets) tidy(key, b);
        if (grouped) return;
        for (auto& [key, e] : events) e.opportunities.clear();
        for (auto& [key, o] : opportunities)
            if (EventEntry* e = event(o.event)) e->opportunities.push_back(&o);
        for (auto& [key, e] : events)
            std::sort(e.opportunities.begin(), e.opportunities.end(),
                      [](const OpportunityEntry* a, const OpportunityEntry* b) { return a->key < b->key; });
        grouped = true;
    }

    // What is read of each type and how, in the order of reading: notes
    // before contacts, so that a contact's run is written once with its
    // notes when both are read.
    struct Reader {
        const EntityDescription* entity;
        std::vector<int> columns;
        RecordIndexOf::Steps steps;
    };
    std::vector<Reader> readers()
    {
        std::vector<Reader> r;
        r.push_back({ &Event::entity(), eventColumns(), {
            [this] { events.clear(); grouped = false; },
            [this](const ProjectedRow& row) { putEvent(row.key(), row); },
            [this](qint64 key) { events.erase(key); grouped = false; } } });
        r.push_back({ &ContactNote::entity(), noteColumns(), {
            [this] { clearNotes(); },
            [this](const ProjectedRow& row) { putNote(row.key(), row.relatedKey(nContact), FoldedText::foldUtf8(row.utf8(nText))); },
            [this](qint64 key) { removeNote(key); } } });
        r.push_back({ &Contact::entity(), contactColumns(), {
            [this] { clearContacts(); },
            [this](const ProjectedRow& row) { putContact(row.key(), row, row.relatedKey(cEvent)); },
            [this](qint64 key) { removeContact(key); } } });
        r.push_back({ &Opportunity::entity(), opportunityColumns(), {
            [this] { opportunities.clear(); grouped = false; },
            [this](const ProjectedRow& row) { putOpportunity(row.key(), row, row.relatedKey(oEvent)); },
            [this](qint64 key) { opportunities.erase(key); grouped = false; } } });
        r.push_back({ &FollowUpDraft::entity(), draftColumns(), {
            [this] { drafts.clear(); },
            [this](const ProjectedRow& row) { putDraft(row.key(), row, row.relatedKey(dContact)); },
            [this](qint64 key) { drafts.erase(key); } } });
        return r;
    }

    void follow(ModelContext* ctx)
    {
        context = ctx;
        for (Reader& r : readers())
            indexes.push_back(std::make_unique<RecordIndexOf>(ctx, *r.entity, std::move(r.columns), std::move(r.steps)));
    }

    // Reads the stored rows of the store file at path, in one snapshot, over
    // a read-only connection of its own (any thread); afterSnapshot runs once
    // the snapshot is taken. Stops early, failing, once cancel is set.
    // connection is told of the connection once it is open, and of null
    // before it closes, so that a cancel can interrupt the statement it runs.
    bool readFile(const QString& path, const std::atomic<bool>& cancel, const std::function<void()>& afterSnapshot,
                  const std::function<void(StoreFile*)>& connection, QString* error)
    {
        std::vector<Reader> list = readers();
        std::vector<const EntityDescription*> types;
        for (const Reader& r : list) types.push_back(r.entity);
        std::unique_ptr<StoreFile> file = StoreFile::openReader(path, types, error);
        if (!file) return false;
        connection(file.get());
        const auto unpublished = qScopeGuard([&] { connection(nullptr); }); // before file closes
        const auto none = [](sqlite3_stmt*) {};
        if (cancel || !file->query(QStringLiteral("BEGIN"), {}, none, error)) return false;
        bool ok = presizeBuckets(*file, error);
        if (ok) afterSnapshot();
        for (size_t i = 0; ok && i < list.size() && !cancel; ++i) {
            const Reader& r = list[i];
            QVariantList binds;
            QStringList select{ QStringLiteral("Z_PK") };
            for (int c : r.columns) select << storesql::columnExpression(r.entity->properties[size_t(c)], binds);
            const QString sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY Z_PK")
                                    .arg(select.join(QStringLiteral(", ")), StoreFile::quoted(r.entity->name));
            ProjectedRow row(*r.entity, r.columns);
            ok = file->query(sql, binds, [&](sqlite3_stmt* st) {
                if (cancel) {
                    file->interrupt(); // a cancel that came between two statements
                    return;
                }
                row.fromStatement(st, sqlite3_column_int64(st, 0));
                r.steps.put(row);
            }, error);
        }
        file->query(QStringLiteral("COMMIT"), {}, none, nullptr);
        if (cancel && error) *error = QStringLiteral("cancelled");
        if (!ok || cancel) return false;
        for (auto& [key, b] : buckets) tidy(key, b);
        return true;
    }

    // Gives each event's bucket room for its contacts before they are read:
    // the slots by a count per event, the texts by a typical size per contact.
    bool presizeBuckets(StoreFile& file, QString* error)
    {
        const QString sql = QStringLiteral("SELECT %1, count(*) FROM %2 GROUP BY 1")
                                .arg(StoreFile::quoted(Contact::entity().properties[size_t(Contact::P_event)].name),
                                     StoreFile::quoted(Contact::entity().name));
        qsizetype total = 0;
        const bool ok = file.query(sql, {}, [&](sqlite3_stmt* st) {
            Bucket& b = bucketFor(sqlite3_column_int64(st, 0));
            const size_t n = size_t(sqlite3_column_int64(st, 1));
            total += qsizetype(n);
            b.contacts.reserve(n);
            b.texts.reserve(n * kTypicalTextBytes);
            b.shown.reserve(n * kTypicalShownBytes);
        }, error);
        contactAt.reserve(total);
        return ok;
    }

    // Takes over the texts read by another (on a worker); the notices since
    // are applied by the next update().
    void adopt(Texts&& from)
    {
        buckets = std::move(from.buckets);
        contactAt = std::move(from.contactAt);
        shared = std::move(from.shared);
        notes = std::move(from.notes);
        notesOf = std::move(from.notesOf);
        opportunities = std::move(from.opportunities);
        drafts = std::move(from.drafts);
        events = std::move(from.events);
        versions = std::max(versions, from.versions);
        grouped = false;
        ++contactGeneration;
    }
};
// The texts of one store, shared by every index that searches it: a child of
// the store's context, so that they go with it. Their first read may run on a
// worker thread over a read-only connection of its own; the context's notices
// are followed from before the worker's snapshot, and what they name is read
// again from the context once the worker's rows are in place.
class SearchIndex::StoreTexts : public QObject {
public:
    explicit StoreTexts(ModelContext* context) : QObject(context)
    {
        setObjectName(QString::fromLatin1(objectNameOfTexts));
        texts.follow(context);
    }
    // A read under way is interrupted, and its connection closed, before
    // the context's store closes (the context deletes it first).
    ~StoreTexts() override
    {
        cancel_ = true;
        {
            std::lock_guard lock(readerMutex_);
            if (reader_) reader_->interrupt();
        }
        release();
        if (worker_.joinable()) worker_.join();
    }

    static StoreTexts* of(const ModelContext* context)
    {
        return context->findChild<StoreTexts*>(QString::fromLatin1(objectNameOfTexts), Qt::FindDirectChildrenOnly);
    }
    static StoreTexts& ensure(ModelContext* context)
    {
        StoreTexts* s = of(context);
        return s ? *s : *new StoreTexts(context);
    }

    bool isBuilding() const { return worker_.joinable(); }

    void startBuild(ModelContext* context, bool held)
    {
        const QString path = context->storePath();
        if (path.isEmpty()) return;
        held_ = held;
        for (const auto& index : texts.indexes) index->followFromHere();
        worker_ = std::thread([this, path] {
            auto built = std::make_unique<Texts>();
            QString error;
            const bool ok = built->readFile(path, cancel_, [this] {
                std::unique_lock lock(holdMutex_);
                parked_ = true;
                holdChanged_.notify_all();
                holdChanged_.wait(lock, [this] { return !held_; });
            }, [this](StoreFile* reader) {
                std::lock_guard lock(readerMutex_);
                reader_ = reader;
            }, &error);
            if (!ok && !cancel_) qWarning("The search index could not read the store: %s", qPrintable(error));
            built_ = ok ? std::move(built) : nullptr;
            {
                std::lock_guard lock(holdMutex_);
                parked_ = true; // or gone: a held start waits no longer
            }
            holdChanged_.notify_all();
            QMetaObject::invokeMethod(this, [this] { finishBuild(); }, Qt::QueuedConnection);
        });
        if (held) {
            std::unique_lock lock(holdMutex_);
            holdChanged_.wait(lock, [this] { return parked_; });
        }
    }

    // Waits for the worker and puts its rows in place; the notices since its
    // start are applied by the next update().
    void finishBuild()
    {
        if (!worker_.joinable()) return;
        release();
        worker_.join();
        if (built_) {
            texts.adopt(std::move(*built_));
            built_.reset();
        } else {
            for (const auto& index : texts.indexes) index->invalidate(); // read by the next search instead
        }
        // What waited runs on a later turn, never inside the search that
        // ended the wait.
        for (auto& [receiver, then] : std::exchange(waiting_, {}))
            if (receiver) QMetaObject::invokeMethod(receiver, std::move(then), Qt::QueuedConnection);
    }

    void whenBuilt(QObject* receiver, std::function<void()> then)
    {
        if (!isBuilding()) {
            QMetaObject::invokeMethod(receiver, std::move(then), Qt::QueuedConnection);
            return;
        }
        waiting_.emplace_back(receiver, std::move(then));
    }

    void release()
    {
        {
            std::lock_guard lock(holdMutex_);
            held_ = false;
        }
        holdChanged_.notify_all();
    }

    Texts texts;

private:
    static constexpr const char* objectNameOfTexts = "qm.searchIndex.texts";

    std::thread worker_;
    std::atomic<bool> cancel_{ false };
    std::mutex readerMutex_;
    StoreFile* reader_ = nullptr; // the worker's connection while it is open
    std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    bool held_ = false;   // the worker waits after its snapshot (tests)
    bool parked_ = false; // the worker took its snapshot, or ended
    std::unique_ptr<Texts> built_; // handed over by the worker's end
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;
};

SearchIndex::SearchIndex(QObject* parent)
    : QObject(parent)
{
}

SearchIndex::~SearchIndex() = default;

void SearchIndex::buildInBackground(ModelContext* context, BuildStart start)
{
    if (!context || StoreTexts::of(context)) return;
    StoreTexts& s = StoreTexts::ensure(context);
    // Unsaved changes have no notice left to name them: the first search
    // reads them with the stored rows.
    if (!context->hasChanges()) s.startBuild(context, start == BuildStart::Held);
}

void SearchIndex::releaseBuild(const ModelContext* context)
{
    if (StoreTexts* s = context ? StoreTexts::of(context) : nullptr) s->release();
}

bool SearchIndex::isBuilding(const ModelContext* context)
{
    const StoreTexts* s = context ? StoreTexts::of(context) : nullptr;
    return s && s->isBuilding();
}

void SearchIndex::whenBuilt(ModelContext* context, QObject* receiver, std::function<void()> then)
{
    if (StoreTexts* s = context ? StoreTexts::of(context) : nullptr) {
        s->whenBuilt(receiver, std::move(then));
        return;
    }
    QMetaObject::invokeMethod(receiver, std::move(then), Qt::QueuedConnection);
}

void SearchIndex::reset()
{
    for (ModelContext* context : std::as_const(watched_)) delete StoreTexts::of(context);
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
    watch(context);
    StoreTexts& s = StoreTexts::ensure(context);
    s.finishBuild(); // a search asked meanwhile waits for the worker
    s.texts.update();
    return s.texts;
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
    if (t.slotOf(key)) return;
    const std::vector<int> noteCols = noteColumns();
    ProjectedRow note(ContactNote::entity(), noteCols);
    for (ContactNote* n : c->notes()) {
        note.fromRecord(n);
        t.putNote(keyOf(t, n), key, FoldedText::foldUtf8(note.utf8(nText)));
    }
    const std::vector<int> columns = contactColumns();
    ProjectedRow row(Contact::entity(), columns);
    row.fromRecord(c);
    Event* event = c->event();
    t.putContact(key, row, event ? keyOf(t, event) : 0);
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

SearchIndex::EventEntry* SearchIndex::eventEntry(Event* event, Texts** textsOut, qint64* keyOut)
{
    Texts& t = textsOf(event);
    if (!t.context) addLooseEvent(t, event);
    t.update();
    if (textsOut) *textsOut = &t;
    const qint64 key = keyOf(t, event);
    if (keyOut) *keyOut = key;
    return t.event(key);
}

std::vector<SearchIndex::ContactMatch> SearchIndex::contactsContaining(ModelContext* context, const FoldedText& needle)
{
    std::vector<ContactMatch> hits;
    if (!context) return hits;
    Texts& t = textsOf(context);
    const QByteArrayView n(needle.bytes());
    for (const auto& [eventKey, b] : t.buckets) {
        for (const ContactSlot& s : b.contacts) {
            if (!s.live) continue;
            const QByteArrayView run = b.run(s);
            RunReader reader(run);
            QByteArrayView name;
            reader.next(name);
            bool found = findBytes(name, n) >= 0;
            // The run holds every text whole: a needle absent from it is in none.
            if (!found && findBytes(run, n) >= 0) {
                reader.skip(kCompanyText - 1);
                QByteArrayView company, email;
                reader.next(company);
                reader.skip(kEmailText - kCompanyText - 1);
                reader.next(email);
                found = findBytes(company, n) >= 0 || findBytes(email, n) >= 0;
            }
            if (found) hits.push_back({ s.key, s.id, stringAt(b.shownRun(s), sLastName) });
        }
    }
    std::sort(hits.begin(), hits.end(), [](const ContactMatch& a, const ContactMatch& b) { return a.key < b.key; });
    return hits;
}

QList<SearchResult> SearchIndex::searchContacts(const SearchTokens& tokens, Event* event, bool unscoped)
{
    QList<SearchResult> results;
    Texts* t = nullptr;
    qint64 eventKey = 0;
    const EventEntry* entry = eventEntry(event, &t, &eventKey);
    if (!entry) return results;
    const Bucket* b = t->bucket(eventKey);
    if (!b) return results;
    const std::optional<QString> eventName = unscoped ? std::optional<QString>(entry->name) : std::nullopt;
    QVarLengthArray<WeightedView, 32> fields;
    // A contact whose run holds `tested` (one of the tokens): the others are
    // looked for in the run, then each field is scored.
    auto consider = [&](const ContactSlot& s, const FoldedText* tested) {
        const QByteArrayView run = b->run(s);
        for (const FoldedText& token : tokens)
            if (&token != tested && findBytes(run, token.bytes()) < 0) return;

        fields.clear();
        RunReader reader(run);
        reader.skip(1); // the full name is not scored
        int f = 0;
        for (QByteArrayView text; reader.next(text); ++f)
            fields.append({ { text, s.simple }, f < kContactFieldCount ? kContactWeights[f] : kNoteWeight });
        const std::optional<double> score = matchScore(tokens, fields.constData(), fields.size());
        if (!score) return;

        const QByteArrayView shown = b->shownRun(s);
        RunReader texts(shown);
        QByteArrayView name, company, title, email;
        texts.next(name);
        texts.skip(1);
        texts.next(company);
        texts.next(title);
        texts.next(email);
        QString secondary;
        if (!title.isEmpty() && !company.isEmpty())
            secondary = QString::fromUtf8(title) + QStringLiteral(" at ") + QString::fromUtf8(company);
        else if (!company.isEmpty()) secondary = QString::fromUtf8(company);
        else if (!title.isEmpty()) secondary = QString::fromUtf8(title);
        else secondary = QString::fromUtf8(email);
        results.append(SearchResult{ s.id, SearchResultCategory::contacts, QString::fromUtf8(name), nonEmpty(secondary),
                                     eventName, *score, NavigationIntent::contact(entry->id, s.id) });
    };
    if (tokens.isEmpty() || !b->runsInOrder) {
        for (const ContactSlot& s : b->contacts)
            if (s.live) consider(s, nullptr);
        return results;
    }
    // The runs lie in the order of the contacts: the longest token is looked
    // for in the bucket's texts as a whole, and each hit leads to the contact
    // whose run holds it; the search goes on after that run.
    const FoldedText* longest = &tokens.front();
    for (const FoldedText& token : tokens)
        if (token.bytes().size() > longest->bytes().size()) longest = &token;
    const QByteArrayView all(b->texts.data(), qsizetype(b->texts.size()));
    const QByteArrayView needle(longest->bytes());
    size_t slot = 0;
    for (qsizetype at = findBytes(all, needle); at >= 0 && slot < b->contacts.size(); at = findBytes(all, needle, at)) {
        while (slot < b->contacts.size() && b->contacts[slot].text + b->contacts[slot].textSize <= quint64(at)) ++slot;
        if (slot == b->contacts.size()) break;
        const ContactSlot& s = b->contacts[slot];
        if (quint64(at) < s.text || quint64(at + needle.size()) > s.text + s.textSize) {
            ++at; // across two runs, or in bytes no run holds any longer
            continue;
        }
        if (s.live) consider(s, longest);
        at = qsizetype(s.text + s.textSize);
        ++slot;
    }
    return results;
}

QList<SearchResult> SearchIndex::searchCompanies(const SearchTokens& tokens, Event* event, bool unscoped)
{
    QList<SearchResult> results;
    Texts* t = nullptr;
    qint64 eventKey = 0;
    EventEntry* entry = eventEntry(event, &t, &eventKey);
    if (!entry) return results;
    const Bucket* b = t->bucket(eventKey);
    if (!b) return results;
    if (entry->companiesVersion != b->version) {
        // Contacts grouped by their folded, trimmed company, in list order;
        // contacts without a company form no company.
        struct Group {
            const ContactSlot* first;
            qsizetype count = 0;
            quint32 industry = 0, summary = 0, website = 0;
        };
        QHash<QByteArray, int> groupOf;
        std::vector<Group> groups;
        for (const ContactSlot& s : b->contacts) {
            if (!s.live) continue;
            const QByteArray key = companyKey(textAt(b->run(s), kCompanyText));
            if (key.isEmpty()) continue;
            auto it = groupOf.find(key);
            if (it == groupOf.end()) {
                // The key may point into the bucket's texts: keep a copy.
                it = groupOf.insert(QByteArray(key.constData(), key.size()), int(groups.size()));
                groups.push_back({ &s });
            }
            Group& g = groups[size_t(it.value())];
            ++g.count;
            if (!g.industry) g.industry = s.industry;
            if (!g.summary) g.summary = s.summary;
            if (!g.website) g.website = s.website;
        }
        entry->companies.clear();
        entry->companies.reserve(groups.size());
        for (const Group& g : groups) {
            CompanyEntry company;
            company.name = stringAt(b->shownRun(*g.first), sCompany);
            company.count = g.count;
            if (g.industry) company.industry = QString::fromUtf8(t->shared.text(g.industry));
            company.foldedName = FoldedText(company.name);
            company.foldedIndustry = company.industry ? FoldedText(*company.industry) : FoldedText();
            company.foldedSummary = FoldedText::fromFolded(t->shared.text(g.summary));
            company.foldedWebsite = FoldedText::fromFolded(t->shared.text(g.website));
            entry->companies.push_back(std::move(company));
        }
        entry->companiesVersion = b->version;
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
        DraftEntry& de = it->second;
        if (de.contact && de.contactGeneration != t.contactGeneration) {
            auto at = t.contactAt.constFind(de.contact);
            de.bucket = at == t.contactAt.cend() ? nullptr : t.bucket(at->bucket);
            de.slot = de.bucket ? at->slot : 0;
            de.contactGeneration = t.contactGeneration;
        }
        const ContactSlot* cs = de.contact && de.bucket ? &de.bucket->contacts[de.slot] : nullptr;
        FoldedView contactName, contactCompany;
        if (cs) {
            RunReader reader(de.bucket->run(*cs));
            reader.next(contactName.bytes);
            reader.skip(kCompanyText - 1);
            reader.next(contactCompany.bytes);
            contactName.simple = contactCompany.simple = cs->simple;
        }
        const WeightedView fields[] = {
            { de.foldedSubject.view(), 3 }, { contactName, 2 }, { contactCompany, 1.5 }, { de.body.view(), 0.5 },
        };
        const std::optional<double> score = matchScore(tokens, fields, qsizetype(std::size(fields)));
        if (!score) continue;

        const QString name = cs ? stringAt(de.bucket->shownRun(*cs), sName) : QString();
        const QString secondary = !name.isEmpty()
            ? QCoreApplication::translate("GlobalSearchEngine", "To: %1").arg(name)
            : de.subject;
        std::optional<QString> eventName;
        if (unscoped && cs) {
            const qint64 eventKey = t.contactAt.value(de.contact).bucket;
            if (const EventEntry* e = t.event(eventKey)) eventName = e->name;
        }
        results.append(SearchResult{ de.id, SearchResultCategory::drafts, de.subject, secondary, eventName, *score,
                                     NavigationIntent::draft(de.id) });
    }
    return results;
}

QList<SearchResult> SearchIndex::searchEvents(const SearchTokens& tokens, const QList<Event*>& events)
{
    QList<SearchResult> results;
    for (Event* event : events) {
        Texts* t = nullptr;
        qint64 key = 0;
        const EventEntry* entry = eventEntry(event, &t, &key);
        if (!entry) continue;
        const WeightedView fields[] = { { entry->foldedName.view(), 3 }, { entry->foldedLocation.view(), 2 } };
        const std::optional<double> score = matchScore(tokens, fields, qsizetype(std::size(fields)));
        if (!score) continue;
        const Bucket* b = t->bucket(key);
        const QString count = contactCountText(b ? b->live : 0);
        const QString secondary = hasText(entry->location) ? *entry->location + kDot + count : count;
        results.append(SearchResult{ entry->id, SearchResultCategory::events, entry->name, secondary,
                                     std::nullopt, *score, NavigationIntent::event(entry->id) });
    }
    return results;
}

} // namespace qm
