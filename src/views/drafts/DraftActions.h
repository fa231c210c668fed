// The action buttons of a draft by its status and its contact's address,
// their titles, symbols and styles; the mail link and the clipboard text;
// the status changes, each stamping the edit time.
#pragma once

#include "platform/store/StoredChange.h"
#include "views/kit/SymbolTable.h"

#include "model/FollowUpDraft.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace qm {

enum class DraftAction { approveAndOpenInMail, approve, openInMail, markSent, copy, saveEML, dismiss };

struct DraftActions {
    enum class Style { primary, secondary, destructive };

    static constexpr const char* noMailApplicationMessage = "No mail application could be opened.";
    static constexpr const char* noRecipientMessage =
        "The contact's e-mail address is not a single address, so it was left out: add the recipient in your mail "
        "client.";
    static constexpr const char* savedWithoutRecipientMessage =
        "Saved without a recipient: the contact's e-mail address is not a single address.";

    // The buttons of the row, left to right. email is the contact's address
    // (absent without a contact); an address counts when it is not empty.
    static QList<DraftAction> actionsFor(FollowUpDraft::Status status, const std::optional<QString>& email);
    static QString title(DraftAction action, bool copied = false);
    static Symbol symbol(DraftAction action);
    static Style style(DraftAction action);
    // The status an action sets, if it sets one.
    static std::optional<FollowUpDraft::Status> statusAfter(DraftAction action);

    // Subject or body as a header value of a mailto link: UTF-8, every byte
    // percent-encoded but letters, digits and -._~!$'()*+,;:@.
    static QByteArray encodeHeaderValue(const QString& value);
    // "mailto:" with the address (percent-encoded), "?subject=" and "&body=";
    // none when no link can be made. An address that is not one address
    // (isSingleMailAddress) is left out: the link then names no recipient.
    static std::optional<QUrl> mailLink(const QString& email, const QString& subject, const QString& body);
    static QString clipboardText(const QString& subject, const QString& body);

    // Writes the status, then the edit time.
    static void setStatus(FollowUpDraft* draft, FollowUpDraft::Status status, const QDateTime& now);

    // The commands of a draft, each a change of its own (see WindowCommand):
    // a status set by an action, a tone chosen, each stamping the edit time.
    static Change statusChange(FollowUpDraft* draft, FollowUpDraft::Status status, const QDateTime& now);
    static Change toneChange(FollowUpDraft* draft, FollowUpDraft::Tone tone, const QDateTime& now);
    // What Regenerate asks the writer for: the draft's contact and its tone,
    // read as a change that writes nothing, so that a read that failed
    // refuses it (a draft without a contact in an event asks for nothing).
    struct Regeneration {
        QUuid contactID;
        QString tone;
    };
    static Change regenerationRead(const FollowUpDraft* draft, std::optional<Regeneration>* into);
};

} // namespace qm
