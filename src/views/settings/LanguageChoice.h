// The language picker of the Profile tab: it always shows the stored
// language; choosing another one only asks for confirmation, and the choice
// is stored (then the application restarts) only when it is confirmed.
#pragma once

#include "platform/AppSettings.h"

#include <QString>
#include <optional>

namespace qm {

class LanguageChoice {
public:
    explicit LanguageChoice(AppSettings& settings) : settings_(settings) {}

    // The language the picker shows: the stored one (an unknown text reads as System).
    AppSettings::AppLanguage shown() const { return settings_.appLanguage(); }
    // The label of a language: "System" translated, the others as written.
    static QString label(AppSettings::AppLanguage language);

    // A row was chosen: true when it asks for confirmation (another language).
    bool choose(AppSettings::AppLanguage language);
    std::optional<AppSettings::AppLanguage> pending() const { return pending_; }
    // "Quillmere will restart to switch to <label>."; empty with nothing pending.
    QString confirmationMessage() const;
    // "Change & Restart": stores the pending language, then relaunches.
    // Nothing without a pending language.
    void confirm(const std::function<void()>& relaunch);
    void cancel() { pending_.reset(); }

private:
    AppSettings& settings_;
    std::optional<AppSettings::AppLanguage> pending_;
};

} // namespace qm
