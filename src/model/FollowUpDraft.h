// One follow-up e-mail written for one contact: subject, body, tone and
// language, where it stands in its review, and when it was made and edited.
// Refers to its contact and outlives it.
#pragma once

#include "model/RawEnum.h"
#include "model/RecordTypes.h"
#include "platform/store/Predicate.h"
#include "platform/store/RecordMacros.h"

#include <QHash>

#define QM_FOLLOW_UP_DRAFT_PROPERTIES(A, R)                                                           \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                                          \
    A(Text, subject, Subject, QM_NONE, 0)                                                             \
    A(Text, body, Body, QM_NONE, 0)                                                                   \
    A(Text, tone, Tone, QM_VAL(QStringLiteral("neutral")), 0)                                         \
    A(Text, language, Language, QM_VAL(QStringLiteral("en")), 0)                                      \
    A(Text, status, Status, QM_VAL(QStringLiteral("draft")), 0)                                       \
    A(OptText, aiProvider, AiProvider, QM_NONE, 0)                                                    \
    A(Date, generatedAt, GeneratedAt, QM_NOW, 0)                                                      \
    A(OptDate, editedAt, EditedAt, QM_NONE, 0)                                                        \
    A(OptUuid, batchID, BatchID, QM_NONE, 0)                                                          \
    R(ToOne, contact, Contact, Contact, drafts, Nullify, qm::ExplicitRule | qm::InverseDeclared)

namespace qm {

class FollowUpDraft : public qm::Record {
    QM_RECORD(FollowUpDraft, QM_FOLLOW_UP_DRAFT_PROPERTIES)

    // The tone a draft is written in; kept in `tone` as its raw text.
    enum class Tone { warm, neutral, formal };
    // Where a draft stands; kept in `status` as its raw text.
    enum class Status { draft, approved, sent, dismissed };

    // A new, unattached draft: new id, status "draft", generated now, no
    // edit time and no batch. The caller inserts it.
    FollowUpDraft(const QString& subject, const QString& body, Tone tone, const QString& language,
                  const std::optional<QString>& aiProvider, Contact* contact);

    // `tone` and `status` as their enumerations. Any text that is not a raw
    // value reads as neutral and draft respectively; writing stores the raw value.
    Tone toneValue() const;
    void setToneValue(Tone tone);
    Status statusValue() const;
    void setStatusValue(Status status);

    // The stored and unsaved drafts that match `where`, counted per event of
    // their contact (event key → count; drafts without a contact or event
    // are left out): one grouped count in SQL, then only the contacts that
    // have such drafts read for their event.
    static QHash<qint64, qint64> countPerEvent(ModelContext* context, const Predicate<FollowUpDraft>& where);
};

QString toRaw(FollowUpDraft::Tone v);
QString toRaw(FollowUpDraft::Status v);
template <> std::optional<FollowUpDraft::Tone> fromRaw<FollowUpDraft::Tone>(const QString& raw);
template <> std::optional<FollowUpDraft::Status> fromRaw<FollowUpDraft::Status>(const QString& raw);
template <> QList<FollowUpDraft::Tone> allCases<FollowUpDraft::Tone>();
template <> QList<FollowUpDraft::Status> allCases<FollowUpDraft::Status>();
// Display texts in the current locale ("Warm", "Approved", … in English).
QString displayName(FollowUpDraft::Tone v);
QString displayName(FollowUpDraft::Status v);

} // namespace qm
