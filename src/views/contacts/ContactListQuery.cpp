#include "views/contacts/ContactListQuery.h"

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "platform/store/ModelContext.h"

#include <QHash>

#include <algorithm>

namespace qm {

namespace {

// Which of the kept place lists a field sorts by, or -1.
int placeSlot(ContactSortField field)
{
    switch (field) {
    case ContactSortField::name:
    case ContactSortField::targetsFirst: return 0;
    case ContactSortField::company: return 1;
    case ContactSortField::tier: return 2;
    default: return -1;
    }
}

// The flag that depends on other records than the contact (its notes).
const unsigned kNotesBit = ContactListRules::requiredBits(ContactFilters{ .hasNotes = true });

// More writes than this between two runs: everything kept is made again.
constexpr size_t kMaxHeldWrites = 4096;

} // namespace

QList<Contact*> ContactListQuery::run(const Event* event, const ContactFilters& filters, const QString& searchText,
                                      ContactSortField field, bool ascending)
{
    if (event != event_) {
        event_ = event;
        baseValid_ = false;
        sortedValid_ = false;
    }
    if (sortedValid_ && field == field_ && ascending != ascending_ && ContactListRules::directionReverses(field)) {
        ascending_ = ascending;
        reverseRuns();
        passingValid_ = false;
    } else if (!sortedValid_ || field != field_ || ascending != ascending_) {
        field_ = field;
        ascending_ = ascending;
        sortAll();
    }
    if (!passingValid_ || !(filters == filters_)) {
        filters_ = filters;
        filter();
    }
    search(searchText);
    QList<Contact*> out;
    out.reserve(qsizetype(hits_.size()));
    for (qsizetype i : hits_) out.append(base_[size_t(passing_[size_t(i)])]);
    return out;
}

void ContactListQuery::followStore(ModelContext& context, QObject* owner)
{
    // Writes, inserts and deletes are heard at once, so that a run before the
    // next turn of the event loop sees them; anything else on that turn.
    QObject::connect(&context, &ModelContext::recordChanged, owner, [this](Record* r, int property) {
        const EntityDescription* type = &r->entityDescription();
        if (type == &Contact::entity()) contactWritten(static_cast<Contact*>(r), property);
        else if (type == &ContactNote::entity() || type == &Event::entity()) storeChanged();
    });
    const auto insertedOrRemoved = [this](Record* r) {
        const EntityDescription* type = &r->entityDescription();
        if (type == &Contact::entity() || type == &ContactNote::entity()) storeChanged();
    };
    QObject::connect(&context, &ModelContext::recordInserted, owner, insertedOrRemoved);
    QObject::connect(&context, &ModelContext::recordRemoved, owner, insertedOrRemoved);
    QObject::connect(&context, &ModelContext::entitiesChanged, owner, [this](const QSet<QString>& names) {
        if (names.contains(Contact::entity().name) || names.contains(ContactNote::entity().name) ||
            names.contains(Event::entity().name))
            storeChanged();
    });
}

void ContactListQuery::contactWritten(const Contact* contact, int property)
{
    if (property == Contact::P_event) storeChanged();
    if (written_.size() < kMaxHeldWrites) written_.emplace_back(contact, property);
    else if (written_.back().first) written_.emplace_back(nullptr, -1); // stands for every contact and property
    sortedValid_ = false;
}

void ContactListQuery::storeChanged()
{
    baseValid_ = false;
    sortedValid_ = false;
}

void ContactListQuery::forgetAll()
{
    written_.clear();
    written_.emplace_back(nullptr, -1); // stands for every contact and property
    storeChanged();
    passingValid_ = false;
    query_.reset();
}

// Reads the event's contacts again, keeping what is known of those that stay.
void ContactListQuery::readContacts()
{
    std::vector<Contact*> next;
    if (event_ && !event_->isDeleted()) {
        const QList<Contact*> all = event_->contacts();
        next.reserve(size_t(all.size()));
        for (Contact* c : all)
            if (c && !c->isDeleted()) next.push_back(c);
    }
    baseValid_ = true;
    if (next == base_) {
        // The same contacts: only the notes flag may have changed.
        for (unsigned& known : bitsKnown_) known &= ~kNotesBit;
        return;
    }
    QHash<const Contact*, size_t> old;
    old.reserve(qsizetype(base_.size()));
    for (size_t i = 0; i < base_.size(); ++i) old.insert(base_[i], i);
    const size_t n = next.size();
    std::vector<ContactListRules::SortValue> values(n);
    std::vector<bool> valueKnown(n, false);
    std::vector<unsigned> bits(n, 0), bitsKnown(n, 0);
    std::vector<std::optional<QString>> texts(n);
    for (size_t i = 0; i < n; ++i) {
        const auto it = old.constFind(next[i]);
        if (it == old.cend()) continue;
        const size_t j = *it;
        values[i] = values_[j];
        valueKnown[i] = valueKnown_[j];
        bits[i] = bits_[j];
        bitsKnown[i] = bitsKnown_[j] & ~kNotesBit;
        texts[i] = std::move(searchTexts_[j]);
    }
    base_ = std::move(next);
    sortedByValues_ = false;
    searchBufferValid_ = false;
    values_ = std::move(values);
    valueKnown_ = std::move(valueKnown);
    bits_ = std::move(bits);
    bitsKnown_ = std::move(bitsKnown);
    searchTexts_ = std::move(texts);
    // Places are only comparable among the contacts they were made for (the
    // values made of them are made again with them).
    std::fill(std::begin(placesValid_), std::end(placesValid_), false);
}

// Forgets what the writes since the last run made stale.
void ContactListQuery::applyWrites()
{
    if (written_.empty()) return;
    if (written_.back().first == nullptr) {
        keys_.clear();
        std::fill(std::begin(placesValid_), std::end(placesValid_), false);
        std::fill(valueKnown_.begin(), valueKnown_.end(), false);
        std::fill(bitsKnown_.begin(), bitsKnown_.end(), 0u);
        for (auto& t : searchTexts_) t.reset();
        searchBufferValid_ = false;
        written_.clear();
        return;
    }
    QHash<const Contact*, size_t> at;
    if (written_.size() > 4)
        for (size_t i = 0; i < base_.size(); ++i) at.insert(base_[i], i);
    for (const auto& [contact, property] : written_) {
        size_t i = base_.size();
        if (at.isEmpty()) i = size_t(std::find(base_.begin(), base_.end(), contact) - base_.begin());
        else i = at.value(contact, base_.size());
        if (i == base_.size()) continue;
        valueKnown_[i] = false;
        bitsKnown_[i] = 0;
        // The texts the keys, places and search text are made of (the full
        // name is made of the first and last name).
        switch (property) {
        case Contact::P_firstName:
        case Contact::P_lastName:
            placesValid_[0] = placesValid_[2] = false;
            break;
        case Contact::P_company: placesValid_[1] = false; break;
        case Contact::P_title:
        case Contact::P_email: break;
        default: continue;
        }
        keys_.forget(contact);
        searchTexts_[i].reset();
        searchBufferValid_ = false;
    }
    written_.clear();
}

void ContactListQuery::sortAll()
{
    if (!baseValid_) readContacts();
    applyWrites();
    if (valuesField_ != field_ || valuesAscending_ != ascending_) {
        std::fill(valueKnown_.begin(), valueKnown_.end(), false);
        valuesField_ = field_;
        valuesAscending_ = ascending_;
        sortedByValues_ = false;
    }
    const int slot = placeSlot(field_);
    if (slot >= 0 && !placesValid_[slot]) {
        places_[slot] = ContactListRules::sortPlaces(QList<const Contact*>(base_.cbegin(), base_.cend()), field_, &keys_);
        placesValid_[slot] = true;
        std::fill(valueKnown_.begin(), valueKnown_.end(), false);
        sortedByValues_ = false;
    }
    const size_t n = base_.size();
    std::vector<int> remade;
    for (size_t i = 0; i < n; ++i) {
        if (valueKnown_[i]) continue;
        values_[i] = ContactListRules::sortValue(*base_[i], field_, ascending_, slot >= 0 ? places_[slot][i] : 0);
        valueKnown_[i] = true;
        if (remade.size() <= 64) remade.push_back(int(i));
    }
    // A stable sort of base_ is its order by (value, place in base_).
    const auto before = [this](int x, int y) {
        const auto& vx = values_[size_t(x)];
        const auto& vy = values_[size_t(y)];
        return vx < vy || (!(vy < vx) && x < y);
    };
    if (sortedByValues_ && sorted_.size() == n && remade.size() <= 64) {
        // A few contacts were written: take them out and put them back.
        std::vector<bool> isRemade(n, false);
        for (int i : remade) isRemade[size_t(i)] = true;
        if (!remade.empty()) {
            sorted_.erase(std::remove_if(sorted_.begin(), sorted_.end(), [&](int i) { return isRemade[size_t(i)]; }),
                          sorted_.end());
            for (int i : remade) sorted_.insert(std::lower_bound(sorted_.begin(), sorted_.end(), i, before), i);
        }
    } else {
        std::vector<std::pair<ContactListRules::SortValue, int>> entries(n);
        for (size_t i = 0; i < n; ++i) entries[i] = { values_[i], int(i) };
        std::stable_sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        sorted_.resize(n);
        for (size_t j = 0; j < n; ++j) sorted_[j] = entries[j].second;
    }
    tiedWithNext_.assign(n, false);
    for (size_t j = 0; j + 1 < n; ++j)
        tiedWithNext_[j] = values_[size_t(sorted_[j])].tiesWith(values_[size_t(sorted_[j + 1])]);
    sortedByValues_ = true;
    sortedValid_ = true;
    passingValid_ = false;
}

// The other direction of a stable sort: the runs of equal contacts in
// reverse order, each run in its own order.
void ContactListQuery::reverseRuns()
{
    const size_t n = sorted_.size();
    std::vector<int> out;
    out.reserve(n);
    std::vector<bool> ties;
    ties.reserve(n);
    for (size_t end = n; end > 0;) {
        size_t begin = end - 1;
        while (begin > 0 && tiedWithNext_[begin - 1]) --begin;
        for (size_t i = begin; i < end; ++i) {
            out.push_back(sorted_[i]);
            ties.push_back(i + 1 < end);
        }
        end = begin;
    }
    sorted_ = std::move(out);
    tiedWithNext_ = std::move(ties);
    sortedByValues_ = false; // the values are those of the other direction
}

void ContactListQuery::filter()
{
    passing_.clear();
    const unsigned required = ContactListRules::requiredBits(filters_);
    if (required == 0) {
        passing_ = sorted_;
    } else {
        for (int i : sorted_) {
            const size_t k = size_t(i);
            if (const unsigned missing = required & ~bitsKnown_[k]) {
                bits_[k] = (bits_[k] & ~missing) | ContactListRules::filterBits(*base_[k], missing);
                bitsKnown_[k] |= missing;
            }
            if ((bits_[k] & required) == required) passing_.push_back(i);
        }
    }
    passingValid_ = true;
    query_.reset();
}

void ContactListQuery::search(const QString& searchText)
{
    const QString query = ContactListRules::searchQuery(searchText);
    // A text that holds the last one can only match among its hits.
    const bool narrows = query_ && query.contains(*query_);
    if (query_ && query == *query_) return;
    std::vector<qsizetype> from;
    if (narrows) {
        from.swap(hits_);
    } else {
        from.resize(passing_.size());
        for (size_t i = 0; i < from.size(); ++i) from[i] = qsizetype(i);
    }
    hits_.clear();
    hits_.reserve(from.size());
    if (query.isEmpty()) {
        hits_ = std::move(from);
    } else if (query.contains(QChar(ContactSortKeyCache::searchSeparator))) {
        for (qsizetype i : from)
            if (ContactListRules::matchesSearch(*base_[size_t(passing_[size_t(i)])], query)) hits_.push_back(i);
    } else {
        // One scan over the texts side by side; a match cannot run from one
        // text into the next, as the query holds no separator.
        fillSearchBuffer();
        std::vector<bool> matched(base_.size(), false);
        size_t k = 0;
        for (qsizetype at = searchBuffer_.indexOf(query); at >= 0; at = searchBuffer_.indexOf(query, at)) {
            while (searchStarts_[k + 1] <= at) ++k;
            matched[k] = true;
            at = searchStarts_[k + 1];
        }
        for (qsizetype i : from)
            if (matched[size_t(passing_[size_t(i)])]) hits_.push_back(i);
    }
    query_ = query;
}

void ContactListQuery::fillSearchBuffer()
{
    if (searchBufferValid_) return;
    const QChar sep(ContactSortKeyCache::searchSeparator);
    qsizetype length = 0;
    for (size_t k = 0; k < base_.size(); ++k) {
        std::optional<QString>& text = searchTexts_[k];
        if (!text) text = ContactSortKeyCache::searchTextOf(*base_[k]);
        length += text->size() + 1;
    }
    searchBuffer_.clear();
    searchBuffer_.reserve(length);
    searchStarts_.resize(base_.size() + 1);
    for (size_t k = 0; k < base_.size(); ++k) {
        searchStarts_[k] = searchBuffer_.size();
        searchBuffer_ += *searchTexts_[k];
        searchBuffer_ += sep;
    }
    searchStarts_[base_.size()] = searchBuffer_.size();
    searchBufferValid_ = true;
}

} // namespace qm
