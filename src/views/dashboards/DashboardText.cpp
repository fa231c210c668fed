#include "views/dashboards/DashboardText.h"

#include "views/kit/DateText.h"

#include <QLocale>
#include <QVarLengthArray>

#include <unicode/udat.h>

namespace qm {

namespace {

// Medium date and short time in the machine's zone.
QString icuDateTime(const QDateTime& when)
{
    if (!when.isValid()) return QString();
    const QByteArray localeName = QLocale().name().toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* fmt = udat_open(UDAT_SHORT, UDAT_MEDIUM, localeName.constData(), nullptr, -1, nullptr, -1, &status);
    if (U_FAILURE(status) || !fmt)
        return QLocale().toString(when.toLocalTime(), QLocale::ShortFormat);
    QVarLengthArray<UChar, 64> buffer(64);
    const UDate date = UDate(when.toMSecsSinceEpoch());
    int32_t length = udat_format(fmt, date, buffer.data(), int32_t(buffer.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        buffer.resize(length + 1);
        length = udat_format(fmt, date, buffer.data(), int32_t(buffer.size()), nullptr, &status);
    }
    udat_close(fmt);
    if (U_FAILURE(status)) return QString();
    return QString(reinterpret_cast<const QChar*>(buffer.constData()), length);
}

} // namespace

QString DashboardText::count(qint64 n) { return QLocale().toString(n); }

QString DashboardText::abbreviatedDate(const QDateTime& when)
{
    return when.isValid() ? mediumDateText(when.toLocalTime().date()) : QString();
}

QString DashboardText::abbreviatedDateTime(const QDateTime& when) { return icuDateTime(when); }

} // namespace qm
