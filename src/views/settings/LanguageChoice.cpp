/*
 * Keeps a chosen language pending until confirm() stores it and restarts, or cancel() drops it.
 */
#include "views/settings/LanguageChoice.h"

#include <QCoreApplication>
#include <QSettings>

namespace qm {

QString LanguageChoice::label(AppSettings::AppLanguage language) { return displayName(language); }

bool LanguageChoice::choose(AppSettings::AppLanguage language)
{
    // Raw values are compared, so picking the language already shown asks for nothing.
    if (toRaw(language) == toRaw(shown())) return false;
    pending_ = language;
    return true;
}

QString LanguageChoice::confirmationMessage() const
{
    if (!pending_) return {};
    return QCoreApplication::translate("ProfileSettings", "Quillmere will restart to switch to %1.").arg(label(*pending_));
}

void LanguageChoice::confirm(const std::function<void()>& relaunch)
{
    if (!pending_) return;
    settings_.setAppLanguageRaw(toRaw(*pending_));
    // Written out before the relaunch, so the new instance reads the new language.
    settings_.store().sync();
    pending_.reset();
    if (relaunch) relaunch();
}

} // namespace qm
