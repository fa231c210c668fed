/*
 * Converts an opportunity's value to the text of its edit field and back, independent of the
 * user's locale.
 */
#include "views/opportunities/OpportunityValueText.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace qm {

namespace {

// The "C" locale, made once and kept for the life of the process.
locale_t cLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

} // namespace

QString OpportunityValueText::wholeNumberText(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value)) return {};
    const double t = std::trunc(*value);
    // The upper bound is exclusive because 2^63 does not fit a qint64. Going through the integer
    // also drops the sign of a negative zero, so -0.5 gives "0" and not "-0".
    if (t >= -9223372036854775808.0 && t < 9223372036854775808.0) return QString::number(qint64(t));
    return QString::number(t, 'f', 0);
}

std::optional<double> OpportunityValueText::parse(const QString& text)
{
    if (text.isEmpty()) return std::nullopt;
    const QChar first = text.front();
    // strtod_l skips leading white space by itself, so " 5" would otherwise be read as 5.
    if (first == u' ' || first == u'\t' || first == u'\n' || first == u'\v' || first == u'\f' || first == u'\r'
        || first == QChar(0))
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\0')) return std::nullopt;
    const char* begin = bytes.constData();
    char* end = nullptr;
    const double v = strtod_l(begin, &end, cLocale());
    // The whole text has to be used up: "1,234" stops at the comma and gives none.
    if (end == begin || end != begin + bytes.size()) return std::nullopt;
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// If 1234.56 was filled in as "1234" and left alone, nothing is written and the decimals survive;
// an emptied field returns a set outer optional with no number inside.
std::optional<std::optional<double>> OpportunityValueText::valueOnDone(const QString& text, const QString& filledText)
{
    if (text == filledText) return std::nullopt;
    return parse(text);
}

} // namespace qm
