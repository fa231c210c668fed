/*
 * Holds the behaviour of a draft whose tone and status are stored as text but used as
 * enumerations. The value accessors convert through the raw-text tables, while a second pair of
 * tables supplies the titles shown to the user. The per-event count joins drafts to events by way
 * of their contacts, in two reads.
 */
#include "model/FollowUpDraft.h"

#include "model/Contact.h"
#include "platform/store/ModelContext.h"
#include "model/RawEnumTable.h"

#include <QCoreApplication>

namespace qm {

QM_RECORD_DEFINE(FollowUpDraft, QM_FOLLOW_UP_DRAFT_PROPERTIES)

namespace {

// These texts are what the records store. Renaming one would make drafts already saved with the
// old text read as neutral.
const std::pair<FollowUpDraft::Tone, const char*> toneTable[] = {
    { FollowUpDraft::Tone::warm, "warm" },
    { FollowUpDraft::Tone::neutral, "neutral" },
    { FollowUpDraft::Tone::formal, "formal" },
};

const std::pair<FollowUpDraft::Status, const char*> draftStatusTable[] = {
    { FollowUpDraft::Status::draft, "draft" },
    { FollowUpDraft::Status::approved, "approved" },
    { FollowUpDraft::Status::sent, "sent" },
    { FollowUpDraft::Status::dismissed, "dismissed" },
};

// QT_TRANSLATE_NOOP only marks the titles for extraction. The lookup happens in translatedTitle,
// under the same context name, so the language in force at the time of the call decides.
const std::pair<FollowUpDraft::Tone, const char*> toneTitles[] = {
    { FollowUpDraft::Tone::warm, QT_TRANSLATE_NOOP("FollowUpDraft", "Warm") },
    { FollowUpDraft::Tone::neutral, QT_TRANSLATE_NOOP("FollowUpDraft", "Neutral") },
    { FollowUpDraft::Tone::formal, QT_TRANSLATE_NOOP("FollowUpDraft", "Formal") },
};

const std::pair<FollowUpDraft::Status, const char*> statusTitles[] = {
    { FollowUpDraft::Status::draft, QT_TRANSLATE_NOOP("FollowUpDraft", "Draft") },
    { FollowUpDraft::Status::approved, QT_TRANSLATE_NOOP("FollowUpDraft", "Approved") },
    { FollowUpDraft::Status::sent, QT_TRANSLATE_NOOP("FollowUpDraft", "Sent") },
    { FollowUpDraft::Status::dismissed, QT_TRANSLATE_NOOP("FollowUpDraft", "Dismissed") },
};

// A value without a row gives a null string, so a new case needs a row in its title table as well
// as in its raw table.
template <class E, std::size_t N> QString translatedTitle(const std::pair<E, const char*> (&table)[N], E v)
{
    for (const auto& [value, title] : table)
        if (value == v) return QCoreApplication::translate("FollowUpDraft", title);
    return QString();
}

} // namespace

FollowUpDraft::FollowUpDraft(const QString& subject, const QString& body, Tone tone, const QString& language,
                             const std::optional<QString>& aiProvider, Contact* contact)
    : FollowUpDraft()
{
    setSubject(subject);
    setBody(body);
    setToneValue(tone);
    setLanguage(language);
    setAiProvider(aiProvider);
    setContact(contact);
}

FollowUpDraft::Tone FollowUpDraft::toneValue() const
{
    return qm::fromRaw<Tone>(tone()).value_or(Tone::neutral);
}

void FollowUpDraft::setToneValue(Tone v) { setTone(qm::toRaw(v)); }

FollowUpDraft::Status FollowUpDraft::statusValue() const
{
    // The fallback changes only what is read; the unknown text stays in the record until a setter
    // replaces it.
    return qm::fromRaw<Status>(status()).value_or(Status::draft);
}

void FollowUpDraft::setStatusValue(Status v) { setStatus(qm::toRaw(v)); }

QString toRaw(FollowUpDraft::Tone v) { return rawenum::toRaw(toneTable, v); }
QString toRaw(FollowUpDraft::Status v) { return rawenum::toRaw(draftStatusTable, v); }

// The header declares these specializations because C++ requires that before their first use.
template <> std::optional<FollowUpDraft::Tone> fromRaw<FollowUpDraft::Tone>(const QString& raw)
{
    return rawenum::fromRaw(toneTable, raw);
}
template <> std::optional<FollowUpDraft::Status> fromRaw<FollowUpDraft::Status>(const QString& raw)
{
    return rawenum::fromRaw(draftStatusTable, raw);
}
template <> QList<FollowUpDraft::Tone> allCases<FollowUpDraft::Tone>() { return rawenum::cases(toneTable); }
template <> QList<FollowUpDraft::Status> allCases<FollowUpDraft::Status>() { return rawenum::cases(draftStatusTable); }

QString displayName(FollowUpDraft::Tone v) { return translatedTitle(toneTitles, v); }
QString displayName(FollowUpDraft::Status v) { return translatedTitle(statusTitles, v); }

QHash<qint64, qint64> FollowUpDraft::countPerEvent(ModelContext* context, const Predicate<FollowUpDraft>& where)
{
    Aggregates<FollowUpDraft> figures;
    // The returned handle names this count and is needed again below to read it out of each group.
    const auto drafts = figures.count();
    // With 2 drafts for contact 7 and 3 for contact 8, both contacts of event 1, this gives 7→2
    // and 8→3; the projection then adds them up to perEvent[1] = 5.
    const AggregateResult perContact = context->aggregate<FollowUpDraft>(where, FollowUpDraft::contactKey, figures);
    std::vector<qint64> owners;
    for (qint64 key : perContact.groups())
        if (key != 0) owners.push_back(key);
    QHash<qint64, qint64> perEvent;
    Projection<Contact> columns;
    const auto ofEvent = columns.add(Contact::eventKey);
    context->projectKeys<Contact>(std::move(owners), columns, [&](const ProjectedRow& row) {
        // A zero key means the contact has no event. The hash starts a new event at 0, and an
        // event with no matching drafts gets no entry at all.
        if (const qint64 event = row.relatedKey(ofEvent)) perEvent[event] += perContact.count(row.key(), drafts);
    });
    return perEvent;
}

} // namespace qm
