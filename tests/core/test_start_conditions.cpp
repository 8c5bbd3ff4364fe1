// The starting conditions a job sets for itself: when a due run waits (battery, metered
// network), when a destination that appeared may start it, and when it is overdue.
#include "core/uStartConditions.h"
#include "engine/uJob_FilesAndFolders.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

namespace zembra::test {
namespace {

// Each row gives the job's own options, the destination type, the power state, the network's
// metered answer and the hold HoldReason must return. With no options set nothing holds, even at
// 5% on battery on a metered share. The charge floor is inclusive: 40 passes and 39.5 holds. An
// unknown charge of -1 holds, while a default power state with no service does not. The metered
// check applies only to network destinations and only to a Yes answer, and when both conditions
// apply the battery reason wins.
TEST(StartConditionsTest, WhatHoldsADueRunBack) {
    TJobOwnOptions battery;
    battery.NotOnBattery = true;
    TJobOwnOptions batteryAbove40 = battery;
    batteryAbove40.MinBatteryCharge = 40;
    TJobOwnOptions metered;
    metered.NotOnMeteredNetwork = true;
    TJobOwnOptions both = batteryAbove40;
    both.NotOnMeteredNetwork = true;
    const PowerSourceState unknown;
    const PowerSourceState ac{true, false, 20};
    // Rows on battery have their first two flags set and differ only in charge, while ac clears
    // the second flag.
    const auto onBattery = [](double percentage) {
        return PowerSourceState{true, true, percentage};
    };
    const auto N = THoldReason::None;
    const auto B = THoldReason::OnBattery;
    const auto M = THoldReason::MeteredNetwork;
    struct Case {
        const char* what;
        TJobOwnOptions own;
        TDestinationType destination;
        PowerSourceState power;
        NetworkMetered network;
        THoldReason expected;
    };
    const Case cases[] = {
        {"no conditions, battery and metered", {}, dtNetwork, onBattery(5), NetworkMetered::Yes, N},
        {"battery: on AC", battery, dtExternalDevice, ac, NetworkMetered::Unknown, N},
        {"battery: on battery, full", battery, dtExternalDevice, onBattery(100),
         NetworkMetered::Unknown, B},
        {"battery: no power service", battery, dtExternalDevice, unknown, NetworkMetered::Unknown,
         N},
        {"40%: at 39.5", batteryAbove40, dtExternalDevice, onBattery(39.5), NetworkMetered::No, B},
        {"40%: at 40", batteryAbove40, dtExternalDevice, onBattery(40), NetworkMetered::No, N},
        {"40%: charge not known", batteryAbove40, dtExternalDevice, onBattery(-1),
         NetworkMetered::No, B},
        {"metered: share", metered, dtNetwork, onBattery(1), NetworkMetered::Yes, M},
        {"metered: drive", metered, dtExternalDevice, ac, NetworkMetered::Yes, N},
        {"metered: not", metered, dtNetwork, ac, NetworkMetered::No, N},
        {"metered: not known", metered, dtNetwork, ac, NetworkMetered::Unknown, N},
        {"both: battery first", both, dtNetwork, onBattery(10), NetworkMetered::Yes, B},
        {"both: charged, metered", both, dtNetwork, onBattery(90), NetworkMetered::Yes, M},
    };
    for (const Case& c : cases) {
        // Names the failing row in the report, since every row goes through the same assertion.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HoldReason(c.own, c.destination, c.power, c.network), c.expected);
    }
}

// HoldReasonNow queries the fake platform's services itself, and the counters show that a service
// is asked only for a condition the job set. Power is never asked, because no battery option is
// set. Of the three calls, only the one with the metered option and a network destination asks the
// network.
TEST(StartConditionsTest, TheServicesAreAskedOnlyForWhatTheJobSet) {
    TestPlatform platform;
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    job.DestinationType = dtNetwork;
    platform.powerSource().current = {true, true, 10};
    platform.network().current = NetworkMetered::Yes;
    EXPECT_EQ(HoldReasonNow(job), THoldReason::None);
    job.OwnOptions.NotOnMeteredNetwork = true;
    EXPECT_EQ(HoldReasonNow(job), THoldReason::MeteredNetwork);
    EXPECT_EQ(platform.powerSource().asked, 0);
    job.DestinationType = dtExternalDevice; // a drive never asks the network
    EXPECT_EQ(HoldReasonNow(job), THoldReason::None);
    EXPECT_EQ(platform.network().asked, 1);
}

// With now at 08:00 on day 10, a period counts calendar days, not elapsed hours. Daily refuses a
// start at midnight the same day but allows one at 23:00 the day before, only nine hours back.
// Weekly allows day 3, seven days back, but not day 4. A last start of 0 allows every period, and
// Every allows a start an hour ago.
TEST(StartConditionsTest, OnceAPeriod) {
    const QDateTime now(QDate(2027, 3, 10), QTime(8, 0));
    const auto at = [](int day, int hour) {
        return ToTDateTime(QDateTime(QDate(2027, 3, day), QTime(hour, 0)));
    };
    using P = TOnConnectPeriod;
    struct Case {
        P period;
        TDateTime lastStart;
        bool allows;
    } const cases[] = {
        {P::Every, at(10, 7), true}, {P::Daily, 0, true},          {P::Daily, at(10, 0), false},
        {P::Daily, at(9, 23), true}, {P::Weekly, at(4, 7), false}, {P::Weekly, at(3, 23), true},
        {P::Weekly, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.period) << " " << c.lastStart);
        EXPECT_EQ(OnConnectPeriodAllows(c.period, c.lastStart, now), c.allows);
    }
}

// OverdueDaysOf gives 0 without an OverdueDays setting. With a limit of 7 it reports the days
// since the last end only once they exceed the limit, so an end 8 days back reports 8 and one
// exactly 7 days back reports 0.
TEST(StartConditionsTest, Overdue) {
    TestPlatform platform;
    const QDateTime now(QDate(2027, 3, 20), QTime(12, 0));
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    job.LastJobResult.EndTime = ToTDateTime(now.addDays(-8));
    EXPECT_EQ(OverdueDaysOf(job, now), 0); // no setting: never
    job.OwnOptions.OverdueDays = 7;
    EXPECT_EQ(OverdueDaysOf(job, now), 8);
    job.LastJobResult.EndTime = ToTDateTime(now.addDays(-7));
    EXPECT_EQ(OverdueDaysOf(job, now), 0);
    // A run that ended with errors still ended; a cancelled one or none says nothing of when.
    job.LastJobResult = {};
    EXPECT_EQ(OverdueDaysOf(job, now), 0);
}

} // namespace
} // namespace zembra::test
