#include "services/CurrencyText.h"

#include <QLocale>
#include <QVarLengthArray>

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <tuple>

namespace qm {

namespace {

QString fallbackText(double amount, const QString& code)
{
    QString number;
    if (std::isnan(amount)) {
        number = QStringLiteral("0");
    } else if (amount >= 9223372036854775807.0 || amount < -9223372036854775808.0) {
        // Out of the range of a whole 64-bit number: the rounded value.
        number = QString::number(std::trunc(amount), 'f', 0);
    } else {
        number = QString::number(static_cast<qint64>(std::trunc(amount)));
    }
    return code + QLatin1Char(' ') + number;
}

// ICU takes exactly three UTF-16 letters as a currency code.
bool isCurrencyCodeShape(const QString& code)
{
    if (code.size() != 3) return false;
    for (QChar c : code)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return false;
    return true;
}

struct FormatClose {
    void operator()(UNumberFormat* fmt) const { unum_close(fmt); }
};
using Format = std::unique_ptr<UNumberFormat, FormatClose>;

// A formatter for the locale, code and fraction digits, kept for this thread:
// making one costs far more than a text (tables show thousands of amounts).
// Null when ICU makes none for them.
UNumberFormat* formatterFor(const QByteArray& localeName, const QString& currencyCode, int maxFractionDigits)
{
    using Key = std::tuple<QByteArray, QString, int>;
    thread_local std::map<Key, Format> kept;
    Key key{ localeName, currencyCode, maxFractionDigits };
    if (const auto found = kept.find(key); found != kept.end()) return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    Format fmt(unum_open(UNUM_CURRENCY, nullptr, 0, localeName.constData(), nullptr, &status));
    if (U_FAILURE(status) || !fmt) return nullptr;
    unum_setTextAttribute(fmt.get(), UNUM_CURRENCY_CODE, reinterpret_cast<const UChar*>(currencyCode.utf16()),
                          int32_t(currencyCode.size()), &status);
    unum_setAttribute(fmt.get(), UNUM_MIN_FRACTION_DIGITS, 0);
    unum_setAttribute(fmt.get(), UNUM_MAX_FRACTION_DIGITS, maxFractionDigits);
    unum_setAttribute(fmt.get(), UNUM_ROUNDING_MODE, UNUM_ROUND_HALFEVEN);
    if (U_FAILURE(status)) return nullptr;
    if (kept.size() >= 64) kept.clear(); // bounded: a few locales and codes are in use at once
    return kept.emplace(std::move(key), std::move(fmt)).first->second.get();
}

} // namespace

QString currencyText(double amount, const QString& currencyCode) { return currencyText(amount, currencyCode, 0); }

QString currencyText(double amount, const QString& currencyCode, int maxFractionDigits)
{
    if (!std::isfinite(amount) || !isCurrencyCodeShape(currencyCode)) return fallbackText(amount, currencyCode);

    UNumberFormat* fmt =
        formatterFor(QLocale().name().toLatin1(), currencyCode, maxFractionDigits < 0 ? 0 : maxFractionDigits);
    if (fmt == nullptr) return fallbackText(amount, currencyCode);

    QString text;
    UErrorCode status = U_ZERO_ERROR;
    QVarLengthArray<UChar, 64> buffer(64);
    int32_t length = unum_formatDouble(fmt, amount, buffer.data(), int32_t(buffer.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        buffer.resize(length + 1);
        length = unum_formatDouble(fmt, amount, buffer.data(), int32_t(buffer.size()), nullptr, &status);
    }
    if (U_SUCCESS(status) && length > 0) text = QString(reinterpret_cast<const QChar*>(buffer.constData()), length);
    return text.isEmpty() ? fallbackText(amount, currencyCode) : text;
}

} // namespace qm
