#include "base/uDateTime.h"
#include "driveimage/uJob_DriveImage.h"
#include "tests/support/Fakes.h"
#include "tests/support/TimeZone.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace zembra::test {
namespace {

TEST(TimetableEntryTest, TextAndParsing) {
    EXPECT_EQ(TimetableEntryText(QTime(9, 5, 7, 999)), QStringLiteral("09:05:07"));
    EXPECT_EQ(TimetableEntryText(QTime(23, 59, 59)), QStringLiteral("23:59:59"));
    struct Case {
        const char* text;
        bool ok;
        QTime time;
    };
    const Case cases[] = {
        {"10:00:07", true, QTime(10, 0, 7)},
        {"10.00.07", true, QTime(10, 0, 7)},
        {"24:00:00", false, {}},
        {"10:60:00", false, {}},
        {"1:00:00", false, {}},
        {"10:00:0x", false, {}},
        {"", false, {}},
        {"10:00:00 ", false, {}},
    };
    for (const Case& c : cases) {
        QTime time;
        EXPECT_EQ(ParseTimetableEntry(QString::fromUtf8(c.text), time), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(time, c.time) << c.text;
        }
    }
}

class ScheduleTest : public ::testing::Test {
protected:
    void at(int y, int m, int d, int h, int min, int s) {
        platform.clock().set(QDateTime(QDate(y, m, d), QTime(h, min, s)));
    }
    static TDateTime moment(int y, int m, int d, int h, int min, int s) {
        return ToTDateTime(QDateTime(QDate(y, m, d), QTime(h, min, s)));
    }
    TestPlatform platform;
    TJob_DriveImage job{QStringLiteral("System")};
};

TEST_F(ScheduleTest, NearestPastStartByDaysOfWeekAndOfMonth) {
    job.SchedulingSettings.SchedulingType = stDaysOfWeek;
    job.SchedulingSettings.DaysOfWeek[1] = true; // Mondays
    job.SchedulingSettings.TimeTable = {QStringLiteral("08:00:00"), QStringLiteral("10:00:07")};
    at(2026, 12, 7, 10, 0, 7); // a Monday, exactly at a start: not yet past
    EXPECT_EQ(job.GetDateTimeOfNearestPastTask(), moment(2026, 12, 7, 8, 0, 0));
    at(2026, 12, 7, 10, 0, 8);
    EXPECT_EQ(job.GetDateTimeOfNearestPastTask(), moment(2026, 12, 7, 10, 0, 7));
    at(2026, 12, 9, 12, 0, 0); // Wednesday: Monday's last start
    EXPECT_EQ(job.GetDateTimeOfNearestPastTask(), moment(2026, 12, 7, 10, 0, 7));
    EXPECT_TRUE(job.IsScheduledXDaysFromNow(5));
    EXPECT_FALSE(job.IsScheduledXDaysFromNow(1));

    // Day 31 in a month that lacks it never matches: the last one was in December.
    job.SchedulingSettings.SchedulingType = stDaysOfMonth;
    job.SchedulingSettings.DaysOfMonth[31] = true;
    at(2027, 2, 28, 23, 0, 0);
    EXPECT_EQ(job.GetDateTimeOfNearestPastTask(), moment(2027, 1, 31, 10, 0, 7));
    // A computer that wakes days later finds the latest moment, not the first it missed.
    at(2027, 4, 2, 9, 0, 0);
    EXPECT_EQ(job.GetDateTimeOfNearestPastTask(), moment(2027, 3, 31, 10, 0, 7));
    // More than 100 days back is too far.
    job.SchedulingSettings.DaysOfMonth[31] = false;
    job.SchedulingSettings.DaysOfMonth[1] = true;
    at(2027, 1, 1, 7, 0, 0);
    EXPECT_EQ(job.GetDateTimeOfNearestPastTask(), moment(2026, 12, 1, 10, 0, 7));
    job.SchedulingSettings.TimeTable.clear();
    EXPECT_EQ(job.GetDateTimeOfNearestPastTask(), 0.0);
}

// An entry of a damaged job file is left out, and said once; the others still count.
TEST_F(ScheduleTest, DamagedEntryIsLeftOutOnce) {
    job.SchedulingSettings.SchedulingType = stDaysOfWeek;
    for (int d = 1; d <= 7; ++d)
        job.SchedulingSettings.DaysOfWeek[d] = true;
    job.SchedulingSettings.TimeTable = {QStringLiteral("07:00:00"), QStringLiteral("9x:00:00")};
    at(2026, 12, 7, 12, 0, 0);
    EXPECT_EQ(job.GetDateTimeOfNearestPastTask(), moment(2026, 12, 7, 7, 0, 0));
    EXPECT_EQ(job.GetDateTimeOfNearestPastTask(), moment(2026, 12, 7, 7, 0, 0));
    EXPECT_EQ(TakeEventTexts(),
              QStringList{QStringLiteral("The start time \"9x:00:00\" of the job \"System\" is "
                                         "not a time of day (hh:mm:ss) and is left out.")});
}

} // namespace
} // namespace zembra::test

namespace zembra::test {
namespace {

// Wall-clock moments: one the clocks skip is past at the first moment after the jump, one they
// repeat is one moment (a run that started at its first pass is not due at its second). The
// local zone is read once per process, so the checks run in a child process in that zone.
TEST_F(ScheduleTest, DaylightSavingTransitions) {
    if (!InTimeZone(QStringLiteral("Europe/Berlin")))
        return;
    // The hour from 02:00 repeats on 31 October: local time follows the zone.
    const QDateTime before(QDate(2027, 10, 31), QTime(1, 30, 1));
    ASSERT_EQ(before.addSecs(7200).time(), QTime(2, 30, 1));
    job.SchedulingSettings.SchedulingType = stDaysOfWeek;
    for (int d = 1; d <= 7; ++d)
        job.SchedulingSettings.DaysOfWeek[d] = true;
    job.SchedulingSettings.TimeTable = {QStringLiteral("02:30:00")};
    at(2027, 3, 28, 1, 59, 59); // the clocks go from 02:00 to 03:00 that night
    EXPECT_EQ(job.GetDateTimeOfNearestPastTask(), moment(2027, 3, 27, 2, 30, 0));
    at(2027, 3, 28, 3, 0, 0);
    EXPECT_EQ(job.GetDateTimeOfNearestPastTask(),
              double(QDate(1899, 12, 30).daysTo(QDate(2027, 3, 28))) + 2.5 / 24);

    platform.clock().set(before.addSecs(3600)); // the first pass of the hour that repeats
    const TDateTime first = job.GetDateTimeOfNearestPastTask();
    const TDateTime started = Now();
    platform.clock().set(before.addSecs(7200)); // and its second
    EXPECT_EQ(job.GetDateTimeOfNearestPastTask(), first);
    EXPECT_FALSE(job.GetDateTimeOfNearestPastTask() > started);
}

} // namespace
} // namespace zembra::test
