// A command the user gives in the window (a button, a menu item, a toggle,
// a move, a link or unlink: anything but typing a value) is a change of its
// own (see storeChange()): it is made and stored at once, or refused whole
// when a read it made failed or its save failed, and nothing of it is stored
// later. A refusal is told to the window's store notice in plain words that
// name the command and say why nothing was saved; the next command that is
// stored takes that line away. Typing stays a pending edit, which the
// automatic save stores.
//
//     WindowCommand::run(contact->modelContext(), this, tr("Mark as Met"), [=](QString*) {
//         ContactBulkActions::markAsMet(...);
//         return true;
//     });
#pragma once

#include "platform/store/StoredChange.h"

#include <QString>
#include <QVariantMap>
#include <functional>

class QObject;

namespace qm {

class ModelContext;

namespace WindowCommand {

// The notification posted for every command that ended (see
// NotificationCenter): userInfo holds "context" (the context's address as
// a quintptr), "stored" (bool) and "message" (empty when stored).
inline constexpr const char* endedNotification = "com.quillmere.windowCommandEnded";

// The words of a refusal: the command and the reason it was not stored.
QString refusalText(const QString& command, const ChangeOutcome& outcome);

// Makes change and stores it (see storeChange()): at once, or once rows
// being written apart are written. done, when given, is told the outcome
// (after the notice); neither runs when receiver is gone by then. With no
// context (a record that is not stored) the change is made and counts as
// stored.
void run(ModelContext* context, QObject* receiver, const QString& command, Change change,
         std::function<void(const ChangeOutcome&)> done = {});

// The context that a notification's userInfo names (for comparing only).
quintptr contextOf(const QVariantMap& userInfo);

} // namespace WindowCommand

} // namespace qm
