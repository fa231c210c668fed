/*
 * Keeps the form's fields and the settings object in step in both directions. Typing in a text
 * field goes through its StoredText into the setting, and the setting's change signal brings the
 * stored value back to the field. The language takes a longer way: the picker is first put back,
 * choice_ takes the pick, a question is asked, and only an accepted question leads on to the
 * restart.
 */
#include "views/settings/ProfileSettings.h"

#include "platform/AppSettings.h"
#include "views/kit/StoredText.h"
#include "views/settings/SettingsForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qm {

ProfileSettings::ProfileSettings(const SettingsServices& services, QWidget* parent)
    : QWidget(parent), services_(services), choice_(*services.settings)
{
    // The pointer is null by default in SettingsServices, so the caller must have set it: it is
    // dereferenced here and, even earlier, to build choice_.
    AppSettings& settings = *services_.settings;
    QVBoxLayout* page = makeFormPage(this);

    QVBoxLayout* identity = addFormGroup(page, tr("Your Identity"));
    auto* form = new QFormLayout;
    displayName_ = new QLineEdit(settings.displayName());
    displayName_->setAccessibleName(tr("Display Name"));
    organization_ = new QLineEdit(settings.organizationName());
    organization_->setAccessibleName(tr("Organization"));
    form->addRow(tr("Display Name"), displayName_);
    form->addRow(tr("Organization"), organization_);
    identity->addLayout(form);
    identity->addWidget(captionLabel(tr("Your display name is shown to teammates during Team Sync and to paired devices. "
                                        "Organization appears below your name in the sidebar.")));
    // The lambdas capture settings by reference, and that reference names the AppSettings object
    // itself, not a local, so they stay usable after the constructor returns for as long as that
    // object lives.
    auto* nameText = new StoredText(displayName_, [&settings](const QString& t) { settings.setDisplayName(t); });
    auto* organizationText =
        new StoredText(organization_, [&settings](const QString& t) { settings.setOrganizationName(t); });
    // With this as the context object, the connection ends when the tab is destroyed, so a
    // settings object that outlives the tab does not call into it.
    connect(&settings, &AppSettings::displayNameChanged, this,
            [this, nameText] { nameText->show(services_.settings->displayName()); });
    connect(&settings, &AppSettings::organizationNameChanged, this,
            [this, organizationText] { organizationText->show(services_.settings->organizationName()); });

    QVBoxLayout* languageGroup = addFormGroup(page, tr("Language"));
    auto* languageForm = new QFormLayout;
    language_ = new QComboBox;
    language_->setAccessibleName(tr("App Language"));
    // Each row carries the raw value of its language as data, so picks and lookups depend neither
    // on the translated label nor on the row's position.
    for (AppSettings::AppLanguage l : allCases<AppSettings::AppLanguage>())
        language_->addItem(LanguageChoice::label(l), toRaw(l));
    languageForm->addRow(tr("App Language"), language_);
    languageGroup->addLayout(languageForm);
    languageGroup->addWidget(captionLabel(tr("Controls the language used throughout the app interface. \"System\" "
                                             "follows your macOS language preference.")));
    showStoredLanguage();
    // QComboBox sends activated for a user's pick but not for setCurrentIndex, so showing the
    // stored language never asks the question.
    connect(language_, &QComboBox::activated, this, &ProfileSettings::languageChosen);
    connect(&settings, &AppSettings::appLanguageRawChanged, this, &ProfileSettings::showStoredLanguage);
}

void ProfileSettings::showStoredLanguage()
{
    const QSignalBlocker block(language_);
    // findData gives -1 for a value that has no row, and the picker then shows no selection.
    language_->setCurrentIndex(language_->findData(toRaw(choice_.shown())));
}

void ProfileSettings::languageChosen(int row)
{
    // Read from the reported row, not from the current index, because the next call moves the
    // index back to the stored language.
    const auto language = fromRaw<AppSettings::AppLanguage>(language_->itemData(row).toString());
    // The picker keeps showing the stored language until a change is confirmed.
    showStoredLanguage();
    // When choose returns false no question is asked, and the picker needs no repair since it was
    // put back above.
    if (!language || !choice_.choose(*language)) return;
    const bool confirmed = services_.dialogs->confirm(this, tr("Change Language?"), choice_.confirmationMessage(),
                                                     tr("Change & Restart"), false);
    // An empty relaunch function falls back to the static AppSettings::relaunch, so the callback
    // handed to confirm can be called in both cases.
    if (confirmed)
        choice_.confirm(services_.relaunch ? services_.relaunch : [] { AppSettings::relaunch(); });
    else
        choice_.cancel();
    showStoredLanguage();
}

} // namespace qm
