/*
 * Doubles each "&" for controls that read it as a mnemonic mark, and reads such a text back as it
 * is displayed.
 */
#include "views/kit/ButtonText.h"

namespace qm {

QString noMnemonic(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

QString shownText(const QString& controlText)
{
    QString out;
    out.reserve(controlText.size());
    for (qsizetype i = 0; i < controlText.size(); ++i) {
        if (controlText[i] != QLatin1Char('&')) {
            out.append(controlText[i]);
        } else if (i + 1 < controlText.size() && controlText[i + 1] == QLatin1Char('&')) {
            out.append(QLatin1Char('&'));
            ++i;
        }
    }
    return out;
}

} // namespace qm
