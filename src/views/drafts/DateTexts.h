// Dates as the draft and report views show them, in the user's locale: the
// abbreviated date ("Dec 14, 2026") and the same with the short time.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace qm {

QString abbreviatedDateText(const QDateTime& moment, const QLocale& locale = QLocale());
QString abbreviatedDateTimeText(const QDateTime& moment, const QLocale& locale = QLocale());

} // namespace qm
