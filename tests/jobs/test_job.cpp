/*
 * Checks behaviour shared by jobs, through the files-and-folders and drive-image kinds. It covers
 * constructor defaults, the stored numbers of the enumerations, the status changes that Pause and
 * Cancel make and the events Cancel adds, and copying the global Options into a job's own options.
 * It also covers translation through the job's own table and the bounded current-path holder read
 * from another thread. Some tests change the global Options and AppFlags directly. Cancel tests
 * take the events they expect from the pending events log.
 */
#include "base/uAppFlags.h"
#include "base/uEventsLog.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJob.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zembra;

namespace {

// The fixture holds only a test platform, whose clock supplies the time that Cancel stamps into
// the job result.
class JobTest : public ::testing::Test {
protected:
    test::TestPlatform platform;
};

} // namespace

TEST_F(JobTest, NewJobsHaveTheirKindsDefaults) {
    TJob_FilesAndFolders files(QStringLiteral("Docs"));
    EXPECT_EQ(files.stJobName, QStringLiteral("Docs"));
    EXPECT_EQ(files.JobStatus, jsNone);
    EXPECT_EQ(files.JobOperation, joBackup);
    EXPECT_EQ(files.Settings.Backup.BackupType, btInc);
    EXPECT_EQ(files.Settings.Backup.PerformFullBackup_EveryCopies, 5);
    EXPECT_EQ(files.Settings.Backup.NumberFullCopiesToKeep, 10);
    EXPECT_FALSE(files.Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup);
    EXPECT_EQ(files.Settings.Sources.FilterType, ftNoFilters);
    EXPECT_TRUE(files.NewSubfolderIsCreatedForEachBackup);
    EXPECT_TRUE(files.CanPause);
    EXPECT_EQ(files.CurrentFileOperationType, atNone);
    EXPECT_EQ(files.DestinationType, dtExternalDevice);
    EXPECT_EQ(files.SchedulingSettings.SchedulingType, stDisabled);
    // The days are indexed from 1, 1 to 7 and 1 to 31, so index 0 is never checked.
    for (int d = 1; d <= 7; ++d)
        EXPECT_FALSE(files.SchedulingSettings.DaysOfWeek[d]);
    for (int d = 1; d <= 31; ++d)
        EXPECT_FALSE(files.SchedulingSettings.DaysOfMonth[d]);
    EXPECT_EQ(files.LastJobResult.StartTime, 0);
    EXPECT_EQ(files.LastJobResult.EndTime, 0);
    EXPECT_TRUE(files.CurrentFileOperationPath.Text().isEmpty());
    EXPECT_FALSE(files.NetworkConnection);

    TJob_DriveImage image(QStringLiteral("System"));
    EXPECT_FALSE(image.CanPause);
    EXPECT_FALSE(image.NewSubfolderIsCreatedForEachBackup);
    EXPECT_EQ(image.Settings.NumberOfBackupVersionsToKeep, QStringLiteral("3"));
    EXPECT_FALSE(image.Settings.AutocleanOldBackups);
    EXPECT_TRUE(image.Settings.SourceDrivesList.isEmpty());
}

TEST_F(JobTest, EnumerationsKeepTheirStoredNumbers) {
    // The job files store these numbers; their order must never change.
    EXPECT_EQ(int(jsPaused), 4);
    EXPECT_EQ(int(atNone_WaitingForReconnection), 9);
    EXPECT_EQ(int(atNone), 10);
    EXPECT_EQ(int(orERROR_RemoteAccess), 2);
    EXPECT_EQ(int(btInc), 2);
    EXPECT_EQ(int(ftExclude), 2);
    EXPECT_EQ(int(stDaysOfMonth), 2);
    EXPECT_EQ(int(joRemove), 4);
    // TJobStatus occupies a single byte.
    EXPECT_EQ(sizeof(TJobStatus), 1u);
}

// Pause changes only a running job whose kind can pause, moving it from jsRunning to jsPaused. A
// drive-image job has CanPause false, so it stays running. Every other status is left unchanged.
TEST_F(JobTest, PauseOnlyPausesARunningJobThatCanPause) {
    TJob_FilesAndFolders files(QStringLiteral("A"));
    TJob_DriveImage image(QStringLiteral("B"));
    struct Case {
        TJob* job;
        TJobStatus before;
        TJobStatus after;
    };
    const Case cases[] = {
        {&files, jsRunning, jsPaused},  {&files, jsNone, jsNone},
        {&files, jsWaiting, jsWaiting}, {&files, jsCancelling, jsCancelling},
        {&image, jsRunning, jsRunning},
    };
    for (const Case& c : cases) {
        c.job->JobStatus = c.before;
        c.job->Pause();
        EXPECT_EQ(c.job->JobStatus, c.after) << int(c.before);
    }
}

// A job still waiting to start is not cancelled mid-run. It returns to jsNone with StartTime and
// EndTime both set to the clock's current time, drops its old log, leaves the cancel flag at 0 and
// adds no event.
TEST_F(JobTest, CancelWaitingJobServesTheStartWithoutEvent) {
    TJob_FilesAndFolders job(QStringLiteral("A"));
    job.JobStatus = jsWaiting;
    job.LastJobResult.Log << QStringLiteral("old line");
    job.Cancel();
    EXPECT_EQ(job.JobStatus, jsNone);
    EXPECT_GT(job.LastJobResult.StartTime, 0);
    EXPECT_EQ(job.LastJobResult.StartTime, job.LastJobResult.EndTime);
    EXPECT_EQ(job.LastJobResult.StartTime, ToTDateTime(platform.clock().now()));
    EXPECT_TRUE(job.LastJobResult.Log.isEmpty());
    EXPECT_EQ(job.CancelCurrentFileOperation, 0);
    EXPECT_TRUE(EventsLog().TakePending().isEmpty());
}

// A running or paused job moves to jsCancelling, sets every bit of the cancel flag and adds
// exactly one event, ending in ": Cancelling (" followed by the job's name and ")".
TEST_F(JobTest, CancelRunningOrPausedJobRaisesFlagAndAddsOneEvent) {
    for (TJobStatus status : {jsRunning, jsPaused}) {
        TJob_FilesAndFolders job(QStringLiteral("Photos"));
        job.JobStatus = status;
        job.Cancel();
        EXPECT_EQ(job.JobStatus, jsCancelling);
        EXPECT_EQ(job.CancelCurrentFileOperation, -1); // all bits set
        const QStringList events = EventsLog().TakePending();
        ASSERT_EQ(events.size(), 1);
        EXPECT_TRUE(events[0].endsWith(QStringLiteral(": Cancelling (Photos)")))
            << events[0].toStdString();
    }
}

// Cancelling a job that is idle or already cancelling leaves its status and start time alone and
// adds no event.
TEST_F(JobTest, CancelOnIdleOrCancellingJobDoesNothing) {
    for (TJobStatus status : {jsNone, jsCancelling}) {
        TJob_FilesAndFolders job(QStringLiteral("A"));
        job.JobStatus = status;
        job.Cancel();
        EXPECT_EQ(job.JobStatus, status);
        EXPECT_EQ(job.LastJobResult.StartTime, 0);
        EXPECT_TRUE(EventsLog().TakePending().isEmpty());
    }
}

// Calling OptionsToJobOptions twice still leaves 2 excluded folders, so it replaces the options
// rather than appending to them. Later changes to the global list and to a nested translation
// entry do not reach the job, which keeps 2 entries and "Ja".
TEST_F(JobTest, OptionsToJobOptionsIsADeepCopyAndDoesNotAccumulate) {
    Options.ExcludedDirs = QStringList{QStringLiteral("C:\\proc"), QStringLiteral("C:\\sys")};
    Options.Language.Translations = {{QStringLiteral("English"), QStringLiteral("Yes")},
                                     {QStringLiteral("Deutsch"), QStringLiteral("Ja")}};
    Options.Processing.IfDestinationNotAvailable_Retry_Times = 7;
    TJob_FilesAndFolders job(QStringLiteral("A"));
    job.OptionsToJobOptions();
    job.OptionsToJobOptions();
    EXPECT_EQ(job.JobOptions.ExcludedDirs, Options.ExcludedDirs);
    EXPECT_EQ(job.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times, 7);

    Options.ExcludedDirs.append(QStringLiteral("C:\\dev"));
    Options.Language.Translations[1][1] = QStringLiteral("Jawohl");
    EXPECT_EQ(job.JobOptions.ExcludedDirs.size(), 2);
    EXPECT_EQ(job.JobOptions.Language.Translations[1][1], QStringLiteral("Ja"));
}

TEST_F(JobTest, TranslateTextUsesTheJobsOwnTable) {
    TJob_FilesAndFolders job(QStringLiteral("A"));
    // Each row is one language: its name, a code, and then one text per column. Row 0 is English,
    // so its texts are the keys that TranslateText looks up.
    job.JobOptions.Language.Translations = {
        {QStringLiteral("English"), QStringLiteral("en"), QStringLiteral("Yes"),
         QStringLiteral("No")},
        {QStringLiteral("Deutsch"), QStringLiteral("de"), QStringLiteral("Ja"), QString()}};
    const QString yes = QStringLiteral("Yes");
    const QString no = QStringLiteral("No");
    const QString other = QStringLiteral("Other");

    job.JobOptions.Language.iLanguage = 0;
    EXPECT_EQ(job.TranslateText(yes), yes);
    job.JobOptions.Language.iLanguage = 1;
    EXPECT_EQ(job.TranslateText(yes), QStringLiteral("Ja"));
    // "No" has an empty German entry, so the English text comes back unchanged.
    EXPECT_EQ(job.TranslateText(no), no);       // empty translation
    EXPECT_EQ(job.TranslateText(other), other); // not a key
    // The global table is not consulted.
    Options.Language = TLanguageOptions{};
    EXPECT_EQ(job.TranslateText(yes), QStringLiteral("Ja"));
    // While the program quits, texts stay English.
    AppFlags().Quitting = true;
    EXPECT_EQ(job.TranslateText(yes), yes);
    AppFlags().Quitting = false;
}

// Set keeps only the first 256 characters, so a 303-character path reads back cut to 256. A
// shorter path replaces it whole, and Clear leaves it empty.
TEST_F(JobTest, CurrentPathKeepsTheFirst256Characters) {
    TJob_FilesAndFolders job(QStringLiteral("A"));
    const QString longPath = QStringLiteral("C:\\") + QString(300, QLatin1Char('x'));
    job.CurrentFileOperationPath.Set(longPath);
    EXPECT_EQ(job.CurrentFileOperationPath.Text(), longPath.left(256));
    job.CurrentFileOperationPath.Set(QStringLiteral("C:\\short"));
    EXPECT_EQ(job.CurrentFileOperationPath.Text(), QStringLiteral("C:\\short"));
    job.CurrentFileOperationPath.Clear();
    EXPECT_TRUE(job.CurrentFileOperationPath.Text().isEmpty());
}

// A writer thread alternates 20000 times between a 203-character path and a 123-character one
// while the main thread keeps reading. Any text that is neither of the two counts as torn, and
// none may occur.
TEST_F(JobTest, CurrentPathReaderNeverSeesAMixOfTwoPaths) {
    TJob_FilesAndFolders job(QStringLiteral("A"));
    const QString a = QStringLiteral("C:\\") + QString(200, QLatin1Char('a'));
    const QString b = QStringLiteral("D:\\") + QString(120, QLatin1Char('b'));
    job.CurrentFileOperationPath.Set(a);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            job.CurrentFileOperationPath.Set(i % 2 ? a : b);
            std::this_thread::yield();
        }
        // stop is set only after the last write, so the read loop covers the whole run of writes.
        stop = true;
    });
    int reads = 0;
    int torn = 0;
    while (!stop) {
        const QString seen = job.CurrentFileOperationPath.Text();
        if (seen != a && seen != b)
            ++torn;
        ++reads;
    }
    writer.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
}
