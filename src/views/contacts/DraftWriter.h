// "Write" in the contact's draft section: a new, empty draft addressed to
// the contact, saved at once as a command of the window's (see
// WindowCommand, storeChange()):
// what the context held before is saved first, and a draft whose save fails
// is taken back out, so that a later save does not store it behind the
// failure already reported, and a second click makes no second draft. While
// rows are being written apart (an import) the draft is made once they are
// written. A draft whose subject would be made from a name that could not be
// read is not made. The caller is told the draft once it is stored, or the
// failure with the reason (and then opens nothing).
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace qm {

class Contact;
class FollowUpDraft;

class ModelContext;

struct WrittenDraft {
    FollowUpDraft* draft = nullptr;       // stored; null when it is not
    std::optional<QString> failure;       // why, and that nothing was saved (see refusal::)
};

namespace DraftWriter {

// Subject "Follow-up: " and the full name, empty body, neutral, English;
// done is told the outcome (not when receiver is gone by then).
void write(ModelContext& context, Contact& contact, QObject* receiver, std::function<void(const WrittenDraft&)> done);
// The failure text for a draft not stored, error the change's own words.
QString failureText(const QString& error);

} // namespace DraftWriter

} // namespace qm
