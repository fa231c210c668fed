/*
 * Lets the user pick a layout and a scope for an event's contacts and writes them to a CSV file.
 * Clicks, setters, store signals and the steps of an export lead to refresh, which puts the kept
 * state into the widgets. exportContacts makes the text first, then asks for a place, then writes,
 * and closes the dialog with accept only after a successful write. Reads of the store run under a
 * watch, so a failed read becomes a message and not a short count or a short file.
 */
#include "views/drafts/ExportSheet.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "platform/store/ModelContext.h"
#include "services/EMLExporter.h"
#include "views/kit/Divider.h"
#include "views/kit/BrandButton.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/QtExportPanels.h"
#include "views/kit/SystemSymbol.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qm {

// Builds the widgets with their changing texts still empty and leaves filling them to refresh. The
// context may be null; the sheet then gets no store signals and is refreshed only by its own
// actions.
ExportSheet::ExportSheet(Event* event, ModelContext* context, QWidget* parent)
    : QDialog(parent), event_(event), context_(context)
{
    setWindowTitle(tr("Export Contacts"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(420, 380);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(12, 10, 12, 10);
    titleBar->addWidget(plainLabel(tr("Export Contacts"), makeBrandFont(16, BrandWeight::Semibold),
                                   BrandColor::textPrimary(), this));
    titleBar->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setFlat(true);
    cancel->setAccessibleName(tr("Cancel"));
    cancel_ = cancel;
    titleBar->addWidget(cancel_);
    v->addLayout(titleBar);
    v->addWidget(horizontalDivider(this));

    auto* form = new QVBoxLayout;
    form->setContentsMargins(16, 10, 16, 10);
    auto* formatBox = new QGroupBox(tr("Format"), this);
    formatBox->setAccessibleName(tr("Format"));
    auto* formatLayout = new QVBoxLayout(formatBox);
    auto* formatGroup = new QButtonGroup(this);
    for (ExportSheetRules::Format f : ExportSheetRules::formats()) {
        auto* b = new QRadioButton(tr(ExportSheetRules::rawValue(f).toUtf8().constData()), formatBox);
        b->setAccessibleName(b->text());
        // The enum's value serves as the button's id and as its key in the hash, so a click's id
        // can be cast back to the enum and refresh can find the button again.
        formatGroup->addButton(b, int(f));
        formatLayout->addWidget(b);
        formatButtons_.insert(int(f), b);
    }
    form->addWidget(formatBox);

    auto* scopeBox = new QGroupBox(tr("Scope"), this);
    scopeBox->setAccessibleName(tr("Scope"));
    auto* scopeLayout = new QVBoxLayout(scopeBox);
    auto* scopeGroup = new QButtonGroup(this);
    for (ExportSheetRules::Scope s : ExportSheetRules::scopes()) {
        // The button gets no text here, because its label holds a count that refresh has to work
        // out.
        auto* b = new QRadioButton(scopeBox);
        scopeGroup->addButton(b, int(s));
        scopeLayout->addWidget(b);
        scopeButtons_.insert(int(s), b);
    }
    form->addWidget(scopeBox);

    errorRow_ = new QWidget(this);
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->addWidget(new SystemSymbol(Symbol::exclamationmarkTriangle, 12, BrandColor::danger(),
                                            errorRow_));
    errorLabel_ = plainLabel(QString(), BrandFont::footnote(), BrandColor::danger(), errorRow_);
    errorLabel_->setWordWrap(true);
    errorLayout->addWidget(errorLabel_, 1);
    errorRow_->hide();
    form->addWidget(errorRow_);
    form->addStretch(1);
    v->addLayout(form, 1);
    v->addWidget(horizontalDivider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 10, 12, 10);
    footer_ = plainLabel(QString(), BrandFont::footnote(), BrandColor::textSecondary(), this);
    footer->addWidget(footer_);
    footer->addStretch(1);
    auto* exportButton = new BrandButton(tr("Export"), Symbol::squareAndArrowUp,
                                         BrandButton::Style::Primary, [this] { exportContacts(); }, this);
    exportButton->setFixedWidth(160);
    exportButton->setAccessibleName(tr("Export"));
    export_ = exportButton;
    footer->addWidget(export_);
    v->addLayout(footer);

    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    // idClicked comes from clicks and not from setChecked, so refresh can set the buttons without
    // being called again through these connections.
    connect(formatGroup, &QButtonGroup::idClicked, this,
            [this](int id) { setFormat(ExportSheetRules::Format(id)); });
    connect(scopeGroup, &QButtonGroup::idClicked, this, [this](int id) { setScope(ExportSheetRules::Scope(id)); });
    if (context) {
        connect(context, &ModelContext::entitiesChanged, this, [this](const QSet<QString>& names) {
            // A change of an event matters as well as one of a contact, since refresh treats a
            // deleted event as having no contacts.
            if (names.contains(Contact::entity().name) || names.contains(Event::entity().name)) refresh();
        });
        connect(context, &ModelContext::retryReads, this, &ExportSheet::refresh);
    }
    // This has to come last: refresh uses the buttons, the labels and the error row without
    // checking that they exist.
    refresh();
}

void ExportSheet::setFormat(ExportSheetRules::Format format)
{
    format_ = format;
    refresh();
}

void ExportSheet::setScope(ExportSheetRules::Scope scope)
{
    scope_ = scope;
    refresh();
}

QList<Contact*> ExportSheet::filteredContacts() const
{
    // A missing or deleted event gives an empty list, which in turn keeps Export disabled.
    if (!event_ || event_->isDeleted()) return {};
    return ExportSheetRules::filteredContacts(event_->contacts(), scope_);
}

void ExportSheet::refresh()
{
    // Counts read short are no counts: the sheet says the contacts could not
    // be read, and reads them again when the store is tried again.
    const ReadWatch watch(context_);
    // The watch above has to exist before this first read, or a failure while the contacts are
    // fetched would go unnoticed.
    const QList<Contact*> contacts = event_ && !event_->isDeleted() ? event_->contacts() : QList<Contact*>{};
    QList<int> counts;
    // The counts are looked up below by the scope's enum value, so scopes() must list the scopes
    // in the order of the enum.
    for (ExportSheetRules::Scope s : ExportSheetRules::scopes()) counts.append(ExportSheetRules::count(contacts, s));
    const int n = int(filteredContacts().size());
    // Asked after the last read of contacts, so that it also covers the ones made by
    // filteredContacts.
    const bool unread = watch.failed();
    for (ExportSheetRules::Format f : ExportSheetRules::formats()) formatButtons_.value(int(f))->setChecked(f == format_);
    for (ExportSheetRules::Scope s : ExportSheetRules::scopes()) {
        QRadioButton* b = scopeButtons_.value(int(s));
        b->setText(unread ? ExportSheetRules::title(s) : ExportSheetRules::scopeLabel(s, counts.value(int(s))));
        b->setAccessibleName(b->text());
        b->setChecked(s == scope_);
    }
    footer_->setText(unread ? ExportSheetRules::unreadCountText(watch.error()) : ExportSheetRules::footerText(n));
    // With 12 contacts and no favorites among them, choosing "Favorites Only" gives n = 0 and
    // disables Export, while "All Contacts" enables it again.
    export_->setEnabled(!unread && n > 0 && !exporting_);
    errorRow_->setVisible(exportError_.has_value());
    errorLabel_->setText(exportError_.value_or(QString()));
}

void ExportSheet::exportContacts()
{
    if (exporting_ || !event_) return;
    // Turns away a second call and keeps the button disabled while the save panel is open. Each
    // way out from here has to clear the flag and refresh, or Export would stay disabled.
    exporting_ = true;
    exportError_.reset();
    refresh();
    // The document is made before a place is asked for: one that met a read
    // of the store that failed is no export, and no file is written.
    const ReadWatch watch(context_);
    QString unread;
    // The text is fixed at this point. A contact changed while the save panel is open does not
    // change what is written.
    const QString text = ExportSheetRules::csvText(filteredContacts(), format_, &unread);
    const QString name = ExportSheetRules::suggestedFileName(event_->name(), format_);
    // csvText reports failures through "unread", and its reason goes first. The watch adds those
    // it did not report, such as a failed read of the contact list, which would otherwise pass for
    // a shorter but whole list.
    if (unread.isEmpty() && watch.failed())
        unread = QStringLiteral("the contacts could not be read (%1)").arg(watch.error());
    if (!unread.isEmpty()) {
        exporting_ = false;
        exportError_ = ExportSheetRules::unreadText(unread);
        refresh();
        return;
    }
    std::unique_ptr<ExportPanels> panels = makeExportPanels(this);
    const std::optional<QString> path =
        panels->chooseSaveLocation({ tr("Export Contacts"), name, QStringLiteral("csv"), true });
    exporting_ = false;
    // No path or an empty one counts as a choice not made: the sheet stays open and shows no
    // error.
    if (!path || path->isEmpty()) {
        refresh();
        return;
    }
    QString error;
    if (!EMLExporter::writeText(*path, text, &error)) {
        // The message stays until the next export starts; changing the layout or the scope does
        // not clear it.
        exportError_ = ExportSheetRules::failureText(error);
        refresh();
        return;
    }
    refresh();
    accept();
}

} // namespace qm
