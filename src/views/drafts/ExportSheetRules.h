// What the contact export sheet derives: the two file layouts and the four
// contact scopes with their labels and counts, the contacts a scope takes
// (in the event's own order, archived ones included), the suggested file
// name (never holding a path separator) and the texts of the footer, of a
// failed write and of an export whose contacts could not be read.
#pragma once

#include <QList>
#include <QString>

namespace qm {

class Contact;
class Event;

struct ExportSheetRules {
    enum class Format { genericCSV, hubspotCSV };
    enum class Scope { all, met, targets, favorites };

    static QList<Format> formats() { return { Format::genericCSV, Format::hubspotCSV }; }
    static QList<Scope> scopes() { return { Scope::all, Scope::met, Scope::targets, Scope::favorites }; }
    static QString rawValue(Format format);
    static QString rawValue(Scope scope);
    static QString title(Scope scope); // the raw value, translated

    static bool takes(Scope scope, const Contact* contact);
    static QList<Contact*> filteredContacts(const QList<Contact*>& contacts, Scope scope);
    static int count(const QList<Contact*>& contacts, Scope scope);
    static QString scopeLabel(Scope scope, int count);

    // The event name with spaces as "_", then "_contacts.csv" or
    // "_hubspot.csv". Path separators ("/" and "\") also become "_", so the
    // name cannot lead the save panel into another folder.
    static QString suggestedFileName(const QString& eventName, Format format);
    // Null, with error set, when the contacts' values could not be read.
    static QString csvText(const QList<Contact*>& contacts, Format format, QString* error = nullptr);
    static QString footerText(int count);
    static QString failureText(const QString& reason);
    // The export did not run: the contacts could not be read.
    static QString unreadText(const QString& reason);
    // The footer while the contacts could not be read (SQLite's words).
    static QString unreadCountText(const QString& reason);
};

} // namespace qm
