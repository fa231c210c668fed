// The sheet that exports the contacts of one event as a CSV file: a layout
// (generic or HubSpot), a scope with its live count, and "Export", which asks
// for a place and writes the file whole; a write that fails says why and
// keeps the sheet open, as does an export whose contacts could not be read
// (nothing is asked or written then). While the contacts cannot be read the
// sheet says so instead of counting them, and reads them again on each of
// the store's retries.
#pragma once

#include "views/drafts/ExportSheetRules.h"

#include <QDialog>
#include <QHash>
#include <optional>

class QAbstractButton;
class QLabel;
class QRadioButton;

namespace qm {

class Event;

class ModelContext;

class ExportSheet : public QDialog {
    Q_OBJECT
public:
    ExportSheet(Event* event, ModelContext* context, QWidget* parent = nullptr);

    ExportSheetRules::Format format() const { return format_; }
    ExportSheetRules::Scope scope() const { return scope_; }
    void setFormat(ExportSheetRules::Format format);
    void setScope(ExportSheetRules::Scope scope);
    QList<Contact*> filteredContacts() const;

    QRadioButton* formatButton(ExportSheetRules::Format format) const { return formatButtons_.value(int(format)); }
    QRadioButton* scopeButton(ExportSheetRules::Scope scope) const { return scopeButtons_.value(int(scope)); }
    QAbstractButton* exportButton() const { return export_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    QLabel* footerLabel() const { return footer_; }
    // The message of the last failed write, while it is shown.
    std::optional<QString> exportError() const { return exportError_; }

    // The action of "Export".
    void exportContacts();

private:
    void refresh();

    Event* event_;
    ModelContext* context_;
    ExportSheetRules::Format format_ = ExportSheetRules::Format::genericCSV;
    ExportSheetRules::Scope scope_ = ExportSheetRules::Scope::all;
    bool exporting_ = false;
    std::optional<QString> exportError_;
    QHash<int, QRadioButton*> formatButtons_;
    QHash<int, QRadioButton*> scopeButtons_;
    QWidget* errorRow_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QLabel* footer_ = nullptr;
    QAbstractButton* export_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};

} // namespace qm
