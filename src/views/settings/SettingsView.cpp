#include "views/settings/SettingsView.h"

#include "views/kit/Accessibility.h"
#include "views/kit/BrandColor.h"
#include "views/kit/SystemSymbol.h"
#include "views/settings/DefaultsSettings.h"
#include "views/settings/IntegrationsSettings.h"
#include "views/settings/PairingSettings.h"
#include "views/settings/PrivacySettings.h"
#include "views/settings/ProfileSettings.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qm {

SettingsView::SettingsView(const SettingsServices& services, QWidget* parent) : QWidget(parent, Qt::Window), dialogs_(services.dialogs)
{
    setWindowTitle(tr("Settings"));
    setAccessibleRole(this, QAccessible::Dialog);
    setFixedSize(fixedWidth, fixedHeight);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setAccessibleName(tr("Settings sections"));
    v->addWidget(tabs_);

    profile_ = new ProfileSettings(services);
    pairing_ = new PairingSettings(services);
    defaults_ = new DefaultsSettings(services);
    integrations_ = new IntegrationsSettings(services);
    privacy_ = new PrivacySettings(services);
    const struct {
        QWidget* tab;
        QString title;
        Symbol symbol;
    } tabs[] = {
        { profile_, tr("Profile"), Symbol::personCircle },
        { pairing_, tr("Pairing"), Symbol::linkCircle },
        { defaults_, tr("Defaults"), Symbol::sliderHorizontal3 },
        { integrations_, tr("Integrations"), Symbol::network },
        { privacy_, tr("Privacy"), Symbol::lockShield },
    };
    for (const auto& t : tabs) {
        const int index = tabs_->addTab(t.tab, symbolIcon(t.symbol, BrandColor::textSecondary(), 16),
                                        t.title);
        tabs_->setTabToolTip(index, t.title);
        t.tab->setAccessibleName(t.title);
        // The tab's scrolling page is a stop of the Tab key: it is announced as the tab.
        for (QScrollArea* page : t.tab->findChildren<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly))
            page->setAccessibleName(t.title);
    }
    tabs_->setCurrentIndex(0);
}

void SettingsView::keyPressEvent(QKeyEvent* event)
{
    // Without a pointer, and without a window manager's close key, the window
    // still closes: the platform's Close key, Ctrl+W or Escape, wherever the
    // focus is (a field or a list that uses the key keeps it).
    if (event->matches(QKeySequence::Close) || event->key() == Qt::Key_Escape
        || (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCheckBox* SettingsView::mcpSwitch() const { return integrations_->mcpSwitch(); }

QLineEdit* SettingsView::displayNameField() const { return profile_->displayNameField(); }

} // namespace qm
