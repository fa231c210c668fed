/*
 * Works out what the contact detail shows and makes the changes it offers. The functions keep no
 * state: they read a contact, its event or a draft and return texts, colours, lists or small
 * structs. Loops over contacts, drafts, opportunities and captures skip null and deleted records.
 * Some answers feed others: sections and badges are told whether linked opportunities or a draft
 * exist, and teamMembers supplies the names for ownerChoices. Each change goes through
 * contactChange, which looks at the contact only when the change runs.
 */
#include "views/contacts/ContactDetailRules.h"

#include "platform/ImagesNotOnPhone.h"
#include "platform/MediaFolders.h"
#include "views/contacts/ContactRowText.h"
#include "views/kit/BrandColor.h"
#include "views/kit/CompanyKey.h"
#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/ShortDisplayName.h"
#include "services/CurrencyText.h"
#include "sync/MediaFileName.h"
#include "views/kit/OptionalText.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace qm {

namespace {

constexpr TextContext trContactDetailView{ "ContactDetailView" };

// Cuts at a grapheme boundary rather than after one QChar, so a letter with a combining accent, or
// a character stored as a surrogate pair, stays whole. If no boundary is found, one code unit is
// taken.
QString firstGrapheme(const QString& s)
{
    if (s.isEmpty()) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    const qsizetype end = finder.toNextBoundary();
    return s.left(end > 0 ? end : 1);
}

// Stops at stopAfter + 1, so a long text is not walked to its end: with stopAfter 200, a text of
// 5000 characters gives 201. At the end of the text the finder returns -1, which ends the loop; an
// empty text gives 0.
int graphemeCount(const QString& s, int stopAfter)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int n = 0;
    while (finder.toNextBoundary() > 0 && n <= stopAfter) ++n;
    return n;
}

} // namespace

bool ContactDetailRules::hasCompanyData(const Contact& c)
{
    return hasText(c.companyIndustry()) || hasText(c.companySize()) || hasText(c.companyWebsite()) ||
           hasText(c.companySummary()) || hasText(c.companyLinkedInURL());
}

bool ContactDetailRules::hasFollowUpPlan(const Contact& c)
{
    return hasText(c.aiActionPlan()) || hasText(c.aiFollowUpPriority());
}

bool ContactDetailRules::hasIntelligence(const Contact& c)
{
    return c.whyMeet() || c.approachAngle() || c.watchOuts() || c.whoTheyAre() || c.companySnapshot();
}

FollowUpDraft* ContactDetailRules::latestDraft(const Contact& c, const QList<FollowUpDraft*>& drafts)
{
    FollowUpDraft* best = nullptr;
    for (FollowUpDraft* d : drafts) {
        // Contacts are matched by id, not by pointer, so the draft may refer to another object for
        // the same contact.
        if (!d || d->isDeleted() || !d->contact() || d->contact()->id() != c.id()) continue;
        // The strict comparison keeps the first of equal times: drafts made at 9:00, 10:00 and
        // 10:00 give the second one.
        if (!best || d->generatedAt() > best->generatedAt()) best = d;
    }
    return best;
}

QList<Opportunity*> ContactDetailRules::linkedOpportunities(const Contact& c)
{
    const Event* e = c.event();
    if (!e || e->isDeleted()) return {};
    const QString key = companyKeyOf(c.company());
    // Without this, a contact with no company would match the opportunities whose company name is
    // empty as well.
    if (key.isEmpty()) return {};
    QList<Opportunity*> out;
    for (Opportunity* o : e->opportunities())
        if (o && !o->isDeleted() && companyKeyOf(o->companyName()) == key) out.append(o);
    return out;
}

QList<ContactSection> ContactDetailRules::sections(const Contact& c, bool hasLinkedOpportunities)
{
    using S = ContactSection;
    // The order of the appends is the order on screen. Header, identity, meeting context and
    // follow-up draft are there for every contact; the others depend on the data.
    QList<S> out;
    if (!c.decodedConflicts().isEmpty()) out << S::conflictBanner;
    out << S::header;
    if (hasCompanyData(c)) out << S::company;
    out << S::identity << S::meetingContext;
    if (c.event()) out << S::teamCollaboration;
    if (!c.notes().isEmpty()) out << S::notes;
    if (!c.captures().isEmpty()) out << S::documents;
    if (hasFollowUpPlan(c)) out << S::followUpPlan;
    out << S::followUpDraft;
    if (hasLinkedOpportunities) out << S::linkedOpportunities;
    if (hasIntelligence(c)) out << S::intelligence;
    return out;
}

QString ContactDetailRules::conflictCountLine(int unresolved)
{
    // Only exactly 1 drops the "s", so zero takes the plural.
    return trContactDetailView("%1 enrichment conflict%2").arg(unresolved).arg(unresolved == 1 ? QString() : QStringLiteral("s"));
}

QString ContactDetailRules::initials(const QString& firstName, const QString& lastName)
{
    // A missing name adds nothing: "ada" with no last name gives "A".
    return (firstGrapheme(firstName) + firstGrapheme(lastName)).toUpper();
}

QString ContactDetailRules::subtitle(const Contact& c)
{
    // Passing both texts to one arg call fills them in a single pass. With two chained calls, a
    // title that contains "%2" would have the company put into it.
    if (hasText(c.title())) return trContactDetailView("%1 at %2").arg(*c.title(), c.displayCompany());
    return c.displayCompany();
}

QList<ContactBadge> ContactDetailRules::badges(const Contact& c, bool hasLatestDraft)
{
    // The badges do not exclude one another; a contact may carry all four, in this order.
    QList<ContactBadge> out;
    if (c.statusValue() == Contact::MeetingStatus::met)
        out.append({ QStringLiteral("Met"), true, BrandColor::accent() });
    if (c.isTarget()) out.append({ QStringLiteral("Target"), false, BrandColor::accent() });
    if (ContactRowText::isHighPriority(c.aiFollowUpPriority()))
        out.append({ QStringLiteral("High Priority"), true, BrandColor::accent() });
    if (hasLatestDraft) out.append({ QStringLiteral("Draft Ready"), true, BrandColor::highlight() });
    return out;
}

QList<QPair<QString, QString>> ContactDetailRules::companyFacts(const Contact& c)
{
    const std::optional<QString> industry = c.companyIndustry() ? c.companyIndustry() : c.industry();
    // The order here is the grid order. Facts without text leave no gap: with only Size and HQ
    // known, they become entries 0 and 1.
    const QList<QPair<QString, std::optional<QString>>> all{
        { QStringLiteral("Industry"), industry },          { QStringLiteral("Size"), c.companySize() },
        { QStringLiteral("Employees"), c.companyEmployeeCount() }, { QStringLiteral("HQ"), c.companyHQ() },
        { QStringLiteral("Founded"), c.companyFounded() }, { QStringLiteral("Type"), c.companyType() },
    };
    QList<QPair<QString, QString>> out;
    for (const auto& [label, value] : all)
        if (hasText(value)) out.append({ label, *value });
    return out;
}

QString ContactDetailRules::metByText(const Contact& c)
{
    QStringList names;
    if (hasText(c.capturedBy())) names.append(shortDisplayName(*c.capturedBy()));
    // The capturer comes first. Duplicates are checked after shortening, so two full names with
    // the same short form appear once.
    for (const QString& n : c.alsoMetBy()) {
        const QString s = shortDisplayName(n);
        if (!names.contains(s)) names.append(s);
    }
    return names.isEmpty() ? trContactDetailView("Unknown") : names.join(QStringLiteral(", "));
}

QStringList ContactDetailRules::teamMembers(const Contact& c)
{
    const Event* e = c.event();
    if (!e) return {};
    // Collects full names from the whole event, including this contact; the set drops exact
    // duplicates.
    QSet<QString> names;
    for (const Contact* other : e->contacts()) {
        if (!other || other->isDeleted()) continue;
        if (hasText(other->capturedBy())) names.insert(*other->capturedBy());
        for (const QString& n : other->alsoMetBy()) names.insert(n);
    }
    QStringList out(names.begin(), names.end());
    // A QSet has no dependable order, so the names are sorted. Comparing code points differs from
    // comparing UTF-16 units: U+FF21 comes before U+1F600 here, though the latter's first unit,
    // D83D, is the smaller one.
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        const QList<uint> ua = a.toUcs4(), ub = b.toUcs4();
        return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
    });
    return out;
}

QList<OwnerChoice> ContactDetailRules::ownerChoices(const Contact& c, const QString& displayName)
{
    QList<OwnerChoice> out{ { trContactDetailView("Not assigned"), QString() } };
    if (!displayName.isEmpty()) out.append({ trContactDetailView("Me (%1)").arg(shortDisplayName(displayName)), displayName });
    // The user already has the "Me" entry, so the same name is not listed again. The comparison
    // and the tag use the full name; only the text is shortened.
    for (const QString& name : teamMembers(c))
        if (name != displayName) out.append({ shortDisplayName(name), name });
    return out;
}

std::optional<QString> ContactDetailRules::optionalText(const QString& text)
{
    if (text.isEmpty()) return std::nullopt;
    return text;
}

void ContactDetailRules::toggleMeetingStatus(Contact& c, const QDateTime& now)
{
    // Read before the status is changed, because the last line needs the old state.
    const bool met = c.statusValue() == Contact::MeetingStatus::met;
    c.setStatusValue(met ? Contact::MeetingStatus::notMet : Contact::MeetingStatus::met);
    // An existing time is kept and switching back does not clear it here: met at 10:00, switched
    // off, then on again at 12:00 still leaves 10:00.
    if (!met && !c.metAt()) c.setMetAt(now);
}

namespace {

// A change made to contact when it is still stored.
Change contactChange(Contact* contact, std::function<void(Contact&)> make)
{
    // The contact is held as a bare pointer and asked whether it is deleted, so the object must
    // still exist when the change runs. A null or deleted contact also returns true.
    return [contact, make = std::move(make)](QString*) {
        if (contact && !contact->isDeleted()) make(*contact);
        return true;
    };
}

} // namespace

Change ContactDetailRules::toggleMeetingChange(Contact* contact, const QDateTime& now)
{
    // now is fixed when the command is made, not when it runs.
    return contactChange(contact, [now](Contact& c) { toggleMeetingStatus(c, now); });
}

Change ContactDetailRules::rateChange(Contact* contact, int rating)
{
    return contactChange(contact, [rating](Contact& c) { c.setInteractionRating(rating); });
}

Change ContactDetailRules::chooseOwnerChange(Contact* contact, const QString& tag)
{
    return contactChange(contact, [tag](Contact& c) { c.setOwnedBy(optionalText(tag)); });
}

Change ContactDetailRules::flipFavoriteChange(Contact* contact)
{
    // The new value comes from the one found when the change runs, so running it twice restores
    // the first state.
    return contactChange(contact, [](Contact& c) { c.setIsFavorite(!c.isFavorite()); });
}

Symbol ContactDetailRules::priorityIcon(const QString& priority)
{
    // Case is ignored but the word must match whole; anything else gets the flag. priorityColor
    // tests the same words, so a new priority has to be added in both.
    const QString p = priority.toLower();
    if (p == QLatin1String("immediate") || p == QLatin1String("high")) return Symbol::flameFill;
    if (p == QLatin1String("medium")) return Symbol::clockFill;
    if (p == QLatin1String("low")) return Symbol::arrowDownCircle;
    return Symbol::flagFill;
}

QColor ContactDetailRules::priorityColor(const QString& priority)
{
    const QString p = priority.toLower();
    if (p == QLatin1String("immediate") || p == QLatin1String("high")) return BrandColor::accent();
    if (p == QLatin1String("medium")) return BrandColor::pending();
    if (p == QLatin1String("low")) return BrandColor::textSecondary();
    return BrandColor::textPrimary();
}

QString ContactDetailRules::capitalizedWords(const QString& text)
{
    QString out = text.toLower();
    bool atStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar ch = out.at(i);
        if (ch.isLetterOrNumber()) {
            if (atStart) out[i] = ch.toUpper();
            atStart = false;
        } else {
            // Space and punctuation start a new word, other symbols do not: "name-BADGE 2nd"
            // becomes "Name-Badge 2nd". The digit counts as the word's start, so the "n" after it
            // stays small.
            atStart = ch.isSpace() || ch.isPunct();
        }
    }
    return out;
}

QList<QPair<QString, QString>> ContactDetailRules::intelligenceFields(const Contact& c)
{
    // Each entry holds the label, the property name and the value. The value only decides whether
    // the entry is kept.
    const QList<QPair<QString, QPair<QString, std::optional<QString>>>> all{
        { QStringLiteral("Who They Are"), { QStringLiteral("whoTheyAre"), c.whoTheyAre() } },
        { QStringLiteral("Why Meet"), { QStringLiteral("whyMeet"), c.whyMeet() } },
        { QStringLiteral("Approach Angle"), { QStringLiteral("approachAngle"), c.approachAngle() } },
        { QStringLiteral("Watch Outs"), { QStringLiteral("watchOuts"), c.watchOuts() } },
        { QStringLiteral("Company Snapshot"), { QStringLiteral("companySnapshot"), c.companySnapshot() } },
    };
    QList<QPair<QString, QString>> out;
    for (const auto& [label, field] : all)
        if (hasText(field.second)) out.append({ label, field.first });
    return out;
}

QString ContactDetailRules::draftStatusText(const FollowUpDraft& d) { return displayName(d.statusValue()); }

QColor ContactDetailRules::draftStatusColor(const FollowUpDraft& d)
{
    // With no default case, a compiler that checks enum switches can point out a status added
    // later. The return after the switch serves values outside the four.
    switch (d.statusValue()) {
    case FollowUpDraft::Status::draft: return BrandColor::warning();
    case FollowUpDraft::Status::approved: return BrandColor::highlight();
    case FollowUpDraft::Status::sent: return BrandColor::accent();
    case FollowUpDraft::Status::dismissed: return BrandColor::textSecondary();
    }
    return BrandColor::warning();
}

// Exactly 200 characters give no hint; 201 do.
bool ContactDetailRules::draftNeedsHint(const QString& body) { return graphemeCount(body, 200) > 200; }

GenerateControl ContactDetailRules::generateControl(const QUuid& contactID, const std::optional<QUuid>& generatingFor,
                                                    SyncService::BatchGenerationState batch)
{
    GenerateControl g;
    // Only the contact being generated for reads as busy, but one running generation or a batch
    // disables the control for every contact. During a batch it keeps the text "Generate Draft".
    g.busy = generatingFor && *generatingFor == contactID;
    g.enabled = !generatingFor && !batch.generating;
    g.text = g.busy ? trContactDetailView("Generating…") : trContactDetailView("Generate Draft");
    return g;
}

PushLabel ContactDetailRules::pushLabel(const SyncService::PushResult& result)
{
    using K = SyncService::PushResult::Kind;
    // Success disables the control, while a failure leaves it enabled for another try. Idle leaves
    // the switch for the ordinary label below.
    switch (result.kind) {
    case K::success: return { Symbol::checkmarkCircleFill, trContactDetailView("Pushed"), BrandColor::accent(), false };
    case K::failed:
        return { Symbol::exclamationmarkTriangleFill, trContactDetailView("Failed"), BrandColor::danger(), true };
    case K::idle: break;
    }
    return { Symbol::iphoneAndArrowForward, trContactDetailView("Push to iPhone"), std::nullopt, true };
}

QList<CaptureMedia*> ContactDetailRules::sortedCaptures(const Contact& c)
{
    QList<CaptureMedia*> out;
    for (CaptureMedia* m : c.captures())
        if (m && !m->isDeleted()) out.append(m);
    // Newest first; captures with equal times keep the contact's order.
    std::stable_sort(out.begin(), out.end(),
                     [](const CaptureMedia* a, const CaptureMedia* b) { return a->capturedAt() > b->capturedAt(); });
    return out;
}

QString ContactDetailRules::captureTitle(const QString& raw) { return capitalizedWords(raw); }

std::optional<QString> ContactDetailRules::captureImagePath(const std::optional<QUuid>& eventID,
                                                            const QString& imageFileName)
{
    // The name is checked before it is joined, because QDir::filePath returns an absolute name
    // unchanged and does not resolve "..".
    if (!eventID || !isPlainFileName(imageFileName)) return std::nullopt;
    const QString folder = eventPhotosDirectory(*eventID);
    // QDir takes an empty path as the current directory, so without this the image would be looked
    // for there.
    if (folder.isEmpty()) return std::nullopt;
    const QString path = QDir(folder).filePath(imageFileName);
    // A directory of that name is refused as well as a missing file.
    if (!QFileInfo(path).isFile()) return std::nullopt;
    return path;
}

QString ContactDetailRules::captureImageMissingText(const std::optional<QUuid>& eventID, const QString& imageFileName)
{
    // Only read here: a list that reads wrong is the sync service's to keep aside and tell.
    if (eventID && readImagesNotOnPhone(*eventID, false).names.contains(imageFileName))
        return trContactDetailView("The iPhone no longer has this image.");
    // Also the answer without an event id, as the list is read by event.
    return trContactDetailView("The capture image hasn't synced from the iPhone yet.");
}

QString ContactDetailRules::opportunitySubtitle(const Opportunity& o)
{
    // Stays "Unknown" when the opportunity has no confidence value.
    QString word = QStringLiteral("Unknown");
    if (const auto conf = o.confidenceValue()) {
        switch (*conf) {
        case OpportunityConfidence::low: word = QStringLiteral("Low"); break;
        case OpportunityConfidence::medium: word = QStringLiteral("Medium"); break;
        case OpportunityConfidence::high: word = QStringLiteral("High"); break;
        }
    }
    return trContactDetailView("%1 · %2").arg(o.stage(), word);
}

std::optional<QString> ContactDetailRules::opportunityValueText(const Opportunity& o)
{
    // Tests whether a value is present, not its size, so a stored zero still goes to currencyText.
    if (!o.value()) return std::nullopt;
    return currencyText(*o.value(), o.currency());
}

} // namespace qm
