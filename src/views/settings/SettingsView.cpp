#include "views/settings/SettingsView.h"

#include "views/kit/BrandButton.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/handles/CheckForUpdatesViewModel.h"
#include "views/handles/PairingControl.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SectionCard.h"
#include "model/AppSettings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qm {

SettingsView::SettingsView(AppSettings& settings, PairingControl& pairing, CheckForUpdatesViewModel& updates,
                           QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(tr("Settings"));
    resize(620, 460);
    auto* v = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    v->addWidget(tabs_);

    auto* profile = new QWidget;
    auto* pv = new QVBoxLayout(profile);
    auto* profileCard = new SectionCard(tr("Profile"), QStringLiteral("person.fill"), nullptr, profile);
    auto* form = new QFormLayout;
    displayName_ = new QLineEdit(settings.displayName(), profileCard);
    organization_ = new QLineEdit(settings.organizationName(), profileCard);
    form->addRow(tr("Display name"), displayName_);
    form->addRow(tr("Organization"), organization_);
    profileCard->contentLayout()->addLayout(form);
    pv->addWidget(profileCard);
    pv->addStretch(1);
    connect(displayName_, &QLineEdit::textEdited, &settings, &AppSettings::setDisplayName);
    connect(organization_, &QLineEdit::textEdited, &settings, &AppSettings::setOrganizationName);
    tabs_->addTab(profile, tr("Profile"));

    auto* pairingTab = new QWidget;
    auto* pairingLayout = new QVBoxLayout(pairingTab);
    auto* pairingCard = new SectionCard(tr("Pairing"), QStringLiteral("iphone"), nullptr, pairingTab);
    pairingCard->contentLayout()->addWidget(new BrandButton(tr("Forget Pairing"), QStringLiteral("trash"),
                                                            BrandButton::Style::Destructive,
                                                            [&pairing] { pairing.forgetPairing(); }, pairingCard));
    pairingLayout->addWidget(pairingCard);
    pairingLayout->addStretch(1);
    tabs_->addTab(pairingTab, tr("Pairing"));

    auto* integrations = new QWidget;
    auto* iv = new QVBoxLayout(integrations);
    auto* mcpCard = new SectionCard(tr("MCP Server"), QStringLiteral("sparkles"), nullptr, integrations);
    mcpSwitch_ = new QCheckBox(tr("Let AI assistants on this Mac read your data (localhost:23816)"), mcpCard);
    mcpSwitch_->setChecked(settings.mcpServerEnabled());
    connect(mcpSwitch_, &QCheckBox::toggled, &settings, &AppSettings::setMcpServerEnabled);
    connect(&settings, &AppSettings::mcpServerEnabledChanged, mcpSwitch_, [this, &settings] {
        const QSignalBlocker block(mcpSwitch_);
        mcpSwitch_->setChecked(settings.mcpServerEnabled());
    });
    mcpCard->contentLayout()->addWidget(mcpSwitch_);
    iv->addWidget(mcpCard);

    auto* updatesCard = new SectionCard(tr("Updates"), QStringLiteral("arrow.triangle.2.circlepath"), nullptr, integrations);
    Updater& updater = updates.updaterController().updater();
    auto* automatic = new QCheckBox(tr("Check for updates automatically"), updatesCard);
    automatic->setChecked(updater.automaticallyChecksForUpdates());
    connect(automatic, &QCheckBox::toggled, &updater, &Updater::setAutomaticallyChecksForUpdates);
    updatesCard->contentLayout()->addWidget(automatic);
    auto* checkNow = new BrandButton(tr("Check Now"), std::nullopt, BrandButton::Style::Secondary,
                                     [&updater] { updater.checkForUpdates(); }, updatesCard);
    checkNow->setEnabled(updates.canCheckForUpdates());
    connect(&updates, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, checkNow, &QWidget::setEnabled);
    updatesCard->contentLayout()->addWidget(checkNow);
    iv->addWidget(updatesCard);
    iv->addStretch(1);
    tabs_->addTab(integrations, tr("Integrations"));
}

} // namespace qm
