// The Integrations tab: software updates, the MCP server switch (switching
// on asks first) with the state of its listener, the configuration snippet
// for three AI assistants, the connected clients and recent activity, the AI
// service's address and credential, and the fixed lists of tools.
#pragma once

#include "views/settings/SettingsServices.h"

#include <QList>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;

namespace qm {

class ListReadFailure;
class LiveListModel;
class SystemSymbol;

class IntegrationsSettings : public QWidget {
    Q_OBJECT
public:
    IntegrationsSettings(const SettingsServices& services, QWidget* parent = nullptr);
    ~IntegrationsSettings() override;

    QCheckBox* mcpSwitch() const { return mcpSwitch_; }
    QWidget* mcpStatusRow() const { return statusRow_; }
    QLabel* mcpStatusLabel() const { return statusText_; }
    QList<QWidget*> clientSections() const { return clientSections_; }
    QList<QPushButton*> copyButtons() const { return copyButtons_; }
    QList<QLabel*> snippetLabels() const { return snippets_; }
    // The instruction under each assistant's snippet.
    QList<QLabel*> instructionLabels() const { return notes_; }
    QWidget* connectedToolsSection() const { return clientsSection_; }
    QWidget* activitySection() const { return activitySection_; }
    LiveListModel* clientsModel() const { return clientsModel_; }
    LiveListModel* activityModel() const { return activityModel_; }
    // What the two lists show while they could not be read.
    const ListReadFailure& clientsReadFailure() const { return *clientsUnread_; }
    const ListReadFailure& activityReadFailure() const { return *activityUnread_; }
    QCheckBox* automaticUpdatesSwitch() const { return automatic_; }
    QPushButton* checkNowButton() const { return checkNow_; }
    QLineEdit* aiAddressField() const { return aiAddress_; }
    QPushButton* aiAddressSaveButton() const { return aiAddressSave_; }
    QLabel* aiAddressMessage() const { return aiAddressMessage_; }
    QLineEdit* aiCredentialField() const { return aiCredential_; }
    QPushButton* aiCredentialSaveButton() const { return aiCredentialSave_; }
    QPushButton* aiCredentialRemoveButton() const { return aiCredentialRemove_; }
    QLabel* aiCredentialStatus() const { return aiCredentialStatus_; }

    // How often the relative times of the lists are brought up to date
    // while the tab shows.
    static constexpr int clockMsec = 30 * 1000;
    QTimer* clock() const { return clock_; }

    // The confirmation shown before the MCP server is switched on.
    static QString enableConfirmationMessage();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void switchClicked(bool checked);
    void refresh();
    void copySnippet(int section);
    void saveAddress();
    void saveCredential();
    void showCredentialStatus();
    QWidget* addClientSection(int index, const QString& header, const QString& file, const QString& instruction,
                              QWidget* parent);

    SettingsServices services_;
    QCheckBox* automatic_;
    QPushButton* checkNow_;
    QCheckBox* mcpSwitch_;
    QWidget* statusRow_;
    SystemSymbol* statusSymbol_;
    QLabel* statusText_;
    QList<QWidget*> clientSections_;
    QList<QPushButton*> copyButtons_;
    QList<QLabel*> snippets_;
    QList<QLabel*> notes_;
    QTimer* clock_;
    QWidget* clientsSection_;
    QWidget* activitySection_;
    LiveListModel* clientsModel_;
    LiveListModel* activityModel_;
    std::unique_ptr<ListReadFailure> clientsUnread_;
    std::unique_ptr<ListReadFailure> activityUnread_;
    QLineEdit* aiAddress_;
    QPushButton* aiAddressSave_;
    QLabel* aiAddressMessage_;
    QLineEdit* aiCredential_;
    QPushButton* aiCredentialSave_;
    QPushButton* aiCredentialRemove_;
    QLabel* aiCredentialStatus_;
};

} // namespace qm
