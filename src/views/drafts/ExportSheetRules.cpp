/*
 * Decides which contacts an export takes and makes the labels, messages and file name that go with
 * it. takes is the single test of a scope; filteredContacts applies it and count measures that
 * result, so the number on a scope's button matches the contacts handed to csvText for the same
 * list. The functions keep no state.
 */
#include "views/drafts/ExportSheetRules.h"

#include "model/Contact.h"
#include "services/ContactCSV.h"
#include "services/UnicodeText.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>

namespace qm {

namespace {

constexpr TextContext trExportSheet{ "ExportSheet" };

} // namespace

// The sheet uses these words as translation keys too, so changing one also cuts it off from its
// translation.
QString ExportSheetRules::rawValue(Format format)
{
    return format == Format::hubspotCSV ? QStringLiteral("HubSpot CSV") : QStringLiteral("Generic CSV");
}

QString ExportSheetRules::rawValue(Scope scope)
{
    switch (scope) {
    case Scope::all: return QStringLiteral("All Contacts");
    case Scope::met: return QStringLiteral("Met Only");
    case Scope::targets: return QStringLiteral("Targets Only");
    case Scope::favorites: return QStringLiteral("Favorites Only");
    }
    // Reached only by a value outside the enum. Without a default case, a compiler can warn when a
    // new scope is not handled.
    return {};
}

QString ExportSheetRules::title(Scope scope)
{
    return QCoreApplication::translate("ExportSheet", rawValue(scope).toUtf8().constData());
}

bool ExportSheetRules::takes(Scope scope, const Contact* contact)
{
    switch (scope) {
    case Scope::all: return true;
    case Scope::met: return contact->statusValue() == Contact::MeetingStatus::met;
    case Scope::targets: return contact->isTarget();
    case Scope::favorites: return contact->isFavorite();
    }
    return false;
}

QList<Contact*> ExportSheetRules::filteredContacts(const QList<Contact*>& contacts, Scope scope)
{
    QList<Contact*> out;
    for (Contact* c : contacts)
        if (c && !c->isDeleted() && takes(scope, c)) out.append(c);
    return out;
}

int ExportSheetRules::count(const QList<Contact*>& contacts, Scope scope)
{
    return int(filteredContacts(contacts, scope).size());
}

// Seven contacts under Scope::met give "Met Only (7)" when no translation applies.
QString ExportSheetRules::scopeLabel(Scope scope, int count)
{
    return trExportSheet("%1 (%2)").arg(title(scope)).arg(count);
}

// "Spring Expo/Berlin" becomes "Spring_Expo_Berlin_contacts.csv" in the generic layout. The ending
// differs by layout, so the two exports of an event do not suggest the same file. An empty event
// name leaves just the ending.
QString ExportSheetRules::suggestedFileName(const QString& eventName, Format format)
{
    QString name = eventName;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    // Control and bidirectional-control characters (NUL among them) become "_" too.
    name = UnicodeText::withoutControlCharacters(name);
    return name + (format == Format::hubspotCSV ? QStringLiteral("_hubspot.csv") : QStringLiteral("_contacts.csv"));
}

// The sheet takes a filled error as the sign of failure and does not test the returned text, so a
// failure has to set the error.
QString ExportSheetRules::csvText(const QList<Contact*>& contacts, Format format, QString* error)
{
    return format == Format::hubspotCSV ? hubSpotContactCSV(contacts, error) : genericContactCSV(contacts, error);
}

QString ExportSheetRules::footerText(int count) { return trExportSheet("%1 contacts will be exported").arg(count); }

QString ExportSheetRules::failureText(const QString& reason) { return trExportSheet("Failed to save: %1").arg(reason); }

QString ExportSheetRules::unreadText(const QString& reason)
{
    return trExportSheet("Nothing was exported: %1").arg(reason);
}

QString ExportSheetRules::unreadCountText(const QString& reason)
{
    return trExportSheet("The contacts could not be read (%1)").arg(reason);
}

} // namespace qm
