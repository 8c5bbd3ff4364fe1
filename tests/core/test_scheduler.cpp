// The scheduler's tick against the fake clock: when a job is due, the waiting list, one at a
// time or together, elevated restarts, sleep blocking, the power-off and the notices.
#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "core/uJobRows.h"
#include "core/uScheduler.h"
#include "core/uShutdown.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TimeZone.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <iostream>

#include <sys/mount.h>

#include <gtest/gtest.h>

namespace zembra::test {
namespace {

// Records what the scheduler asks of its window.
class RecordingHost final : public ISchedulerHost {
public:
    void Refresh(const TSchedulerCounts& c) override {
        counts = c;
        ++refreshes;
        if (duringRefresh)
            duringRefresh();
    }
    void SetTimerEnabled(bool enabled) override { timerEnabled = enabled; }
    void ShowShutdownCountdown() override { ++countdownsShown; }
    void CloseForElevatedRestart() override { ++closed; }
    void Notify(const TSchedulerNotice& notice) override { notices << notice.Text; }

    TSchedulerCounts counts;
    int refreshes = 0;
    bool timerEnabled = true;
    int countdownsShown = 0;
    int closed = 0;
    QStringList notices;
    std::function<void()> duringRefresh;
};

// Jobs backing up C:\src into C:\dst, every day at the times given, on a fresh C: drive and a
// fake clock; job runs are real (on their workers) and the test waits for their end.
class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Options = TOptions();
        Options.General.PathForTempFiles = QStringLiteral("C:\\tmp");
        Options.Logging.PathForLogFiles = QStringLiteral("C:\\logs");
        Options.Logging.MaxNumberOfLogsForEachJob = 100;
        Options.Logging.MaxNumberOfLinesInHistory = 100;
        for (const char* folder : {"C:\\src", "C:\\dst", "C:\\tmp", "C:\\run"})
            QDir().mkpath(platform.host(QString::fromUtf8(folder)));
        QDir().mkpath(platform.host(ApplicationDirectory()));
        QFile file(platform.host(QStringLiteral("C:\\src\\a.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a");
        file.close();
        // The run locks of this test's jobs stay among themselves.
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(platform.host(QStringLiteral("C:\\run"))));
        AppFlags().Quitting = false;
        AppFlags().Elevated = true;
        TakeEventTexts();
    }
    void TearDown() override {
        for (const auto& job : catalogue.Jobs())
            job->WaitForWorker();
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        AppFlags().Quitting = false;
        AppFlags().Elevated = false;
    }

    template <typename Kind = TJob_FilesAndFolders>
    Kind& addJob(const QString& name, QStringList times, bool catchUp = false) {
        auto job = std::make_unique<Kind>(name);
        job->DestinationPath = QStringLiteral("C:\\dst");
        if constexpr (std::is_same_v<Kind, TJob_FilesAndFolders>) {
            job->Settings.Sources.List = {QStringLiteral("C:\\src\\*")};
            job->Settings.Backup.BackupType = btSync;
        } else {
            job->Settings.SourceDrivesList = {QStringLiteral("C:")};
        }
        TSchedulingSettings& s = job->SchedulingSettings;
        s.SchedulingType = stDaysOfWeek;
        for (int d = 1; d <= 7; ++d)
            s.DaysOfWeek[d] = true;
        s.TimeTable = std::move(times);
        s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = catchUp;
        Kind& ref = *job;
        catalogue.Jobs().push_back(std::move(job));
        return ref;
    }

    void at(int month, int day, int h, int m, int s, int ms = 0) {
        platform.clock().set(QDateTime(QDate(2027, month, day), QTime(h, m, s, ms)));
    }
    // A tick, counting the runs it starts (a start sets the run's start time before the
    // tick goes on), then, unless told otherwise, the end of those runs.
    void tick(bool waitForRuns = true) {
        std::map<const TJob*, TDateTime> before;
        for (const auto& job : catalogue.Jobs())
            before[job.get()] = job->LastJobResult.StartTime;
        scheduler.Tick();
        for (const auto& job : catalogue.Jobs()) {
            if (job->LastJobResult.StartTime != before[job.get()])
                ++m_runs[job->stJobName];
            if (waitForRuns)
                job->WaitForWorker();
        }
    }
    // Worked out from the date and the time: a local date-time that the clocks skip is not one.
    static TDateTime moment(int month, int day, int h, int m, int s, int ms = 0) {
        return double(QDate(1899, 12, 30).daysTo(QDate(2027, month, day))) +
               QTime(h, m, s, ms).msecsSinceStartOfDay() / 86400000.0;
    }
    // How many runs the ticks started.
    int runs(const TJob& job) const { return m_runs.value(job.stJobName); }
    void removeJobs() {
        catalogue.Jobs().clear();
        m_runs.clear();
    }

    TestPlatform platform;
    TJobCatalogue catalogue;
    RecordingHost host;
    TScheduler scheduler{catalogue, host, TSchedulerSetup{QStringLiteral("/opt/zembra"), false}};

private:
    QByteArray m_runtime;
    QHash<QString, int> m_runs;
};

TEST_F(SchedulerTest, DueDecisions) {
    struct Case {
        const char* what;
        bool catchUp;
        QTime now;
        TDateTime lastModified;
        TDateTime lastStart;
        TDueDecision expected;
    };
    const TDateTime yesterday = moment(3, 1, 12, 0, 0);
    const Case cases[] = {
        {"the first tick after the moment", false, QTime(10, 0, 1), 0, yesterday,
         TDueDecision::Due},
        {"4.999 s late is still on time", false, QTime(10, 0, 4, 999), 0, yesterday,
         TDueDecision::Due},
        {"woken at 10:00:07: missed", false, QTime(10, 0, 7), 0, yesterday,
         TDueDecision::MissedStartDropped},
        {"woken at 15:00 with catch-up", true, QTime(15, 0, 0), 0, yesterday, TDueDecision::Due},
        {"saved at 10:00:30 after the moment", true, QTime(10, 0, 31), moment(3, 2, 10, 0, 30),
         yesterday, TDueDecision::NotDue},
        {"already started for the moment", true, QTime(10, 0, 3), 0, moment(3, 2, 10, 0, 1),
         TDueDecision::NotDue},
        {"a start in the same millisecond", true, QTime(10, 0, 3), 0, moment(3, 2, 10, 0, 0),
         TDueDecision::NotDue},
    };
    TJob_FilesAndFolders& job = addJob(QStringLiteral("Daily"), {QStringLiteral("10:00:00")});
    for (const Case& c : cases) {
        job.SchedulingSettings.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = c.catchUp;
        job.SchedulingSettings.LastModificationDateTime = c.lastModified;
        job.LastJobResult.StartTime = c.lastStart;
        const QDateTime now(QDate(2027, 3, 2), c.now);
        platform.clock().set(now);
        EXPECT_EQ(DueDecision(job, job.GetDateTimeOfNearestPastTask(), now), c.expected) << c.what;
    }
}

TEST_F(SchedulerTest, RunsAtTheFirstTickAfterTheMomentOnce) {
    TJob_FilesAndFolders& job = addJob(QStringLiteral("Daily"), {QStringLiteral("10:00:00")});
    job.LastJobResult.StartTime = moment(3, 1, 10, 0, 1);
    for (int second : {58, 59})
        at(3, 2, 9, 59, second), tick();
    at(3, 2, 10, 0, 0), tick(); // not yet strictly after the moment
    EXPECT_EQ(runs(job), 0);
    at(3, 2, 10, 0, 1), tick();
    EXPECT_EQ(runs(job), 1);
    EXPECT_TRUE(QFile::exists(platform.host(QStringLiteral("C:\\dst\\Daily\\src\\a.txt"))));
    for (int second = 2; second < 10; ++second)
        at(3, 2, 10, 0, second), tick();
    EXPECT_EQ(runs(job), 1);
    EXPECT_EQ(host.counts, (TSchedulerCounts{1, 0, 0}));
    EXPECT_TRUE(host.notices.isEmpty());
}

TEST_F(SchedulerTest, AMissedStartIsDroppedAndSaidOnce) {
    TJob_FilesAndFolders& job = addJob(QStringLiteral("Daily"), {QStringLiteral("10:00:00")});
    job.LastJobResult.StartTime = moment(3, 1, 10, 0, 1);
    for (int second : {7, 8, 9})
        at(3, 2, 10, 0, second), tick();
    EXPECT_EQ(runs(job), 0);
    ASSERT_EQ(host.notices.size(), 1);
    EXPECT_TRUE(host.notices[0].contains(QStringLiteral("\"Daily\"")));
    EXPECT_EQ(TakeEventTexts().filter(QStringLiteral("was missed")).size(), 1);
    // The next day's start runs, and its own miss would be said again.
    at(3, 3, 10, 0, 1), tick();
    EXPECT_EQ(runs(job), 1);
}

TEST_F(SchedulerTest, CatchingUpAfterDaysOffRunsOnce) {
    TJob_FilesAndFolders& job = addJob(
        QStringLiteral("Daily"), {QStringLiteral("10:00:00"), QStringLiteral("14:00:00")}, true);
    job.LastJobResult.StartTime = moment(3, 1, 9, 0, 0);
    for (int minute = 0; minute < 3; ++minute)
        at(3, 4, 15, minute, 0), tick();
    EXPECT_EQ(runs(job), 1);
}

TEST_F(SchedulerTest, ASaveAfterTheMomentKeepsItFromRunning) {
    TJob_FilesAndFolders& job = addJob(QStringLiteral("Daily"), {QStringLiteral("10:00:00")}, true);
    job.LastJobResult.StartTime = moment(3, 1, 10, 0, 1);
    job.SchedulingSettings.LastModificationDateTime = moment(3, 2, 10, 0, 30);
    at(3, 2, 10, 0, 31), tick();
    at(3, 2, 18, 0, 0), tick();
    EXPECT_EQ(runs(job), 0);
    at(3, 3, 10, 0, 1), tick();
    EXPECT_EQ(runs(job), 1);
}

// A run that lasts past the next start: with catch-up the job starts again right after it,
// without it that start is dropped.
TEST_F(SchedulerTest, ARunLastingPastTheNextStart) {
    for (const bool catchUp : {true, false}) {
        SCOPED_TRACE(catchUp);
        removeJobs();
        TJob_FilesAndFolders& job =
            addJob(QStringLiteral("Long"), {QStringLiteral("10:00:00"), QStringLiteral("10:30:00")},
                   catchUp);
        job.LastJobResult.StartTime = moment(3, 2, 10, 0, 1);
        job.JobStatus = jsRunning; // the 10:00 run goes on
        at(3, 2, 10, 30, 1), tick();
        at(3, 2, 10, 45, 0), tick();
        EXPECT_EQ(host.counts.Active, 1);
        job.JobStatus = jsNone; // and ends at 10:45
        at(3, 2, 10, 45, 1), tick();
        EXPECT_EQ(runs(job), catchUp ? 1 : 0);
    }
}

TEST_F(SchedulerTest, OneAtATimeInCatalogueOrderOrTogether) {
    for (const bool oneAtATime : {true, false}) {
        SCOPED_TRACE(oneAtATime);
        removeJobs();
        Options.Processing.RunOnlyOneJobAtATime = oneAtATime;
        TJob_FilesAndFolders& first = addJob(QStringLiteral("First"), {QStringLiteral("10:00:00")});
        TJob_FilesAndFolders& second =
            addJob(QStringLiteral("Second"), {QStringLiteral("10:00:00")});
        first.LastJobResult.StartTime = second.LastJobResult.StartTime = moment(3, 1, 10, 0, 1);
        at(3, 2, 10, 0, 1), tick(false);
        EXPECT_NE(first.JobStatus.load(), jsWaiting);
        EXPECT_EQ(second.JobStatus.load() == jsWaiting, oneAtATime);
        first.WaitForWorker();
        second.WaitForWorker();
        at(3, 2, 10, 0, 2), tick();
        EXPECT_EQ(runs(first), 1);
        EXPECT_EQ(runs(second), 1);
    }
}

TEST_F(SchedulerTest, ADriveImageWaitsUntilNothingElseRuns) {
    TJob_FilesAndFolders& files = addJob(QStringLiteral("Files"), {QStringLiteral("10:00:00")});
    auto& image = addJob<TJob_DriveImage>(QStringLiteral("Image"), {QStringLiteral("10:00:00")});
    files.LastJobResult.StartTime = image.LastJobResult.StartTime = moment(3, 1, 10, 0, 1);
    at(3, 2, 10, 0, 1), tick(false);
    EXPECT_EQ(image.JobStatus.load(), jsWaiting);
    files.WaitForWorker();
    at(3, 2, 10, 0, 2), tick();
    EXPECT_FALSE(platform.children().piped.empty()); // the imaging tool ran
    EXPECT_TRUE(platform.children().elevated.empty());
}

// Not elevated: a due image starts an elevated instance for it ("/backup" and the name), and
// a scheduled image job with nothing to do asks once for an administrator restart. A declined
// prompt keeps the work in this instance.
TEST_F(SchedulerTest, ElevatedRestarts) {
    AppFlags().Elevated = false;
    auto& image = addJob<TJob_DriveImage>(QStringLiteral("Image"), {QStringLiteral("10:00:00")});
    image.LastJobResult.StartTime = moment(3, 2, 10, 0, 1);
    at(3, 2, 12, 0, 0), tick();
    ASSERT_EQ(platform.children().elevated.size(), 1u);
    EXPECT_EQ(platform.children().elevated[0].arguments, QStringList{QStringLiteral("/admin")});
    EXPECT_TRUE(AppFlags().Quitting);
    EXPECT_EQ(host.closed, 1);

    // Declined: the user is not asked again, and the image runs here.
    AppFlags().Quitting = false;
    AppFlags().Elevated = false;
    platform.children().elevatedAnswer = 5;
    image.LastJobResult.StartTime = moment(3, 1, 10, 0, 1);
    at(3, 2, 10, 0, 1), tick();
    ASSERT_EQ(platform.children().elevated.size(), 2u);
    EXPECT_EQ(platform.children().elevated[1].arguments,
              (QStringList{QStringLiteral("/backup"), QStringLiteral("Image")}));
    EXPECT_FALSE(AppFlags().Quitting);
    EXPECT_TRUE(host.timerEnabled);
    EXPECT_EQ(platform.children().piped.size(), 1u);
    for (int second = 2; second < 5; ++second)
        at(3, 2, 10, 0, second), tick();
    // The administrator restart was tried (and declined) after the run: never again.
    EXPECT_EQ(platform.children().elevated.size(), 3u);
    EXPECT_TRUE(AppFlags().Elevated);
}

TEST_F(SchedulerTest, PowerOffAfterTheDaysLastRunOnceEveryJobIsIdle) {
    TJob_FilesAndFolders& job =
        addJob(QStringLiteral("Daily"), {QStringLiteral("09:00:00"), QStringLiteral("18:00:00")});
    job.SchedulingSettings.ShutdownPCInTheEnd = true;
    TJob_FilesAndFolders& other = addJob(QStringLiteral("Other"), {});
    job.LastJobResult.StartTime = moment(3, 1, 18, 0, 1);
    at(3, 2, 9, 0, 1), tick();
    EXPECT_EQ(runs(job), 1);
    EXPECT_FALSE(scheduler.ShutdownPending());
    at(3, 2, 18, 0, 1), tick();
    EXPECT_EQ(runs(job), 2);
    EXPECT_TRUE(scheduler.ShutdownPending());
    EXPECT_EQ(host.countdownsShown, 0); // the run was going on at that tick
    other.JobStatus = jsPaused;         // another job is not idle yet
    at(3, 2, 18, 0, 2), tick();
    EXPECT_EQ(host.countdownsShown, 0);
    other.JobStatus = jsNone;
    at(3, 2, 18, 0, 3), tick();
    EXPECT_EQ(host.countdownsShown, 1);
    EXPECT_FALSE(host.timerEnabled);

    scheduler.CancelShutdown();
    EXPECT_FALSE(scheduler.ShutdownPending());
    EXPECT_TRUE(host.timerEnabled);
    at(3, 2, 18, 0, 4), tick();
    EXPECT_EQ(host.countdownsShown, 1);
}

// Sleep is blocked from the first tick with a job running, waiting or (with the option)
// scheduled later today or tomorrow, and released at the first tick with none of these.
TEST_F(SchedulerTest, SleepBlockedAndReleased) {
    TJob_FilesAndFolders& job = addJob(QStringLiteral("Mid-month"), {QStringLiteral("10:00:00")});
    job.SchedulingSettings.SchedulingType = stDaysOfMonth;
    job.SchedulingSettings.DaysOfMonth[15] = true;
    job.LastJobResult.StartTime = moment(2, 15, 10, 0, 1);
    FakeSleepInhibitor& sleep = platform.sleepInhibitor();
    struct Step {
        bool option;
        int day, hour;
        TJobStatus status;
        bool blocked;
    };
    const Step steps[] = {
        {true, 13, 12, jsNone, false},   // nothing before the day after tomorrow
        {true, 14, 9, jsNone, true},     // tomorrow
        {true, 15, 9, jsNone, true},     // later today
        {true, 15, 11, jsRunning, true}, // running
        {true, 15, 12, jsNone, false},   // done, nothing until next month
        {false, 15, 13, jsWaiting, true}, {false, 15, 14, jsNone, false},
        {false, 14, 9, jsNone, false}, // scheduled, but the option is off
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "day " << s.day << " hour " << s.hour);
        Options.General.BlockSleepModeifJobIsScheduled = s.option;
        job.JobStatus = s.status;
        at(3, s.day, s.hour, 0, 0), tick();
        EXPECT_EQ(sleep.blocked, s.blocked);
        EXPECT_EQ(scheduler.SleepBlocked(), s.blocked);
    }
    EXPECT_EQ(sleep.blocks, 2);
    EXPECT_EQ(sleep.releases, 2);
    job.JobStatus = jsNone;
}

TEST_F(SchedulerTest, TheThirtyFirstNeverComesInApril) {
    TJob_FilesAndFolders& job =
        addJob(QStringLiteral("Month end"), {QStringLiteral("10:00:00")}, true);
    job.SchedulingSettings.SchedulingType = stDaysOfMonth;
    job.SchedulingSettings.DaysOfMonth[31] = true;
    job.LastJobResult.StartTime = moment(3, 31, 10, 0, 1);
    for (int day = 1; day <= 30; ++day)
        at(4, day, 10, 0, 1), tick();
    EXPECT_EQ(runs(job), 0);
    at(5, 31, 10, 0, 1), tick();
    EXPECT_EQ(runs(job), 1);
}

TEST_F(SchedulerTest, ADamagedTimetableEntryNeverStopsTheTick) {
    TJob_FilesAndFolders& job =
        addJob(QStringLiteral("Damaged"), {QStringLiteral("10:00:00"), QStringLiteral("1O:3O:00")});
    job.SchedulingSettings.ShutdownPCInTheEnd = true;
    job.LastJobResult.StartTime = moment(3, 1, 10, 0, 1);
    at(3, 2, 10, 0, 1), tick();
    at(3, 2, 10, 0, 2), tick();
    EXPECT_EQ(runs(job), 1);
    // The last readable entry counts as the day's last start.
    EXPECT_TRUE(scheduler.ShutdownPending());
    const QStringList said = TakeEventTexts().filter(QStringLiteral("1O:3O:00"));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("\"Damaged\"")));
}

// A run that ends with errors and a cancelled run are told once each.
TEST_F(SchedulerTest, NoticesOfRunsThatWentWrong) {
    TJob_FilesAndFolders& job = addJob(QStringLiteral("Broken"), {QStringLiteral("10:00:00")});
    job.LastJobResult.StartTime = moment(3, 1, 10, 0, 1);
    platform.faults().failAlways(FsOp::CopyFile, QStringLiteral("C:\\src\\a.txt"), 5);
    at(3, 2, 10, 0, 1), tick();
    at(3, 2, 10, 0, 2), tick();
    at(3, 2, 10, 0, 3), tick();
    ASSERT_EQ(host.notices.size(), 1);
    EXPECT_TRUE(host.notices[0].contains(QStringLiteral("error")));

    job.SettingsDamaged = true; // such a run ends cancelled at once
    job.JobStatus = jsWaiting;
    at(3, 2, 11, 0, 0), tick();
    at(3, 2, 11, 0, 1), tick();
    at(3, 2, 11, 0, 2), tick();
    ASSERT_EQ(host.notices.size(), 2);
    EXPECT_TRUE(host.notices[1].contains(QStringLiteral("cancelled")));
    EXPECT_EQ(host.counts.Cancelled, 1);
}

TEST_F(SchedulerTest, ATickDoesNotRunInsideItselfNorWhileQuitting) {
    addJob(QStringLiteral("Daily"), {QStringLiteral("10:00:00")});
    host.duringRefresh = [this] {
        EXPECT_TRUE(scheduler.TickBusy());
        scheduler.Tick(); // a message pump inside the tick
    };
    at(3, 2, 12, 0, 0), tick();
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_FALSE(scheduler.TickBusy());
    AppFlags().Quitting = true;
    tick();
    EXPECT_EQ(host.refreshes, 1);
}

// The clocks' own days, in a zone that has them: a start the clocks skip runs once at the first
// tick after the jump, one they repeat runs once. The zone is read once per process, so the
// checks run in a child process in that zone.
TEST_F(SchedulerTest, DaylightSavingDays) {
    if (!InTimeZone(QStringLiteral("Europe/Berlin")))
        return;
    TJob_FilesAndFolders& job = addJob(QStringLiteral("Night"), {QStringLiteral("02:30:00")});
    job.LastJobResult.StartTime = moment(3, 27, 2, 30, 1);
    // 28 March: 02:00 becomes 03:00. The first tick after the jump is on time.
    at(3, 28, 1, 59, 59), tick();
    EXPECT_EQ(MsSinceWallClockMoment(moment(3, 28, 2, 30, 0),
                                     QDateTime(QDate(2027, 3, 28), QTime(3, 0, 2))),
              2000);
    at(3, 28, 3, 0, 1), tick();
    at(3, 28, 3, 0, 2), tick();
    EXPECT_EQ(runs(job), 1);

    // 31 October: 03:00 becomes 02:00 again; 02:30 comes twice and runs once.
    const QDateTime firstPass(QDate(2027, 10, 31), QTime(2, 30, 1));
    const QDateTime secondPass = firstPass.addSecs(3600);
    ASSERT_EQ(secondPass.time(), QTime(2, 30, 1));
    platform.clock().set(firstPass), tick();
    EXPECT_EQ(runs(job), 2);
    platform.clock().set(secondPass), tick();
    platform.clock().set(secondPass.addSecs(1)), tick();
    EXPECT_EQ(runs(job), 2);
    EXPECT_TRUE(host.notices.isEmpty());
}

// A due run that the job's conditions hold back waits past the missed-start window, says why
// once, and starts when the condition clears; a run by hand meanwhile does what it waited for.
TEST_F(SchedulerTest, ARunHeldBackOnBatteryStartsOnACOnce) {
    TJob_FilesAndFolders& job = addJob(QStringLiteral("Daily"), {QStringLiteral("10:00:00")});
    job.LastJobResult.StartTime = moment(3, 1, 10, 0, 1);
    job.OwnOptions.NotOnBattery = true;
    platform.powerSource().current = {true, true, 80};
    for (int second : {1, 2, 30})
        at(3, 2, 10, 0, second), tick();
    EXPECT_EQ(runs(job), 0);
    ASSERT_EQ(host.notices.size(), 1);
    EXPECT_TRUE(host.notices[0].contains(QStringLiteral("battery")))
        << host.notices[0].toStdString();
    EXPECT_EQ(TakeEventTexts().filter(QStringLiteral("on battery")).size(), 1);
    platform.powerSource().current = {true, false, 80};
    at(3, 2, 11, 0, 0), tick();
    EXPECT_EQ(runs(job), 1);
    EXPECT_EQ(TakeEventTexts().filter(QStringLiteral("starts now")).size(), 1);
    at(3, 2, 11, 0, 1), tick();
    EXPECT_EQ(runs(job), 1);

    // Held the next day, then run by hand: the held start is done with, not run again.
    platform.powerSource().current = {true, true, 80};
    at(3, 3, 10, 0, 1), tick();
    EXPECT_EQ(runs(job), 1);
    at(3, 3, 10, 5, 0);
    StartBackupRun(job);
    job.WaitForWorker();
    platform.powerSource().current = {true, false, 80};
    at(3, 3, 10, 6, 0), tick();
    EXPECT_EQ(runs(job), 1);
}

// Over a metered connection a share job waits and a drive job runs.
TEST_F(SchedulerTest, AMeteredNetworkHoldsBackAShareJobOnly) {
    QDir().mkpath(platform.host(QStringLiteral("C:\\nas")));
    ASSERT_TRUE(platform.shares().addShare(QStringLiteral("\\\\nas\\backup"),
                                           platform.host(QStringLiteral("C:\\nas"))));
    TJob_FilesAndFolders& share = addJob(QStringLiteral("Share"), {QStringLiteral("10:00:00")});
    share.DestinationType = dtNetwork;
    share.DestinationPath = QStringLiteral("\\\\nas\\backup");
    TJob_FilesAndFolders& drive = addJob(QStringLiteral("Drive"), {QStringLiteral("10:00:00")});
    for (TJob* job : {static_cast<TJob*>(&share), static_cast<TJob*>(&drive)}) {
        job->LastJobResult.StartTime = moment(3, 1, 10, 0, 1);
        job->OwnOptions.NotOnMeteredNetwork = true;
    }
    platform.network().current = NetworkMetered::Yes;
    at(3, 2, 10, 0, 1), tick();
    EXPECT_EQ(runs(share), 0);
    EXPECT_EQ(runs(drive), 1);
    ASSERT_EQ(host.notices.size(), 1);
    EXPECT_TRUE(host.notices[0].contains(QStringLiteral("\"Share\" waits: the network connection "
                                                        "is metered")));
    platform.network().current = NetworkMetered::No;
    at(3, 2, 10, 0, 2), tick();
    EXPECT_EQ(runs(share), 1);
    EXPECT_TRUE(QFile::exists(platform.host(QStringLiteral("C:\\nas\\Share\\src\\a.txt"))));
}

// A job without a timetable that starts when its destination folder appears on a mounted
// drive: at most once a day, or every time.
TEST_F(SchedulerTest, StartsWhenTheDestinationAppearsOncePerPeriod) {
    const QString folder = platform.host(QStringLiteral("C:\\drive\\dst"));
    for (const TOnConnectPeriod period : {TOnConnectPeriod::Daily, TOnConnectPeriod::Every}) {
        SCOPED_TRACE(int(period));
        removeJobs();
        QDir(folder).removeRecursively();
        TJob_FilesAndFolders& job = addJob(OnConnectPeriodWord(period), {});
        job.SchedulingSettings.SchedulingType = stDisabled;
        job.DestinationPath = QStringLiteral("C:\\drive\\dst");
        job.OwnOptions.RunWhenDestinationAppears = period;
        const auto plugIn = [&](bool in) {
            if (in)
                QDir().mkpath(folder);
            else
                QDir(folder).removeRecursively();
            platform.mounts().change();
        };
        at(3, 2, 9, 0, 0), tick();
        plugIn(true), at(3, 2, 9, 0, 1), tick();
        at(3, 2, 9, 0, 2), tick();
        EXPECT_EQ(runs(job), 1);
        plugIn(false), at(3, 2, 9, 0, 3), tick();
        plugIn(true), at(3, 2, 9, 0, 4), tick();
        EXPECT_EQ(runs(job), period == TOnConnectPeriod::Every ? 2 : 1);
        plugIn(false), at(3, 3, 9, 0, 0), tick();
        plugIn(true), at(3, 3, 9, 0, 1), tick();
        EXPECT_EQ(runs(job), period == TOnConnectPeriod::Every ? 3 : 2);
        // A change of the table that leaves the folder where it was starts nothing.
        platform.mounts().change(), at(3, 3, 9, 0, 2), tick();
        EXPECT_EQ(runs(job), period == TOnConnectPeriod::Every ? 3 : 2);
    }
    // Plugged in before the program started: a daily job counts that as appearing, an
    // every-time one waits for the next plug-in.
    for (const TOnConnectPeriod period : {TOnConnectPeriod::Daily, TOnConnectPeriod::Every}) {
        removeJobs();
        TScheduler fresh(catalogue, host, TSchedulerSetup{});
        TJob_FilesAndFolders& job = addJob(QStringLiteral("Stick"), {});
        job.SchedulingSettings.SchedulingType = stDisabled;
        job.DestinationPath = QStringLiteral("C:\\drive\\dst");
        job.OwnOptions.RunWhenDestinationAppears = period;
        at(3, 9, 9, 0, 0);
        fresh.Tick();
        job.WaitForWorker();
        EXPECT_EQ(job.LastJobResult.StartTime > 0, period == TOnConnectPeriod::Daily);
    }
}

// A share is asked on a thread of its own, once a minute: the job starts at the first answer
// after the share came back.
TEST_F(SchedulerTest, AShareIsAskedOnceAMinuteAndStartsTheJobWhenItAnswers) {
    const QString folder = platform.host(QStringLiteral("C:\\nas"));
    ASSERT_TRUE(platform.shares().addShare(QStringLiteral("\\\\nas\\backup"), folder));
    TJob_FilesAndFolders& job = addJob(QStringLiteral("NAS"), {});
    job.SchedulingSettings.SchedulingType = stDisabled;
    job.DestinationType = dtNetwork;
    job.DestinationPath = QStringLiteral("\\\\nas\\backup");
    job.OwnOptions.RunWhenDestinationAppears = TOnConnectPeriod::Every;
    // A tick that starts a probe, and the one that reads its answer.
    const auto probe = [&] {
        at(3, 2, 9, 0, 0), tick();
        QThread::msleep(300);
        tick();
    };
    probe(); // the share does not answer
    QDir().mkpath(folder);
    probe(); // not asked again within the minute
    EXPECT_EQ(runs(job), 0);
    platform.clock().advanceMs(TDestinationWatch::kSharePollMs);
    probe();
    EXPECT_EQ(runs(job), 1);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/NAS/src/a.txt")));
}

TEST_F(SchedulerTest, AnOverdueJobIsSaidOnceADayAndMarkedInItsRow) {
    TJob_FilesAndFolders& job = addJob(QStringLiteral("Stick"), {});
    job.SchedulingSettings.SchedulingType = stDisabled;
    job.OwnOptions.OverdueDays = 7;
    job.LastJobResult.StartTime = moment(3, 1, 9, 0, 0);
    job.LastJobResult.EndTime = moment(3, 1, 9, 5, 0);
    at(3, 8, 12, 0, 0), tick();
    EXPECT_TRUE(host.notices.isEmpty());
    EXPECT_EQ(JobRowTexts(JobRowStateOf(job, false), QLocale::c()).Cells[3],
              QStringLiteral("Finished on ") +
                  DateTimeText(FromTDateTime(job.LastJobResult.EndTime), QLocale::c()));
    for (int hour : {9, 10, 23})
        at(3, 9, hour, 0, 0), tick();
    ASSERT_EQ(host.notices.size(), 1);
    EXPECT_EQ(host.notices[0], QStringLiteral("No run of \"Stick\" has finished for 8 days."));
    const TJobRowTexts texts = JobRowTexts(JobRowStateOf(job, false), QLocale::c());
    EXPECT_TRUE(texts.Cells[3].endsWith(QStringLiteral(" - Overdue: no run for 8 days")))
        << texts.Cells[3].toStdString();
    EXPECT_EQ(texts.Tint, TRowTint::Warnings);
    at(3, 10, 0, 0, 1), tick();
    EXPECT_EQ(host.notices.size(), 2);
}

// A tmpfs mounted during the test (where mounting is not allowed, a stand-in mount table the
// platform reads for tests) brings the destination folder: the job starts within two seconds
// of the change, and once a day however often the drive comes back.
TEST_F(SchedulerTest, StartsWhenADriveIsMountedOnTheRealMountTable) {
    const QString staging = platform.host(QStringLiteral("C:\\staging"));
    const QString drive = platform.host(QStringLiteral("C:\\drive"));
    const QString standIn = platform.host(QStringLiteral("C:\\mountinfo"));
    QDir().mkpath(staging);
    QDir().mkpath(drive);
    const bool real =
        ::mount("zembra-test", QFile::encodeName(staging).constData(), "tmpfs", 0, "size=1m") == 0;
    // Whatever happens, nothing stays mounted over the test's folders.
    struct TUnmount {
        QByteArray staging, drive;
        ~TUnmount() {
            ::umount2(drive.constData(), MNT_DETACH);
            ::umount2(staging.constData(), MNT_DETACH);
        }
    } unmount{real ? QFile::encodeName(staging) : QByteArray(),
              real ? QFile::encodeName(drive) : QByteArray()};
    std::cout << (real ? "[ mount    ] a tmpfs mounted on the real mount table\n"
                       : "[ mount    ] mounting is not allowed here: a stand-in mount table\n");
    if (!real) {
        QFile(standIn).open(QIODevice::WriteOnly);
        qputenv("ZEMBRA_MOUNTINFO", QFile::encodeName(standIn));
    }
    QDir().mkpath(staging + QStringLiteral("/dst"));
    int changes = 0;
    const auto plug = [&](bool in) {
        if (real) {
            if (in)
                ASSERT_EQ(::mount(QFile::encodeName(staging).constData(),
                                  QFile::encodeName(drive).constData(), nullptr, MS_BIND, nullptr),
                          0);
            else
                ASSERT_EQ(::umount2(QFile::encodeName(drive).constData(), MNT_DETACH), 0);
            return;
        }
        if (in)
            QDir().mkpath(drive + QStringLiteral("/dst"));
        else
            QDir(drive + QStringLiteral("/dst")).removeRecursively();
        QFile table(standIn);
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write(QByteArray::number(++changes));
    };
    platform.platform().mounts = std::make_unique<HostMountTable>();
    qunsetenv("ZEMBRA_MOUNTINFO");

    TJob_FilesAndFolders& job = addJob(QStringLiteral("Stick"), {});
    job.SchedulingSettings.SchedulingType = stDisabled;
    job.DestinationPath = QStringLiteral("C:\\drive\\dst");
    job.OwnOptions.RunWhenDestinationAppears = TOnConnectPeriod::Daily;
    at(3, 2, 9, 0, 0);
    // Ticks as the window's timer gives them, for `ms` of real time; when the job started.
    const auto tickFor = [&](int ms) -> qint64 {
        QElapsedTimer timer;
        timer.start();
        qint64 started = -1;
        while (timer.elapsed() < ms) {
            const int before = runs(job);
            tick();
            if (runs(job) > before && started < 0)
                started = timer.elapsed();
            QThread::msleep(100);
        }
        return started;
    };
    tickFor(300);
    EXPECT_EQ(runs(job), 0);
    plug(true);
    const qint64 startedAfter = tickFor(2500);
    EXPECT_EQ(runs(job), 1);
    EXPECT_GE(startedAfter, 0);
    EXPECT_LT(startedAfter, 2000);
    EXPECT_TRUE(QFile::exists(drive + QStringLiteral("/dst/Stick/src/a.txt")));
    plug(false);
    tickFor(500);
    plug(true);
    tickFor(1500);
    EXPECT_EQ(runs(job), 1);
    platform.platform().mounts.reset();
}

TEST(ShutdownCountdownTest, CountsDownThenPowersOffOrGivesWay) {
    TestPlatform platform;
    AppFlags().Quitting = false;
    TShutdownCountdown countdown;
    countdown.Start();
    EXPECT_EQ(countdown.Remaining(), 60);
    EXPECT_TRUE(countdown.Message().contains(QStringLiteral("after 60 seconds")));
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(countdown.Tick(), TShutdownCountdown::TStep::Counting);
    EXPECT_TRUE(countdown.Message().contains(QStringLiteral("after 45 seconds")));
    // "Shutdown" at 45 seconds: the next second powers off.
    countdown.ShutdownNow();
    EXPECT_TRUE(platform.power().requests.isEmpty());
    EXPECT_EQ(countdown.Tick(), TShutdownCountdown::TStep::PoweredOff);
    EXPECT_EQ(platform.power().requests, QStringList{QStringLiteral("power off")});
    EXPECT_TRUE(AppFlags().Quitting);

    // A second showing starts from the full minute; a refusal gives way.
    countdown.Start();
    EXPECT_EQ(countdown.Remaining(), 60);
    platform.power().powerOffAnswer = false;
    countdown.ShutdownNow();
    EXPECT_EQ(countdown.Tick(), TShutdownCountdown::TStep::Refused);
    AppFlags().Quitting = false;
}

} // namespace
} // namespace zembra::test
