/*
 * Decides what can be done with a follow-up draft and prepares the steps. actionsFor() picks the
 * actions from status and address, and statusAfter() names the status an action leads to, which
 * statusChange() can store. The functions that return a Change alter nothing when called: their
 * closures check, when run, that the draft is still stored, and fail with an error text if not.
 * Mail links and clipboard text are built from strings alone.
 */
#include "views/drafts/DraftActions.h"

#include "model/Contact.h"
#include "services/MailAddress.h"
#include "views/kit/LinkTarget.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>

namespace qm {

namespace {

constexpr TextContext trDraftActions{ "DraftActions" };

bool hasAddress(const std::optional<QString>& email) { return email && !email->isEmpty(); }

// A null draft counts as no longer stored, and error may be null. The flag is read through the
// pointer, so the object must still exist when a change runs.
bool draftStillStored(const FollowUpDraft* draft, QString* error)
{
    if (draft && !draft->isDeleted()) return true;
    if (error) *error = trDraftActions("the draft is no longer stored; nothing was saved");
    return false;
}

} // namespace

QList<DraftAction> DraftActions::actionsFor(FollowUpDraft::Status status, const std::optional<QString>& email)
{
    using S = FollowUpDraft::Status;
    QList<DraftAction> out;
    // An approved draft with an address gets openInMail, markSent, copy, saveEML and dismiss; a
    // dismissed one without an address gets approve, copy and saveEML.
    if (status == S::draft || status == S::dismissed)
        out.append(hasAddress(email) ? DraftAction::approveAndOpenInMail : DraftAction::approve);
    if (status == S::approved) {
        if (hasAddress(email)) out.append(DraftAction::openInMail);
        out.append(DraftAction::markSent);
    }
    out.append(DraftAction::copy);
    out.append(DraftAction::saveEML);
    if (status != S::dismissed) out.append(DraftAction::dismiss);
    return out;
}

QString DraftActions::title(DraftAction action, bool copied)
{
    switch (action) {
    case DraftAction::approveAndOpenInMail: return trDraftActions("Approve & Open in Mail");
    case DraftAction::approve: return trDraftActions("Approve");
    case DraftAction::openInMail: return trDraftActions("Open in Mail");
    case DraftAction::markSent: return trDraftActions("Mark Sent");
    case DraftAction::copy: return copied ? trDraftActions("Copied") : trDraftActions("Copy");
    case DraftAction::saveEML: return trDraftActions("Save .eml");
    case DraftAction::dismiss: return trDraftActions("Dismiss");
    }
    return {};
}

Symbol DraftActions::symbol(DraftAction action)
{
    switch (action) {
    case DraftAction::approveAndOpenInMail: return Symbol::paperplaneFill;
    case DraftAction::approve: return Symbol::checkmarkCircle;
    case DraftAction::openInMail: return Symbol::paperplane;
    case DraftAction::markSent: return Symbol::checkmarkSeal;
    case DraftAction::copy: return Symbol::docOnDoc;
    case DraftAction::saveEML: return Symbol::arrowDownDoc;
    case DraftAction::dismiss: return Symbol::xmarkCircle;
    }
    return {};
}

DraftActions::Style DraftActions::style(DraftAction action)
{
    switch (action) {
    case DraftAction::approveAndOpenInMail:
    case DraftAction::approve:
    case DraftAction::openInMail: return Style::primary;
    case DraftAction::dismiss: return Style::destructive;
    default: return Style::secondary;
    }
}

std::optional<FollowUpDraft::Status> DraftActions::statusAfter(DraftAction action)
{
    switch (action) {
    case DraftAction::approveAndOpenInMail:
    case DraftAction::approve: return FollowUpDraft::Status::approved;
    case DraftAction::markSent: return FollowUpDraft::Status::sent;
    case DraftAction::dismiss: return FollowUpDraft::Status::dismissed;
    // Copying, saving and opening in Mail leave the status as it is.
    default: return std::nullopt;
    }
}

// The listed characters stay literal, while & = ? # and % are encoded, so a subject that holds
// "&body=" remains part of the subject. "A & B" becomes "A%20%26%20B".
QByteArray DraftActions::encodeHeaderValue(const QString& value)
{
    // toPercentEncoding keeps letters, digits and -._~ by itself.
    return QUrl::toPercentEncoding(value, "!$'()*+,;:@");
}

std::optional<QUrl> DraftActions::mailLink(const QString& email, const QString& subject, const QString& body)
{
    QByteArray to = "mailto:";
    // Text that is not one single address is left out, which gives a link without a recipient; a
    // single address that LinkTarget::mail() refuses gives no link at all.
    if (isSingleMailAddress(email)) {
        const std::optional<QUrl> address = LinkTarget::mail(email);
        if (!address) return std::nullopt;
        to = address->toEncoded();
    }
    const QByteArray encoded = to + "?subject=" + encodeHeaderValue(subject) + "&body=" + encodeHeaderValue(body);
    // The parts are already percent-encoded; strict parsing rejects malformed input where the
    // tolerant mode would try to repair it.
    QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid() || !LinkTarget::isOpenable(url)) return std::nullopt;
    return url;
}

QString DraftActions::clipboardText(const QString& subject, const QString& body)
{
    return QStringLiteral("Subject: ") + subject + QStringLiteral("\n\n") + body;
}

// Writes at once, without the check that statusChange() puts before it.
void DraftActions::setStatus(FollowUpDraft* draft, FollowUpDraft::Status status, const QDateTime& now)
{
    draft->setStatusValue(status);
    draft->setEditedAt(now);
}

Change DraftActions::statusChange(FollowUpDraft* draft, FollowUpDraft::Status status, const QDateTime& now)
{
    // now is captured by value, so the edit time is the moment passed in, not the moment the
    // change runs.
    return [draft, status, now](QString* error) {
        if (!draftStillStored(draft, error)) return false;
        setStatus(draft, status, now);
        return true;
    };
}

Change DraftActions::toneChange(FollowUpDraft* draft, FollowUpDraft::Tone tone, const QDateTime& now)
{
    return [draft, tone, now](QString* error) {
        if (!draftStillStored(draft, error)) return false;
        draft->setToneValue(tone);
        draft->setEditedAt(now);
        return true;
    };
}

// The closure empties into first, so a failed read leaves no older value there. A draft without a
// contact, or whose contact has no event, succeeds with into still empty, so callers must test
// both. into must stay valid until the closure has run.
Change DraftActions::regenerationRead(const FollowUpDraft* draft, std::optional<Regeneration>* into)
{
    return [draft, into](QString* error) {
        *into = std::nullopt;
        if (!draftStillStored(draft, error)) return false;
        const Contact* contact = draft->contact();
        if (contact && contact->event()) *into = Regeneration{ contact->id(), toRaw(draft->toneValue()) };
        return true;
    };
}

} // namespace qm
