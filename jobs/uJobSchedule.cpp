// The schedule computations of a job: when it is scheduled, and its latest past start moment.
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "jobs/uJob.h"

namespace zembra {

// Writes hh:mm:ss with two digits per field, for example 7:05:00 as "07:05:00", the form that
// ParseTimetableEntry reads back.
QString TimetableEntryText(const QTime& time) {
    return QStringLiteral("%1:%2:%3")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

// Reads the digit pairs at positions 0, 3 and 6 of an 8-character text, and does not look at the
// characters between them. isDigit() also accepts non-ASCII digits, hence the extra '9' bound.
// Out-of-range values such as "25:00:00" fail the isValid() check.
bool ParseTimetableEntry(const QString& text, QTime& time) {
    if (text.size() != 8)
        return false;
    int fields[3] = {};
    for (int f = 0; f < 3; ++f) {
        const QChar high = text[f * 3];
        const QChar low = text[f * 3 + 1];
        if (!high.isDigit() || !low.isDigit() || high.unicode() > u'9' || low.unicode() > u'9')
            return false;
        fields[f] = (high.unicode() - u'0') * 10 + (low.unicode() - u'0');
    }
    time = QTime(fields[0], fields[1], fields[2]);
    return time.isValid();
}

// Keeps the table's order. Each bad entry text is reported only once for this job object, however
// often the schedule is computed.
QList<QTime> TJob::TimetableTimes() const {
    QList<QTime> times;
    for (const QString& entry : SchedulingSettings.TimeTable) {
        QTime time;
        if (ParseTimetableEntry(entry, time)) {
            times << time;
        } else if (!m_reportedTimetableEntries.contains(entry)) {
            // A damaged job file never stops the scheduler: the entry is left out, once said.
            m_reportedTimetableEntries << entry;
            AddEvent(Format(TranslateText(QStringLiteral(
                                "The start time \"%s\" of the job \"%s\" is not a time of day "
                                "(hh:mm:ss) and is left out.")),
                            {entry, stJobName}));
        }
    }
    return times;
}

// dayOfWeek() runs from 1 (Monday) to 7 and day() from 1 to 31, so both arrays are indexed from 1.
// When scheduling is disabled the answer is `disabledDays`.
bool TJob::IsScheduledDay(const QDate& day, bool disabledDays) const {
    switch (SchedulingSettings.SchedulingType) {
    case stDaysOfWeek:
        return SchedulingSettings.DaysOfWeek[day.dayOfWeek()];
    case stDaysOfMonth:
        return SchedulingSettings.DaysOfMonth[day.day()];
    case stDisabled:
        break;
    }
    return disabledDays;
}

// Today counts only if one of its times is still ahead. Each of the next DaysCount days counts if
// it is a scheduled day at all, whatever its times. With DaysCount 0 only today is checked, and
// disabled scheduling always gives false.
bool TJob::IsScheduledXDaysFromNow(int DaysCount) const {
    const QDateTime now = FromTDateTime(Now());
    bool result = false;
    if (IsScheduledDay(now.date(), false))
        for (const QTime& time : TimetableTimes())
            if (time > now.time())
                result = true;
    for (int k = 1; k <= DaysCount; ++k)
        if (IsScheduledDay(now.date().addDays(k), false))
            result = true;
    return result;
}

// Looks at today and the 100 days before it, treating every day as scheduled when scheduling is
// disabled. Within a day the entries are tried from last to first, and the first one strictly
// earlier than now is returned. The result is 0 when none is found, which includes an empty
// timetable.
TDateTime TJob::GetDateTimeOfNearestPastTask() const {
    const TDateTime now = Now();
    const QDate today = FromTDateTime(now).date();
    const QList<QTime> times = TimetableTimes();
    for (int j = 0; j <= 100; ++j) {
        const QDate day = today.addDays(-j);
        if (!IsScheduledDay(day, true))
            continue;
        for (qsizetype i = times.size() - 1; i >= 0; --i) {
            // The wall-clock moment itself, even on a day the clocks skip it.
            const TDateTime moment = double(QDate(1899, 12, 30).daysTo(day)) +
                                     times[i].msecsSinceStartOfDay() / 86400000.0;
            if (now > moment)
                return moment;
        }
    }
    return 0;
}

} // namespace zembra
