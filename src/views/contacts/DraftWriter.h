// "Write" in the contact's draft section: a new, empty draft addressed to
// the contact, saved at once. A draft that could not be saved is reported
// with the reason, and the caller then does not open it. While rows are
// being written apart (an import) the save is put off: the draft is then
// pending, and the caller opens it once the store says it is saved
// (ModelContext::whenSaved()).
#pragma once

#include <QString>
#include <optional>

namespace qm {

class Contact;
class FollowUpDraft;

class ModelContext;

struct WrittenDraft {
    FollowUpDraft* draft = nullptr;       // inserted, whether or not the save worked
    std::optional<QString> failure;       // "The draft could not be saved: " and the reason
    bool pending = false;                 // not stored yet: the save is put off
};

namespace DraftWriter {

// Subject "Follow-up: " and the full name, empty body, neutral, English.
WrittenDraft write(ModelContext& context, Contact& contact);
// The failure text for a save that failed with error.
QString failureText(const QString& error);

} // namespace DraftWriter

} // namespace qm
