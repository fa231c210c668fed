// The follow-up e-mail prompt built from a contact, its event and a tone, and
// the split of the AI's reply into a subject and a body. Both are pure
// functions of their inputs; the prompt builder reads stored records and so
// runs on the main thread.
#pragma once

#include "model/FollowUpDraft.h"

#include <QDate>
#include <QString>

namespace qm {

class Contact;
class Event;

struct FollowUpReply {
    QString subject; // never empty
    QString body;    // empty only when the whole reply is white space
};

// The prompt, lines joined by "\n" without a trailing line feed.
QString buildFollowUpPrompt(const Contact& contact, const Event& event, FollowUpDraft::Tone tone);

// Splits a reply of the form "SUBJECT: …", "---", body. A reply that ignores
// the form still gives a subject (the fallback names the contact) and a body.
FollowUpReply parseFollowUpReply(const QString& reply, const QString& contactName);

// The meeting date as the prompt writes it: month abbreviated, day and year
// in the default locale's order ("Mar 5, 2025" in US English).
QString abbreviatedDate(const QDate& date);

} // namespace qm
