/*
 * Indexes contacts by their position in the candidate list and looks an incoming contact up by one
 * rule after another. Each index leads to the lowest position holding a key, which makes the first
 * candidate in the list win. The e-mail and LinkedIn indexes can change after a merge through
 * refresh(), so they keep every position for a key, while the id and name indexes keep just the
 * first.
 */
#include "sync/ContactMatcher.h"

#include "model/Contact.h"
#include "sync/TextMatching.h"

#include <algorithm>

namespace qm {

QString emailMatchKey(const std::optional<QString>& email) { return email ? matchKey(*email) : QString(); }

QString nameMatchKey(const QString& firstName, const QString& lastName)
{
    return matchKey(QString(firstName + QLatin1Char(' ') + lastName));
}

ContactMatcher::ContactMatcher(const QList<Contact*>& candidates)
{
    candidates_.reserve(candidates.size());
    keys_.reserve(size_t(candidates.size()));
    byId_.reserve(candidates.size());
    positions_.reserve(candidates.size());
    byNameAndCompany_.reserve(candidates.size());
    for (Contact* c : candidates) append(c);
}

void ContactMatcher::append(Contact* c)
{
    const int i = int(candidates_.size());
    candidates_.append(c);
    // A contact listed twice gets two positions here, and refresh() updates both.
    positions_[c].push_back(i);
    // The first candidate in the list wins each key.
    const QUuid id = c->id();
    if (!byId_.contains(id)) byId_.insert(id, i);
    // The keys are stored as indexed, since refresh() needs the old ones to find the entries to
    // remove.
    Keys& k = keys_.emplace_back();
    k.email = emailMatchKey(c->email());
    k.linkedin = emailMatchKey(c->linkedinURL());
    add(byEmail_, k.email, i);
    add(byLinkedin_, k.linkedin, i);
    // Names and companies are never changed by a merge: indexed once.
    const QString name = matchKey(c->fullName());
    if (name.isEmpty()) return;
    std::pair<QString, QString> key{ name, matchKey(c->company()) };
    if (!byNameAndCompany_.contains(key)) byNameAndCompany_.insert(std::move(key), i);
}

// Inserts in sorted place instead of at the end, because refresh() may add a low position to a key
// that higher ones already hold.
void ContactMatcher::add(QHash<QString, Positions>& index, const QString& key, int position)
{
    if (key.isEmpty()) return;
    Positions& p = index[key];
    p.insert(std::lower_bound(p.begin(), p.end(), position), position);
}

void ContactMatcher::drop(QHash<QString, Positions>& index, const QString& key, int position)
{
    if (key.isEmpty()) return;
    auto it = index.find(key);
    if (it == index.end()) return;
    Positions& p = *it;
    auto at = std::lower_bound(p.begin(), p.end(), position);
    if (at != p.end() && *at == position) p.erase(at);
    // first() reads front() without a check, so a key with no positions left must leave the index.
    if (p.empty()) index.erase(it);
}

int ContactMatcher::first(const QHash<QString, Positions>& index, const QString& key)
{
    if (key.isEmpty()) return -1;
    auto it = index.constFind(key);
    return it == index.constEnd() ? -1 : it->front();
}

// The rules run from strongest to weakest: id, e-mail, LinkedIn, then name with company. A hit
// ends the search, so a matching id wins even when the e-mail belongs to another candidate.
Contact* ContactMatcher::findMatch(const ContactSyncModel& incoming) const
{
    if (auto it = byId_.constFind(incoming.id); it != byId_.constEnd()) return candidates_[*it];
    if (int i = first(byEmail_, emailMatchKey(incoming.email)); i >= 0) return candidates_[i];
    if (int i = first(byLinkedin_, emailMatchKey(incoming.linkedinURL)); i >= 0) return candidates_[i];
    const QString name = nameMatchKey(incoming.firstName, incoming.lastName);
    if (name.isEmpty()) return nullptr;
    // Only an empty name rules this step out; the company key is compared as it comes, and both
    // parts must be equal.
    auto it = byNameAndCompany_.constFind({ name, matchKey(incoming.company) });
    return it == byNameAndCompany_.constEnd() ? nullptr : candidates_[*it];
}

void ContactMatcher::refresh(Contact* candidate)
{
    auto pos = positions_.constFind(candidate);
    if (pos == positions_.constEnd()) return;
    const QString email = emailMatchKey(candidate->email());
    const QString linkedin = emailMatchKey(candidate->linkedinURL());
    // If positions 0 and 2 share an e-mail and 0 changes its own, the old key keeps 2, which then
    // becomes its first match.
    for (int i : *pos) {
        Keys& k = keys_[size_t(i)];
        if (email != k.email) {
            drop(byEmail_, k.email, i);
            add(byEmail_, email, i);
            k.email = email;
        }
        if (linkedin != k.linkedin) {
            drop(byLinkedin_, k.linkedin, i);
            add(byLinkedin_, linkedin, i);
            k.linkedin = linkedin;
        }
    }
}

} // namespace qm
