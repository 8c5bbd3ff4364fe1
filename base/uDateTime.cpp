/*
 * Converts between QDateTime and the day-count TDateTime and builds locale date-time texts; Now
 * reads the platform clock.
 */
#include "base/uDateTime.h"

#include "platform/Clock.h"
#include "platform/Platform.h"

#include <cmath>

namespace zembra {

namespace {

const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

} // namespace

TDateTime ToTDateTime(const QDateTime& dt) {
    // An invalid date-time becomes 0, the value meaning never.
    if (!dt.isValid())
        return 0;
    const double days = double(kEpoch.daysTo(dt.date()));
    return days + dt.time().msecsSinceStartOfDay() / kMsPerDay;
}

QDateTime FromTDateTime(TDateTime value) {
    // Non-finite or out-of-range values give an invalid QDateTime.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return {};
    // Floor keeps the time of day positive before the epoch: -0.25 is 1899-12-29 at 18:00.
    const double whole = std::floor(value);
    const QDate date = kEpoch.addDays(qint64(whole));
    int ms = int(std::llround((value - whole) * kMsPerDay));
    // Rounding can reach a whole day (0.9999999999 gives 86400000 ms), so that is held at the
    // day's last millisecond.
    if (ms >= int(kMsPerDay))
        ms = int(kMsPerDay) - 1;
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms));
}

TDateTime Now() {
    return ToTDateTime(Platform::current().clock->now());
}

QString LongTimeFormat(const QLocale& locale) {
    // Qt's long time format ends in a time-zone name ("t"); the Windows long time has none.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A quote toggles literal text, so a 't' inside quotes is kept.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    out = out.trimmed();
    // A locale without seconds in its long format still gets them.
    if (!out.contains(QLatin1Char('s')))
        out.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return out;
}

QString DateTimeText(const QDateTime& dt, const QLocale& locale) {
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(dt.time(), LongTimeFormat(locale));
}

} // namespace zembra
