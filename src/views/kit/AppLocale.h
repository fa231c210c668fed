// The locale the windows use, chosen by the language setting: "en" and "fr"
// name their locale, anything else follows the user's own.
#pragma once

#include <QLocale>
#include <QString>

namespace qm {

QLocale localeForLanguage(const QString& appLanguage);

} // namespace qm
