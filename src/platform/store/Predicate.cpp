/*
 * Folds texts for containment matching, with a shortcut past Unicode normalisation for pure ASCII.
 */
#include "platform/store/Predicate.h"

namespace qm {

QString foldForContains(QStringView text)
{
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return text.toString().toLower();
    QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    // Needs the decomposition first: a precomposed "ë" is one letter, not a mark.
    decomposed.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return decomposed.toCaseFolded();
}

} // namespace qm
