// The drive-image run against a scripted imaging tool: its command lines, the sorting of its
// output, cancel, clean-up, removal and the restore guide.
#include "driveimage/uDriveImageTool.h"
#include "driveimage/uJob_DriveImage.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace zembra::test {
namespace {

// For a local destination only the drive part reaches the tool: "E:\Backups" becomes
// "-backupTarget:E:", and the keep count "2" is passed as it stands.
TEST(DriveImageTool, CommandLinesAsTheToolTakesThem) {
    TJob_DriveImage job(QStringLiteral("System"));
    job.Settings.SourceDrivesList = {QStringLiteral("C:\\"), QStringLiteral("D:\\")};
    job.Settings.NumberOfBackupVersionsToKeep = QStringLiteral("2");
    job.DestinationPath = QStringLiteral("E:\\Backups");
    EXPECT_EQ(StartBackupParameters(job),
              QStringLiteral("-backupTarget:E: -include:C:,D: -allCritical -quiet"));
    EXPECT_EQ(DeleteBackupParameters(job, false),
              QStringLiteral("-backuptarget:E: -keepversions:2 -quiet"));
    // With the second argument true the keep count is 0 whatever the setting says, so the tool is
    // asked to keep no version at all.
    EXPECT_EQ(DeleteBackupParameters(job, true),
              QStringLiteral("-backuptarget:E: -keepversions:0 -quiet"));

    // A network destination is passed whole rather than cut to a drive, and it is quoted, so the
    // space in "Ann Images" stays inside the one switch.
    job.DestinationType = dtNetwork;
    job.DestinationPath = QStringLiteral("\\\\nas\\img\\Ann Images");
    EXPECT_EQ(StartBackupParameters(job),
              QStringLiteral("-backupTarget:\"\\\\nas\\img\\Ann Images\" -include:C:,D: "
                             "-allCritical -quiet"));
    // The user and password switches appear only once both are set, between the target and the
    // include list, as the expectation before this one shows.
    job.Destination_NetworkUsername = QStringLiteral("ann");
    job.Destination_NetworkPassword = QStringLiteral("pw");
    EXPECT_EQ(StartBackupParameters(job),
              QStringLiteral("-backupTarget:\"\\\\nas\\img\\Ann Images\" -user:ann -password:pw "
                             "-include:C:,D: -allCritical -quiet"));
    EXPECT_EQ(DeleteBackupParameters(job, true),
              QStringLiteral("-backupTarget:\"\\\\nas\\img\\Ann Images\" -user:ann -password:pw "
                             "-keepversions:0 -quiet"));
    // Split as the tool's command line: the quoted target stays one argument.
    EXPECT_EQ(SplitParameters(StartBackupParameters(job)),
              (QStringList{QStringLiteral("-backupTarget:\\\\nas\\img\\Ann Images"),
                           QStringLiteral("-user:ann"), QStringLiteral("-password:pw"),
                           QStringLiteral("-include:C:,D:"), QStringLiteral("-allCritical"),
                           QStringLiteral("-quiet")}));
    // An empty drive list still yields the include switch, with nothing after the colon.
    job.Settings.SourceDrivesList.clear();
    EXPECT_TRUE(StartBackupParameters(job).contains(QStringLiteral(" -include: ")));
    // A UNC path and a bare drive such as "d:" both come back unchanged from DrivePartOf.
    EXPECT_EQ(DrivePartOf(QStringLiteral("\\\\nas\\img")), QStringLiteral("\\\\nas\\img"));
    EXPECT_EQ(DrivePartOf(QStringLiteral("d:")), QStringLiteral("d:"));
}

// A drive-image job "System" imaging drive C: to C:\dst, with temporary files in C:\tmp and logs
// in C:\logs, on the test platform's fresh drive.
class DriveImageRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        Options.General.PathForTempFiles = QStringLiteral("C:\\tmp");
        Options.Logging.PathForLogFiles = QStringLiteral("C:\\logs");
        Options.Logging.MaxNumberOfLogsForEachJob = 100;
        Options.Logging.MaxNumberOfLinesInHistory = 100;
        for (const char* folder : {"C:\\dst", "C:\\tmp"})
            QDir().mkpath(platform.host(QString::fromUtf8(folder)));
        job.Settings.SourceDrivesList = {QStringLiteral("C:")};
        job.DestinationPath = QStringLiteral("C:\\dst");
    }

    // The run log without the time stamps of its timed lines.
    QStringList log() const {
        // Both 24-hour and 12-hour stamps are stripped, such as "9:05:07 PM: ", so the
        // expectations compare only the text of each line.
        static const QRegularExpression stamp(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}( [AP]M)?: "));
        QStringList lines;
        // Each line is taken by value so that remove() can change it without touching the job's
        // log.
        for (QString line : job.LastJobResult.Log)
            lines << line.remove(stamp);
        return lines;
    }
    void run() {
        job.Backup();
        job.WaitForWorker();
        // A finished run, cancelled or not, must leave the job back at jsNone.
        ASSERT_EQ(job.JobStatus, jsNone);
    }
    // The scripted tool: output holds the chunks handed to the job as the tool's reads, piped and
    // elevated record each start with its program and arguments, and unstartable lists the
    // programs that fail to start.
    FakeChildProcesses& tool() { return platform.children(); }

    TestPlatform platform;
    TJob_DriveImage job{QStringLiteral("System")};
};

// Lines in, log lines, errors and progress out.
TEST_F(DriveImageRunTest, OutputIsSortedByItsRules) {
    struct Case {
        QStringList chunk;
        QStringList logged;
        int errors;
        int progress;
        QString activity;
    };
    const QString activity = QStringLiteral("Creating a backup of volume (C:)");
    // Banner lines and blank lines are dropped. A well-formed "copied (45%)." line sets the
    // progress and the activity text before the comma without being logged, while a bad or cut-off
    // percentage changes nothing. Known error lines are logged with an "ERROR:" prefix and
    // counted, and the access-denied line is replaced by the advice to run as admin.
    const Case cases[] = {
        {{QStringLiteral("wbadmin 1.0 - Backup command-line tool"),
          QStringLiteral("(C) Copyright 2026")},
         {},
         0,
         0,
         {}},
        {{QStringLiteral("Retrieving volume information..."), QString()},
         {QStringLiteral("Retrieving volume information...")},
         0,
         0,
         {}},
        {{activity + QStringLiteral(", copied (45%).")}, {}, 0, 45, activity},
        {{activity + QStringLiteral(", copied (x%).")}, {}, 0, 0, {}},
        {{activity + QStringLiteral(", copied (45")}, {}, 0, 0, {}},
        {{QStringLiteral("ERROR - There is not enough free space on the backup storage location")},
         {QStringLiteral("ERROR: - There is not enough free space on the backup storage location")},
         1,
         0,
         {}},
        {{QStringLiteral("Another backup or recovery operation is in progress.")},
         {QStringLiteral("ERROR:Another backup or recovery operation is in progress.")},
         1,
         0,
         {}},
        {{QStringLiteral("Starting..."),
          QStringLiteral("Access denied. You must be a member of the Administrators group.")},
         {QStringLiteral("ERROR: For system backup you must run the application as admin.")},
         1,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk.join(u'|').toStdString());
        // SortToolOutput adds to the job's result and progress, so every case starts from a
        // cleared job.
        job.LastJobResult = TJobResult{};
        job.CurrentFileOperationProgress = 0;
        job.CurrentFileOperationPath.Clear();
        SortToolOutput(job, c.chunk);
        EXPECT_EQ(log(), c.logged);
        EXPECT_EQ(job.LastJobResult.ErrorsCount, c.errors);
        EXPECT_EQ(job.CurrentFileOperationProgress.load(), c.progress);
        EXPECT_EQ(job.CurrentFileOperationPath.Text(), c.activity);
    }
}

TEST_F(DriveImageRunTest, RunStartsTheToolSortsItsOutputAndCleansUp) {
    job.Settings.AutocleanOldBackups = true;
    // A line split across two reads is sorted as two lines.
    tool().output = {"wbadmin 1.0 - Backup command-line tool\r\nRetrieving volume inf",
                     "ormation...\r\nCreating a backup of volume (C:), copied (100%).\r\n",
                     "The backup operation successfully completed.\r\n"};
    run();
    // The run starts the tool once with an output pipe, as "start backup" followed by the start
    // parameters split into arguments.
    ASSERT_EQ(tool().piped.size(), 1u);
    EXPECT_TRUE(tool().piped[0].program.endsWith(QLatin1String("/wbadmin")));
    EXPECT_EQ(tool().piped[0].arguments,
              (QStringList{QStringLiteral("start"), QStringLiteral("backup"),
                           QStringLiteral("-backupTarget:C:"), QStringLiteral("-include:C:"),
                           QStringLiteral("-allCritical"), QStringLiteral("-quiet")}));
    const QStringList lines = log();
    EXPECT_TRUE(lines.contains(QStringLiteral("Retrieving volume inf")));
    EXPECT_TRUE(lines.contains(QStringLiteral("ormation...")));
    EXPECT_TRUE(lines.contains(QStringLiteral("The backup operation successfully completed.")));
    // After the tool's lines and the storage copy of the job file: an empty closing line, the
    // removal of the temporary files, the disconnection.
    EXPECT_EQ(lines.mid(lines.size() - 3),
              (QStringList{QString(), QStringLiteral("Removing the temporary files."),
                           QStringLiteral("Disconnecting from device.")}));
    EXPECT_TRUE(lines[lines.size() - 4].startsWith(QLatin1String("Copying the file")));
    // With autoclean on, one elevated start of the same program deletes old versions. No keep
    // count is set here, and the arguments ask to keep 3.
    ASSERT_EQ(tool().elevated.size(), 1u);
    EXPECT_EQ(tool().elevated[0].program, tool().piped[0].program);
    EXPECT_EQ(tool().elevated[0].arguments,
              (QStringList{QStringLiteral("delete"), QStringLiteral("backup"),
                           QStringLiteral("-backuptarget:C:"), QStringLiteral("-keepversions:3"),
                           QStringLiteral("-quiet")}));
    // A copy of the job file is left next to the images on the storage.
    EXPECT_TRUE(QFile::exists(platform.host(QStringLiteral("C:\\dst\\System.bmj"))));
    EXPECT_FALSE(job.LastJobResult.Cancelled);
    EXPECT_EQ(job.BackupHistory.size(), 1);
    EXPECT_EQ(job.LogList.size(), 1);

    // One error: no clean-up.
    tool().elevated.clear();
    tool().output = {"ERROR - C:\\x cannot be read\r\n"};
    // The clock moves on a minute before the second run.
    platform.clock().advanceMs(60000);
    run();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
    // A run with any error count skips the clean-up, so no elevated start happens.
    EXPECT_TRUE(tool().elevated.empty());
}

TEST_F(DriveImageRunTest, CancelStopsTheToolTheWayItWasStarted) {
    job.Settings.AutocleanOldBackups = true;
    // Only the tool on PATH can be started here.
    tool().unstartable = {platform.platform().knownFolders->hostPath(KnownFolder::Helpers) +
                          QStringLiteral("/wbadmin")};
    tool().output = {"Creating a backup of volume (C:), copied (10%).\r\n", "more\r\n", "more\r\n"};
    // The cancel comes as soon as the first chunk has set the progress to 10, while the tool still
    // has output left.
    tool().whileRunning = [this] {
        if (job.CurrentFileOperationProgress.load() == 10)
            job.Cancel();
    };
    run();
    EXPECT_TRUE(job.LastJobResult.Cancelled);
    EXPECT_TRUE(log().contains(QStringLiteral("Backup is cancelled.")));
    // Cancelling stops the tool with one elevated "stop job" under the name it was started by,
    // runs no delete, and copies no job file to the storage.
    ASSERT_EQ(tool().elevated.size(), 1u);
    EXPECT_EQ(tool().elevated[0].program, QStringLiteral("wbadmin"));
    EXPECT_EQ(
        tool().elevated[0].arguments,
        (QStringList{QStringLiteral("stop"), QStringLiteral("job"), QStringLiteral("-quiet")}));
    EXPECT_FALSE(QFile::exists(platform.host(QStringLiteral("C:\\dst\\System.bmj"))));

    // A tool that cannot be started at all: cancelled with the system's text, nothing to stop.
    tool().elevated.clear();
    // With both the helpers copy and the bare name unstartable, the run ends as cancelled before
    // any tool is running.
    tool().unstartable << QStringLiteral("wbadmin");
    platform.clock().advanceMs(60000);
    run();
    EXPECT_TRUE(job.LastJobResult.Cancelled);
    // The system's text, then which program is missing and where it comes from.
    const QStringList lines = log();
    // The error line joins the system's text with the name of the missing tool and a "--target
    // wbadmin" hint on where to get it.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(
                   QStringLiteral("ERROR:No such file or directory The imaging tool ")) &&
               line.contains(QStringLiteral("wbadmin")) &&
               line.contains(QStringLiteral("--target wbadmin"));
    })) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(tool().elevated.empty());
}

TEST_F(DriveImageRunTest, RemoveDeletesTheImagesOnlyWhenTheJobCleansUp) {
    // An empty job file on the storage stands for earlier images.
    QFile(platform.host(QStringLiteral("C:\\dst\\System.bmj"))).open(QIODevice::WriteOnly);
    // Without autoclean, Remove returns false and never calls the tool, yet the job file on the
    // storage is still deleted.
    EXPECT_FALSE(job.Remove());
    EXPECT_TRUE(tool().elevated.empty());
    EXPECT_FALSE(QFile::exists(platform.host(QStringLiteral("C:\\dst\\System.bmj"))));

    job.Settings.AutocleanOldBackups = true;
    QFile(platform.host(QStringLiteral("C:\\dst\\System.bmj"))).open(QIODevice::WriteOnly);
    // With autoclean on, Remove returns true and asks the tool to keep no versions.
    EXPECT_TRUE(job.Remove());
    ASSERT_EQ(tool().elevated.size(), 1u);
    EXPECT_TRUE(tool().elevated[0].arguments.contains(QStringLiteral("-keepversions:0")));
}

TEST_F(DriveImageRunTest, RestoreShowsTheGuideOnceTheStorageIsThere) {
    job.LastJobResult.ErrorsCount = 3;
    // An unreachable storage path and a nonzero error count show that a failed Restore leaves the
    // count alone.
    job.DestinationPath = QStringLiteral("C:\\gone");
    job.Restore();
    // A missing storage only raises one error message, and no guide is shown.
    EXPECT_EQ(platform.ui().restoreGuidesShown, 0);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 3);
    ASSERT_EQ(platform.ui().requests.size(), 1u);
    EXPECT_EQ(platform.ui().requests[0].Kind, TMsgDlgType::mtError);
    job.DestinationPath = QStringLiteral("C:\\dst");
    job.Restore();
    // Once the storage folder exists, the guide is shown exactly once.
    EXPECT_EQ(platform.ui().restoreGuidesShown, 1);
}

} // namespace
} // namespace zembra::test
