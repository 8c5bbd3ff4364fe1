#pragma once

#include <QDateTime>
#include <QLocale>

namespace zembra {

// Days since 1899-12-30, the fraction being the time of day; 0 means "never".
using TDateTime = double;

TDateTime ToTDateTime(const QDateTime& dt);
QDateTime FromTDateTime(TDateTime value);
// The current local time from the platform clock, as a date-time value.
TDateTime Now();

// The locale's long time format: its time of day with seconds and without a time-zone name.
QString LongTimeFormat(const QLocale& locale);
// The locale's short date, a blank and its long time: the standard date-time text.
QString DateTimeText(const QDateTime& dt, const QLocale& locale);

} // namespace zembra
