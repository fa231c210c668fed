/*
 * Lays out the whole page in the constructor and keeps its MCP part current through refresh(),
 * which reads the switch, the listener's status and the two live lists anew and decides what is
 * visible. A settings change, a status change, a list refresh and a click on the switch all end
 * there. The AI service controls run apart from this: their slots make a short-lived
 * AIServiceSettings on the shared store and show the outcome in a caption. A timer that runs only
 * while the page is shown keeps the elapsed times moving.
 */
#include "views/settings/IntegrationsSettings.h"

#include "platform/AppSettings.h"
#include "views/handles/CheckForUpdatesViewModel.h"
#include "views/handles/McpStatus.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ListReadFailure.h"
#include "views/kit/LiveListModel.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SymbolText.h"
#include "views/kit/SystemSymbol.h"
#include "views/settings/AIServiceSettings.h"
#include "views/settings/IntegrationsModel.h"
#include "views/settings/McpClientConfig.h"
#include "views/settings/PairingSettingsModel.h"
#include "views/settings/SettingsForm.h"
#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

// Marks the good state throughout the page: available tools, a listening server, active clients.
// BrandColor::danger() is its counterpart.
const QColor green(0x2E, 0xA0, 0x43);

// Takes size and weight from the brand font and replaces only the family. The style hint leads to
// another fixed-width face where "monospace" is not found.
QFont monoFont(double size, BrandWeight weight = BrandWeight::Regular)
{
    QFont f = makeBrandFont(size, weight);
    f.setFamily(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    return f;
}

// A list for looking only, without editing, selection or focus. Its height is fixed at 22 pixels a
// row plus 6, so 4 rows take 94 pixels and 8 rows take 182; more records than that are reached by
// scrolling.
QListView* recordList(LiveListModel* model, int rows, QWidget* parent)
{
    auto* list = new QListView(parent);
    list->setModel(model);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setFrameShape(QFrame::NoFrame);
    list->setFixedHeight(rows * 22 + 6);
    return list;
}

QWidget* toolList(const QList<McpToolRow>& tools, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    for (const McpToolRow& tool : tools) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new SystemSymbol(Symbol::checkmarkCircleFill, 10, green, box));
        row->addWidget(plainLabel(tool.name, monoFont(11, BrandWeight::Medium), BrandColor::textPrimary(), box));
        // A free function has no tr(), so the description is looked up by its source text in the
        // context named here. The pointer from qPrintable() lasts only until the end of this
        // statement and must not be kept. The tool's name is shown untranslated.
        row->addWidget(plainLabel(QStringLiteral("\u2014 ") + QCoreApplication::translate("IntegrationsSettings",
                                                                                           qPrintable(tool.description)),
                                  makeBrandFont(11), BrandColor::textSecondary(), box),
                       1);
        v->addLayout(row);
    }
    return box;
}

} // namespace

QString IntegrationsSettings::enableConfirmationMessage()
{
    return tr("This allows AI applications on this Mac to read your Quillmere data (contacts, notes, drafts) and to add "
              "notes, record meetings and change opportunities. What they read may be sent to the AI service they use.");
}

IntegrationsSettings::IntegrationsSettings(const SettingsServices& services, QWidget* parent)
    : QWidget(parent), services_(services)
{
    AppSettings& settings = *services_.settings;
    QVBoxLayout* page = makeFormPage(this);

    // Software updates.
    QVBoxLayout* updates = addFormGroup(page);
    updates->addLayout(headerRow(Symbol::arrowTriangle2Circlepath, tr("Software Updates"),
                                 tr("Keep Quillmere up to date with the latest features and fixes."), this));
    Updater& updater = services_.updates->updaterController().updater();
    automatic_ = new QCheckBox(tr("Check for updates automatically"));
    automatic_->setAccessibleName(automatic_->text());
    // Set before the connection below, so showing the present value does not send it back to the
    // updater.
    automatic_->setChecked(updater.automaticallyChecksForUpdates());
    connect(automatic_, &QCheckBox::toggled, &updater, &Updater::setAutomaticallyChecksForUpdates);
    updates->addWidget(automatic_);
    checkNow_ = new QPushButton(tr("Check Now"));
    checkNow_->setAccessibleName(tr("Check Now"));
    // The signal connected below reports only later changes, so the first state has to be read
    // here.
    checkNow_->setEnabled(services_.updates->canCheckForUpdates());
    // The updater is also the context object of the connection, so the lambda and the reference it
    // holds are not used once the updater is gone.
    connect(checkNow_, &QPushButton::clicked, &updater, [&updater] { updater.checkForUpdates(); });
    connect(services_.updates, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, checkNow_, &QWidget::setEnabled);
    updates->addWidget(checkNow_, 0, Qt::AlignLeft);

    // The MCP server.
    QVBoxLayout* mcp = addFormGroup(page);
    mcp->addLayout(headerRow(Symbol::network, tr("MCP Server"),
                             tr("Allow AI applications to read your Quillmere data via the Model Context Protocol."),
                             this));
    mcpSwitch_ = new QCheckBox(tr("Enable MCP Server"));
    mcpSwitch_->setAccessibleName(tr("Enable MCP Server"));
    // clicked comes only from the user, not from setChecked(). This lets refresh() and
    // switchClicked() set the box without starting the confirmation again.
    connect(mcpSwitch_, &QCheckBox::clicked, this, &IntegrationsSettings::switchClicked);
    mcp->addWidget(mcpSwitch_);
    statusRow_ = new QWidget;
    auto* statusLayout = new QHBoxLayout(statusRow_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    statusSymbol_ = new SystemSymbol(Symbol::checkmarkCircleFill, 11, green, statusRow_);
    statusText_ = plainLabel(QString(), makeBrandFont(11), green, statusRow_);
    // A failure reason can be longer than one line.
    statusText_->setWordWrap(true);
    statusLayout->addWidget(statusSymbol_, 0, Qt::AlignTop);
    statusLayout->addWidget(statusText_, 1);
    mcp->addWidget(statusRow_);

    // The three assistants' configuration.
    const QList<McpClientSection> sections = McpClientConfig::clientSections();
    // The index given to each section must equal its place in copyButtons_ and snippets_, which
    // addClientSection() appends to; copySnippet() finds the button and the text by it.
    for (int i = 0; i < sections.size(); ++i)
        clientSections_.append(addClientSection(i, sections[i].header, sections[i].configFile, sections[i].instruction,
                                                this));
    // Inserts before the page's last item, which thereby stays last. The count grows with each
    // insertion, so the sections keep their order: with 4 items the first goes to position 3, the
    // next to position 4.
    for (QWidget* section : clientSections_) page->insertWidget(page->count() - 1, section);

    // Connected tools and activity.
    auto* clientsContent = addFormGroup(page, tr("Connected Tools"));
    // Kept so that refresh() can show or hide the group as a whole.
    clientsSection_ = formGroupWidget(clientsContent);
    clientsModel_ = new LiveListModel(services_.context, { MCPClientAuthorization::entity().name }, this);
    // The texts are put together on each request, with the time read at that moment, so nothing in
    // a row has to be updated for its "ago" to move on. An inactive client has both its shield and
    // its text in the danger colour.
    clientsModel_->setData([](Record* r, int role) -> QVariant {
        auto* c = reinterpret_cast<MCPClientAuthorization*>(r);
        switch (role) {
        case Qt::DisplayRole:
            return c->clientName() + QStringLiteral("  \u00B7  ") + IntegrationsModel::badgeText(*c) +
                   QStringLiteral("  \u00B7  ") +
                   IntegrationsModel::lastAccessText(*c, QDateTime::currentDateTimeUtc());
        case Qt::DecorationRole:
            return symbolIcon(IntegrationsModel::shieldSymbol(*c), c->isActive() ? green : BrandColor::danger(), 12);
        case Qt::ForegroundRole: return QColor(c->isActive() ? BrandColor::textPrimary() : BrandColor::danger());
        default: return {};
        }
    });
    // The query lambdas capture this pointer rather than the page, so the context must live as
    // long as the models may run them.
    ModelContext* context = services_.context;
    clientsModel_->setQuery([context] {
        QList<Record*> rows;
        for (MCPClientAuthorization* c : IntegrationsModel::clients(*context)) rows.append(c);
        return rows;
    });
    // The line that says the list could not be read; refresh() updates it from the model's state.
    clientsUnread_ = std::make_unique<ListReadFailure>(tr("Connected tools could not be read"), tr("the connected tools"),
                                                       this, ListReadFailure::Room::LineOnly);
    clientsContent->addWidget(clientsUnread_->line());
    clientsContent->addWidget(recordList(clientsModel_, 4, this));

    auto* activityContent = addFormGroup(page, tr("Activity Log"));
    activitySection_ = formGroupWidget(activityContent);
    activityModel_ = new LiveListModel(services_.context, { MCPAccessLog::entity().name }, this);
    activityModel_->setData([](Record* r, int role) -> QVariant {
        auto* log = reinterpret_cast<MCPAccessLog*>(r);
        if (role == Qt::DisplayRole) {
            QString text = log->method();
            // The count is empty when the log entry has none, and the gap before it is then left
            // out too. With a count of 3 the row reads method, "3 results", elapsed time.
            const QString results = IntegrationsModel::resultText(log->resultCount());
            if (!results.isEmpty()) text += QStringLiteral("   ") + results;
            // The time alone, in the relative style, as it stands beside the tool.
            return text + QStringLiteral("   ") +
                   PairingSettingsModel::elapsedText(log->timestamp(), QDateTime::currentDateTimeUtc());
        }
        if (role == Qt::FontRole) return monoFont(11, BrandWeight::Medium);
        return {};
    });
    activityModel_->setQuery([context] {
        QList<Record*> rows;
        for (MCPAccessLog* l : IntegrationsModel::activity(*context)) rows.append(l);
        return rows;
    });
    activityUnread_ = std::make_unique<ListReadFailure>(tr("Activity could not be read"), tr("the activity"), this,
                                                        ListReadFailure::Room::LineOnly);
    activityContent->addWidget(activityUnread_->line());
    activityContent->addWidget(recordList(activityModel_, 8, this));
    // refresh() uses both models and both failure lines, so these connections wait until all four
    // exist.
    connect(clientsModel_, &LiveListModel::refreshed, this, &IntegrationsSettings::refresh);
    connect(activityModel_, &LiveListModel::refreshed, this, &IntegrationsSettings::refresh);

    // The AI service the drafts are written through.
    QVBoxLayout* ai = addFormGroup(page, tr("AI Service"));
    ai->addWidget(captionLabel(tr("The address and access credential of the AI service that writes follow-up drafts. "
                                  "The credential is kept in the keyring and never shown again.")));
    // Needed here only to fill in the stored address; the slots make their own objects on the same
    // store.
    AIServiceSettings aiSettings(settings.store());
    auto* aiForm = new QFormLayout;
    auto* addressRow = new QHBoxLayout;
    aiAddress_ = new QLineEdit(aiSettings.address());
    aiAddress_->setPlaceholderText(QStringLiteral("https://"));
    aiAddress_->setAccessibleName(tr("AI service address"));
    aiAddressSave_ = new QPushButton(tr("Save"));
    aiAddressSave_->setAccessibleName(tr("Save AI service address"));
    addressRow->addWidget(aiAddress_, 1);
    addressRow->addWidget(aiAddressSave_);
    aiForm->addRow(tr("Address"), addressRow);
    aiAddressMessage_ = captionLabel(QString());
    // Stays hidden until the first save has something to report.
    aiAddressMessage_->setVisible(false);
    aiForm->addRow(QString(), aiAddressMessage_);
    auto* credentialRow = new QHBoxLayout;
    aiCredential_ = new QLineEdit;
    aiCredential_->setEchoMode(QLineEdit::Password);
    aiCredential_->setPlaceholderText(tr("Paste a new credential"));
    aiCredential_->setAccessibleName(tr("AI service credential"));
    aiCredentialSave_ = new QPushButton(tr("Save"));
    aiCredentialSave_->setAccessibleName(tr("Save AI service credential"));
    aiCredentialRemove_ = new QPushButton(tr("Remove"));
    aiCredentialRemove_->setAccessibleName(tr("Remove AI service credential"));
    credentialRow->addWidget(aiCredential_, 1);
    credentialRow->addWidget(aiCredentialSave_);
    credentialRow->addWidget(aiCredentialRemove_);
    aiForm->addRow(tr("Credential"), credentialRow);
    aiCredentialStatus_ = captionLabel(QString());
    aiForm->addRow(QString(), aiCredentialStatus_);
    ai->addLayout(aiForm);
    connect(aiAddressSave_, &QPushButton::clicked, this, &IntegrationsSettings::saveAddress);
    // Return in a field does the same as its Save button, here and for the credential below.
    connect(aiAddress_, &QLineEdit::returnPressed, this, &IntegrationsSettings::saveAddress);
    connect(aiCredentialSave_, &QPushButton::clicked, this, &IntegrationsSettings::saveCredential);
    connect(aiCredential_, &QLineEdit::returnPressed, this, &IntegrationsSettings::saveCredential);
    // The status is read anew from the keychain instead of being assumed, so if the item is still
    // there after a failed removal, the page goes on showing "Saved".
    connect(aiCredentialRemove_, &QPushButton::clicked, this, [this] {
        AIServiceSettings(services_.settings->store()).removeCredential();
        showCredentialStatus();
    });
    showCredentialStatus();

    // The tools, as fixed lists.
    QVBoxLayout* readOnly = addFormGroup(page, tr("Available Tools \u2014 Read-Only (12)"));
    readOnly->addWidget(toolList(McpClientConfig::readOnlyTools(), this));
    QVBoxLayout* write = addFormGroup(page, tr("Available Tools \u2014 Write (4)"));
    write->addWidget(toolList(McpClientConfig::writeTools(), this));

    // "Last access … ago" and the activity times move on while the tab shows.
    clock_ = new QTimer(this);
    clock_->setInterval(clockMsec);
    // The data functions compute the elapsed times themselves, so reporting the rows as changed is
    // enough to bring the texts up to date.
    connect(clock_, &QTimer::timeout, this, [this] {
        clientsModel_->reportAllChanged();
        activityModel_->reportAllChanged();
    });

    connect(&settings, &AppSettings::mcpServerEnabledChanged, this, &IntegrationsSettings::refresh);
    // The status object may be absent. The page then works without its signal, and refresh() uses
    // fallback values.
    if (services_.mcp) connect(services_.mcp, &McpStatus::changed, this, &IntegrationsSettings::refresh);
    // Brings the page to its first true state. Until then the box is unticked whatever the setting
    // says, and no section has been hidden.
    refresh();
}

// Builds the box for one assistant and returns it without placing it on the page. Each call
// appends one entry to notes_, copyButtons_ and snippets_, so the calls must come in index order,
// starting at 0.
QWidget* IntegrationsSettings::addClientSection(int index, const QString& header, const QString& file,
                                                const QString& instruction, QWidget* parent)
{
    auto* group = new QWidget(parent);
    auto* outer = new QVBoxLayout(group);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    // The header arrives as source text and is translated at run time in the context of this
    // class; the instruction below is treated alike.
    outer->addWidget(plainLabel(tr(qPrintable(header)), makeBrandFont(13, BrandWeight::Semibold),
                                BrandColor::textPrimary(), group));
    auto* box = new QFrame(group);
    // The style rule names this object, which keeps the border and background from spreading to
    // the labels inside the box.
    box->setObjectName(QStringLiteral("formGroup"));
    box->setStyleSheet(QStringLiteral("#formGroup { background: #FFFFFF; border: 1px solid #E5DFD8; border-radius: 8px; }"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(12, 10, 12, 10);
    v->setSpacing(10);
    v->addWidget(plainLabel(tr("Add to your config file:"), makeBrandFont(12), BrandColor::textSecondary(), box));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(plainLabel(file, monoFont(10), BrandColor::textSecondary(), box), 1);
    auto* copy = new QPushButton(symbolIcon(Symbol::docOnDoc, BrandColor::textPrimary(), 12), tr("Copy"), box);
    // Drops the first two words of the header and keeps the rest: "Set up Example Tool" would give
    // "Example Tool". The untranslated header is used, so the word count does not depend on the
    // language.
    copy->setAccessibleName(tr("Copy configuration for %1").arg(header.section(u' ', 2)));
    connect(copy, &QPushButton::clicked, this, [this, index] { copySnippet(index); });
    fileRow->addWidget(copy);
    v->addLayout(fileRow);
    // The text does not depend on the index: each section shows the same snippet. copySnippet()
    // reads it back from this label, so what is copied is what is shown.
    auto* snippet = plainLabel(McpClientConfig::configSnippet(McpClientConfig::bridgeScriptPath()), monoFont(11),
                               BrandColor::textPrimary(), box);
    snippet->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    snippet->setStyleSheet(QStringLiteral("background: rgba(0,0,0,10); border-radius: 6px; padding: 8px;"));
    snippet->setWordWrap(true);
    v->addWidget(snippet);
    // The plug of the assistant's tools menu is drawn with the application's
    // own icon, not left to a font that may lack the character.
    QLabel* note = plainLabel(QString(), makeBrandFont(12), BrandColor::textSecondary(), box);
    const QString text = tr(qPrintable(instruction));
    const QString plug = QStringLiteral("\U0001F50C");
    // Only a note that contains the plug is switched to rich text, for the drawn symbol; the
    // others are set as they are.
    if (text.contains(plug)) {
        note->setTextFormat(Qt::RichText);
        note->setText(textWithSymbol(text, plug, Symbol::powerplug, BrandColor::textSecondary(), 12));
        // Assistive technology gets the word for "plug" where the character stood. The replacement
        // works on a copy, since replace() changes the string it is called on.
        note->setAccessibleName(QString(text).replace(plug, tr("plug")));
    } else {
        note->setText(text);
    }
    note->setWordWrap(true);
    notes_.append(note);
    v->addWidget(note);
    outer->addWidget(box);
    copyButtons_.append(copy);
    snippets_.append(snippet);
    return group;
}

void IntegrationsSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first tick comes one full interval after the page appears.
    clock_->start();
}

void IntegrationsSettings::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden page has no times to move on, so it causes no updates.
    clock_->stop();
}

// Handles a click on the MCP switch; the box has already changed its tick when this runs.
// Switching off is stored at once, switching on only after the user agrees.
void IntegrationsSettings::switchClicked(bool checked)
{
    AppSettings& settings = *services_.settings;
    if (!checked) {
        settings.setMcpServerEnabled(false);
        refresh();
        return;
    }
    // Switching on writes nothing until the user confirms.
    mcpSwitch_->setChecked(false);
    if (services_.dialogs->confirm(this, tr("Enable MCP Server?"), enableConfirmationMessage(), tr("Enable"), false))
        settings.setMcpServerEnabled(true);
    // After a refusal no setting has changed and no change signal comes, so the page is brought in
    // line with the stored value here.
    refresh();
}

// Defined in this file because destroying the two failure lines needs the complete type
// ListReadFailure, which is included above.
IntegrationsSettings::~IntegrationsSettings() = default;

// Derives everything from the present state and remembers nothing, so it may run at any time and
// any number of times once the constructor has built the widgets.
void IntegrationsSettings::refresh()
{
    const bool on = services_.settings->mcpServerEnabled();
    mcpSwitch_->setChecked(on);
    // Without a status object the server counts as not listening, with no reason given: if the
    // switch is on, the line reads "Not listening on localhost:23816".
    const McpStatusLine line = IntegrationsModel::statusLine(
        on, services_.mcp && services_.mcp->isListening(), services_.mcp ? services_.mcp->port() : 23816,
        services_.mcp ? services_.mcp->failureReason() : QString());
    statusRow_->setVisible(line.visible);
    statusText_->setText(line.text);
    const QColor colour = line.active ? green : BrandColor::danger();
    setLabelColor(statusText_, colour);
    statusSymbol_->setSymbol(line.symbol);
    statusSymbol_->setColor(colour);
    // These follow the switch alone, not the listener, so a configuration can be copied even while
    // the server is not listening. std::as_const keeps the loop from detaching the shared list.
    for (QWidget* section : std::as_const(clientSections_)) section->setVisible(on);
    // A list that could not be read shows, saying so, rather than going as
    // if it were empty.
    clientsUnread_->show(*clientsModel_);
    activityUnread_->show(*activityModel_);
    // With the switch on, a list that was read and is empty hides its group, while one with rows
    // or a failed read shows it. With the switch off both groups are hidden, whatever they hold.
    clientsSection_->setVisible(on && (clientsModel_->rowCount() > 0 || clientsModel_->readFailed()));
    activitySection_->setVisible(on && (activityModel_->rowCount() > 0 || activityModel_->readFailed()));
}

// The section must be an index that addClientSection() was given: for any other, value() returns a
// null pointer, which is used here without a check.
void IntegrationsSettings::copySnippet(int section)
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(snippets_.value(section)->text());
    QPushButton* button = copyButtons_.value(section);
    button->setText(tr("Copied"));
    button->setIcon(symbolIcon(Symbol::checkmark, BrandColor::textPrimary(), 12));
    // Each press schedules its own reset; the first to fire restores the label.
    QTimer::singleShot(2000, button, [button] {
        button->setText(tr("Copy"));
        button->setIcon(symbolIcon(Symbol::docOnDoc, BrandColor::textPrimary(), 12));
    });
}

void IntegrationsSettings::saveAddress()
{
    // A refused text changes neither the stored address nor the field, so the user can correct it
    // in place. An empty text removes the address and is reported as "Saved" too. The field keeps
    // what was typed, even where the stored form lacks blanks or a final slash.
    const std::optional<QString> error = AIServiceSettings(services_.settings->store()).setAddress(aiAddress_->text());
    aiAddressMessage_->setVisible(true);
    aiAddressMessage_->setText(error ? *error : tr("Saved"));
    setLabelColor(aiAddressMessage_, error ? BrandColor::danger() : BrandColor::textSecondary());
}

void IntegrationsSettings::saveCredential()
{
    const std::optional<QString> error =
        AIServiceSettings(services_.settings->store()).saveCredential(aiCredential_->text());
    // The field never keeps the secret, whatever happened.
    aiCredential_->clear();
    // Comes before the error is shown, because it sets the same label and would overwrite the
    // message. It also sets the Remove button by what the keychain holds now, which after a failed
    // save may be an earlier credential.
    showCredentialStatus();
    if (error) {
        aiCredentialStatus_->setText(*error);
        setLabelColor(aiCredentialStatus_, BrandColor::danger());
    }
}

// Shows what the keychain holds at this moment, without revealing the credential itself.
void IntegrationsSettings::showCredentialStatus()
{
    AIServiceSettings ai(services_.settings->store());
    aiCredentialStatus_->setText(ai.credentialStatus());
    // Puts back the normal colour after an error of an earlier save.
    setLabelColor(aiCredentialStatus_, BrandColor::textSecondary());
    // With nothing stored, or only an empty text, there is nothing to offer for removal.
    aiCredentialRemove_->setEnabled(ai.hasCredential());
}

} // namespace qm
