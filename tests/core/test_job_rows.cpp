/*
 * Checks how a backup job's state becomes the texts, tint and command states of its row in the job
 * list. JobRowStateOf copies what a row needs out of a TJob_FilesAndFolders, and JobRowTexts turns
 * that TJobRowState into cell texts, a tooltip and a tint. The smaller helpers behind it
 * (OperationCellText, RunProgressText, SecondsLeft, TimeLeftText, RunPercent) are also tested on
 * their own. Further tests cover which commands and guards the selected job's status allows, the
 * captions of recent logs, and the message shown when an action is refused.
 */
#include "core/uJobRows.h"
#include "engine/uJob_FilesAndFolders.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// One fixed locale keeps the expected number and date texts independent of the machine the tests
// run on.
const QLocale kLocale(QLocale::English, QLocale::UnitedStates);

// Builds a time of day on one fixed day as a TDateTime, the type the row state holds.
TDateTime At(int hour, int minute) {
    return ToTDateTime(QDateTime(QDate(2026, 12, 7), QTime(hour, minute)));
}

// Formats an end time the same way the row does, so the expected "on ..." texts follow kLocale
// instead of a hard-coded string.
QString EndText(TDateTime end) {
    return DateTimeText(FromTDateTime(end), kLocale);
}

// The row is named Docs and backs up to E:\Backups. Each case changes only the fields it tests,
// and the "Backup to" texts expect this destination.
TJobRowState Row(TJobStatus status) {
    TJobRowState row;
    row.Name = QStringLiteral("Docs");
    row.Status = status;
    row.DestinationPath = QStringLiteral("E:\\Backups");
    return row;
}

// While a job runs or is paused, the operation cell shows a verb and only the last part of the
// path. For atNone it shows the path text whole, because a drive image reports its progress there.
// For every other status it shows the destination, whatever the operation fields hold.
TEST(JobRowsTest, OperationColumnNamesTheVerbAndTheFile) {
    const struct {
        TJobStatus status;
        TFileOperationType type;
        const char* path;
        const char* expected;
    } cases[] = {
        {jsRunning, atCopyFromLocalToRemoteFile, "C:\\Data\\Report.docx", "Copying Report.docx"},
        {jsPaused, atCopyFromLocalToRemoteFileThroughTempFolder, "C:\\a\\b.txt", "Copying b.txt"},
        {jsRunning, atCopyFromRemoteToLocalFile, "E:\\x\\y", "Copying y"},
        {jsRunning, atRemoveRemoteFile, "E:\\B\\old.txt", "Removing old.txt"},
        {jsRunning, atRemoveRemoteEmptyFolder, "E:\\B\\Set", "Removing Set"},
        {jsRunning, atRemoveRemoteNotEmptyFolder, "E:\\B\\Set2", "Removing Set2"},
        {jsRunning, atCreateRemoteFolder, "E:\\B\\2026-12-07 10;00;07 (Full)",
         "Creating 2026-12-07 10;00;07 (Full)"},
        {jsRunning, atRenameRemoteFolder, "E:\\B\\Set", "Renaming Set"},
        {jsRunning, atNone_WaitingForReconnection, "E:\\B\\x",
         "Make sure the storage device is connected. Then resume the job."},
        // A drive image's progress text, whole.
        {jsRunning, atNone, "Creating a backup of volume (C:), copied (42%).",
         "Creating a backup of volume (C:), copied (42%)."},
        // Any other state: the destination, a share shown as it is.
        {jsNone, atCopyFromLocalToRemoteFile, "C:\\x", "Backup to E:\\Backups"},
        {jsWaiting, atNone, "", "Backup to E:\\Backups"},
        {jsCancelling, atCopyFromLocalToRemoteFile, "C:\\x", "Backup to E:\\Backups"},
    };
    for (const auto& c : cases) {
        TJobRowState row = Row(c.status);
        row.OperationType = c.type;
        row.OperationPath = QString::fromUtf8(c.path);
        EXPECT_EQ(OperationCellText(row), QString::fromUtf8(c.expected)) << c.expected;
    }
    // A UNC destination is shown without being shortened or reformatted.
    TJobRowState share = Row(jsNone);
    share.DestinationPath = QStringLiteral("\\\\nas\\backup\\Ann");
    EXPECT_EQ(OperationCellText(share), QStringLiteral("Backup to \\\\nas\\backup\\Ann"));
}

// The last-result column puts a cancelled run ahead of errors and warnings, and errors ahead of
// warnings. A finished idle job shows its end time. A running or paused job shows its percent, or
// "In progress..." at 0 and at 100, and a waiting or cancelling job shows nothing.
TEST(JobRowsTest, StatusAndLastResultColumns) {
    const TDateTime end = At(14, 5);
    const struct {
        TJobStatus status;
        int progress;
        TDateTime start, endTime;
        bool cancelled;
        int errors, warnings;
        QString status_text, last;
        TRowTint tint;
    } cases[] = {
        {jsNone, 0, 0, 0, false, 0, 0, QStringLiteral("Ready"), QStringLiteral("Never started"),
         TRowTint::Normal},
        {jsNone, 0, At(14, 0), end, true, 3, 1, QStringLiteral("Ready"),
         QStringLiteral("Cancelled on ") + EndText(end), TRowTint::Cancelled},
        {jsNone, 0, At(14, 0), end, false, 2, 1, QStringLiteral("Ready"),
         QStringLiteral("Finished with errors on ") + EndText(end), TRowTint::Warnings},
        {jsNone, 0, At(14, 0), end, false, 0, 4, QStringLiteral("Ready"),
         QStringLiteral("Finished with warnings on ") + EndText(end), TRowTint::Warnings},
        {jsNone, 0, At(14, 0), end, false, 0, 0, QStringLiteral("Ready"),
         QStringLiteral("Finished on ") + EndText(end), TRowTint::Finished},
        // A waiting job cancelled before it ran has both times set.
        {jsNone, 0, end, end, false, 0, 0, QStringLiteral("Ready"),
         QStringLiteral("Finished on ") + EndText(end), TRowTint::Finished},
        {jsWaiting, 0, At(14, 0), end, false, 0, 0, QStringLiteral("Waiting"), QStringLiteral(""),
         TRowTint::Normal},
        {jsCancelling, 50, 0, 0, false, 0, 0, QStringLiteral("Cancelling"), QStringLiteral(""),
         TRowTint::Normal},
        {jsRunning, 0, 0, 0, false, 0, 0, QStringLiteral("Running"),
         QStringLiteral("In progress..."), TRowTint::Normal},
        {jsRunning, 100, 0, 0, false, 0, 0, QStringLiteral("Running"),
         QStringLiteral("In progress..."), TRowTint::Normal},
        {jsRunning, 42, 0, 0, false, 0, 0, QStringLiteral("Running"), QStringLiteral("42%"),
         TRowTint::Normal},
        {jsPaused, 7, 0, 0, false, 0, 0, QStringLiteral("Paused"), QStringLiteral("7%"),
         TRowTint::Normal},
    };
    for (const auto& c : cases) {
        TJobRowState row = Row(c.status);
        row.Progress = c.progress;
        row.StartTime = c.start;
        row.EndTime = c.endTime;
        row.Cancelled = c.cancelled;
        row.ErrorsCount = c.errors;
        row.WarningsCount = c.warnings;
        const TJobRowTexts texts = JobRowTexts(row, kLocale);
        EXPECT_EQ(texts.Cells[0], QStringLiteral("Docs"));
        EXPECT_EQ(texts.Cells[2], c.status_text) << c.last.toStdString();
        EXPECT_EQ(texts.Cells[3], c.last);
        EXPECT_EQ(texts.Tint, c.tint) << c.last.toStdString();
    }
    // Each tint is compared with a fixed RGB value, so changing these values changes the row
    // colours.
    EXPECT_EQ(TintRgb(TRowTint::Cancelled), 0xFF0000u);
    EXPECT_EQ(TintRgb(TRowTint::Warnings), 0xAD8028u);
    EXPECT_EQ(TintRgb(TRowTint::Finished), 0x008000u);
}

// A run another process makes shows as running; the result it replaces is not shown.
TEST(JobRowsTest, ARunElsewhereShowsAsRunning) {
    // RunningElsewhere overrides the idle status and hides the EndTime of the earlier run.
    TJobRowState row = Row(jsNone);
    row.RunningElsewhere = true;
    row.EndTime = At(9, 0);
    const TJobRowTexts texts = JobRowTexts(row, kLocale);
    EXPECT_EQ(texts.Cells[1], QStringLiteral("Running in another Zembra Backup process"));
    EXPECT_EQ(texts.Cells[2], QStringLiteral("Running"));
    EXPECT_EQ(texts.Cells[3], QStringLiteral("In progress..."));
}

// The row reads the job's fields; the path of the file in work only while the job works, and
// the last result not while a run owns it.
TEST(JobRowsTest, StateIsReadFromTheJob) {
    test::TestPlatform platform;
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    job.DestinationPath = QStringLiteral("E:\\B");
    job.CurrentFileOperationPath.Set(QStringLiteral("C:\\Data\\a.txt"));
    job.CurrentFileOperationType = atCopyFromLocalToRemoteFile;
    job.CurrentFileOperationProgress = 42;
    job.CurrentBackupFilesProcessed = 12;
    job.CurrentBytesCopied = 3 * 1024 * 1024;
    job.LastJobResult.EndTime = At(9, 0);
    // TDateTime counts days, so 10.0 / 86400.0 is ten seconds, and SecondsRunning is expected to
    // come out as 10.
    job.CountersSince = Now() - 10.0 / 86400.0;

    job.JobStatus = jsRunning;
    // While the job runs, the row takes the current file path and progress. EndTime reads 0
    // because the last result belongs to the run in progress.
    TJobRowState row = JobRowStateOf(job, false);
    EXPECT_EQ(row.OperationPath, QStringLiteral("C:\\Data\\a.txt"));
    EXPECT_EQ(row.Progress, 42);
    EXPECT_EQ(row.EndTime, 0);
    EXPECT_EQ(row.SecondsRunning, 10);
    // The rate is 3145728 bytes over 10 s, which is 314572.8 bytes or 307.2 kB per second. Without
    // totals the tooltip has no "of" parts and no time left.
    EXPECT_EQ(JobRowTexts(row, kLocale).ToolTip,
              QStringLiteral("Files: 12, copied: 3.0 MB, 307.2 kB per second"));
    // The total, once counted: the bytes are what tells a reader it is there.
    job.ExpectedFilesTotal = 40;
    // A file total alone is not taken as counted: ExpectedFiles stays -1 until ExpectedBytesTotal
    // is set as well.
    EXPECT_EQ(JobRowStateOf(job, false).ExpectedFiles, -1);
    job.ExpectedBytesTotal = 30 * 1024 * 1024;
    row = JobRowStateOf(job, false);
    EXPECT_EQ(row.ExpectedFiles, 40);
    // 27 MB remain at 307.2 kB per second, which is about 90 s; TimeLeftText rounds this up to 2
    // min.
    EXPECT_EQ(JobRowTexts(row, kLocale).ToolTip,
              QStringLiteral("Files: 12 of 40, copied: 3.0 MB of 30.0 MB, 307.2 kB per second, "
                             "About 2 min left"));

    job.JobStatus = jsNone;
    // Once the job is idle again, the path of the file in work is dropped and the last EndTime
    // comes back. Passing true as the second argument marks the row as running elsewhere.
    row = JobRowStateOf(job, true);
    EXPECT_TRUE(row.OperationPath.isEmpty());
    EXPECT_EQ(row.EndTime, At(9, 0));
    EXPECT_TRUE(row.RunningElsewhere);
    // Only an idle job can run elsewhere: a job this process runs holds its lock itself.
    job.JobStatus = jsWaiting;
    EXPECT_FALSE(JobRowStateOf(job, true).RunningElsewhere);
}

// The whole run in the tooltip and the status bar: with and without a total, and the time
// left only once the rate behind it means something.
TEST(JobRowsTest, RunProgressTellsTheTotalAndTheTimeLeftOnceItMeansSomething) {
    // For a running row, RunProgressText and the tooltip are expected to give the same text.
    constexpr int64_t MB = 1024 * 1024;
    const struct {
        int64_t files, bytes, filesTotal, bytesTotal, seconds;
        const char* expected;
    } cases[] = {
        {3, 2 * MB, -1, -1, 0, "Files: 3, copied: 2.0 MB"},
        // No total: no time left, however long it runs.
        {3, 2 * MB, -1, -1, 100, "Files: 3, copied: 2.0 MB, 20.5 kB per second"},
        // Too early for a rate.
        {1, 1 * MB, 10, 10 * MB, 9,
         "Files: 1 of 10, copied: 1.0 MB of 10.0 MB, 113.8 kB per second"},
        {1, 1 * MB, 10, 10 * MB, 20,
         "Files: 1 of 10, copied: 1.0 MB of 10.0 MB, 51.2 kB per second, About 3 min left"},
        {9, 10 * MB - 1024, 10, 10 * MB, 600,
         "Files: 9 of 10, copied: 10.0 MB of 10.0 MB, 17.1 kB per second, Less than a minute left"},
        // Done: nothing is left to tell.
        {10, 10 * MB, 10, 10 * MB, 600,
         "Files: 10 of 10, copied: 10.0 MB of 10.0 MB, 17.1 kB per second"},
        // Nothing to copy at all.
        {0, 0, 0, 0, 30, "Files: 0 of 0, copied: 0 bytes of 0 bytes"},
    };
    // Take 1 MB copied of 10 MB after 20 s: the rate is 51.2 kB per second, and the remaining 9 MB
    // take 180 s, shown as "About 3 min left". After only 9 s the same copy shows no time left.
    for (const auto& c : cases) {
        TJobRowState row = Row(jsRunning);
        row.FilesDone = c.files;
        row.BytesDone = c.bytes;
        row.ExpectedFiles = c.filesTotal;
        row.ExpectedBytes = c.bytesTotal;
        row.SecondsRunning = c.seconds;
        EXPECT_EQ(RunProgressText(row, kLocale), QString::fromUtf8(c.expected)) << c.expected;
        EXPECT_EQ(JobRowTexts(row, kLocale).ToolTip, QString::fromUtf8(c.expected));
    }
}

// SecondsLeft divides the bytes still to copy by the rate so far. For 500 of 1000 in 10 s the rate
// is 50 per second, leaving 10 s; for 5 of 1000 in 60 s, 995 remain at 1/12 per second, giving
// 11940 s. It returns nothing when there is no total, nothing has been copied, fewer than ten
// seconds have passed, the copy is done or overran, or under a hundredth is done within the first
// minute.
TEST(JobRowsTest, TimeLeftAndRunPercent) {
    const struct {
        int64_t done, total, seconds;
        std::optional<int64_t> left;
    } estimates[] = {
        {0, 1000, 100, std::nullopt},    // nothing copied yet: no rate
        {500, -1, 100, std::nullopt},    // no total
        {500, 1000, 9, std::nullopt},    // the first seconds
        {500, 1000, 10, 10},             // half in 10 s
        {5, 1000, 30, std::nullopt},     // under a hundredth and under a minute
        {5, 1000, 60, 11940},            // a minute settles the rate
        {1000, 1000, 100, std::nullopt}, // done
        {1200, 1000, 100, std::nullopt}, // more than counted (files grew)
    };
    for (const auto& e : estimates)
        EXPECT_EQ(SecondsLeft(e.done, e.total, e.seconds), e.left)
            << e.done << "/" << e.total << " in " << e.seconds;

    const struct {
        int64_t seconds;
        const char* text;
    } texts[] = {{0, "Less than a minute left"}, {59, "Less than a minute left"},
                 {60, "About 1 min left"},       {61, "About 2 min left"},
                 {3540, "About 59 min left"},    {3541, "About 1 h 0 min left"},
                 {7500, "About 2 h 5 min left"}};
    // Minutes are rounded up, so 61 s gives 2 min. Past 59 minutes the text switches to hours:
    // 3541 s rounds up to 60 min and reads "1 h 0 min", and 7500 s reads "2 h 5 min".
    for (const auto& t : texts)
        EXPECT_EQ(TimeLeftText(t.seconds), QString::fromUtf8(t.text)) << t.seconds;

    const struct {
        int64_t files, filesTotal, bytes, bytesTotal;
        std::optional<int> percent;
    } percents[] = {
        {1, -1, 10, -1, std::nullopt},
        {1, 4, 25, 100, 25},
        {1, 4, 250, 100, 100},
        {1, 4, 0, 0, 25},
        {0, 0, 0, 0, 100},
    };
    // RunPercent needs a total. When a byte total exists it follows the bytes, so 25 of 100 gives
    // 25, and it stops at 100 when more was copied than counted. When the byte total is zero it
    // falls back to files, so 1 of 4 gives 25. When nothing at all was counted it gives 100.
    for (const auto& p : percents)
        EXPECT_EQ(RunPercent(p.files, p.filesTotal, p.bytes, p.bytesTotal), p.percent)
            << p.files << "/" << p.filesTotal;
}

TEST(JobRowsTest, CommandStatesFollowTheSelectedJob) {
    using K = TContextMenuKind;
    const struct {
        std::optional<TJobStatus> selected;
        TCommandStates expected;
    } cases[] = {
        {std::nullopt, {false, false, false, false, false, false, K::None}},
        {jsNone, {true, true, true, false, false, false, K::IdleJob}},
        {jsWaiting, {false, false, false, true, true, false, K::ActiveJob}},
        {jsRunning, {false, false, false, true, true, false, K::ActiveJob}},
        {jsPaused, {false, false, false, true, true, true, K::ActiveJob}},
    };
    // An empty second argument stands for no earlier state. An idle job turns on the first three
    // commands and the idle menu. Waiting, running and paused jobs turn on the next two commands
    // and the active menu, and only a paused job sets the last flag.
    for (const auto& c : cases)
        EXPECT_EQ(CommandStates(c.selected, {}), c.expected)
            << (c.selected ? int(*c.selected) : -1);

    // A cancelling job keeps what the previous tick offered, but is not an idle selection.
    TCommandStates previous = CommandStates(jsPaused, {});
    previous.IdleSelection = true;
    // The previous states are passed in with IdleSelection forced to true. This shows that a
    // cancelling job clears that flag while keeping PauseIsResume and the active menu.
    TCommandStates cancelling = CommandStates(jsCancelling, previous);
    EXPECT_FALSE(cancelling.IdleSelection);
    EXPECT_TRUE(cancelling.PauseIsResume);
    EXPECT_EQ(cancelling.ContextMenu, K::ActiveJob);
}

TEST(JobRowsTest, GuardsRefuseBusyJobsAndTicks) {
    const struct {
        std::optional<TJobStatus> selected;
        bool tickBusy;
        TGuard idleTick, tick, idle;
    } cases[] = {
        {std::nullopt, false, TGuard::Nothing, TGuard::Nothing, TGuard::Nothing},
        {std::nullopt, true, TGuard::Nothing, TGuard::Nothing, TGuard::Nothing},
        {jsNone, false, TGuard::Act, TGuard::Act, TGuard::Act},
        {jsNone, true, TGuard::Busy, TGuard::Busy, TGuard::Act},
        {jsRunning, false, TGuard::Busy, TGuard::Act, TGuard::Busy},
        {jsWaiting, true, TGuard::Busy, TGuard::Busy, TGuard::Busy},
    };
    // IdleJobTickGuard acts only for an idle job while the tick is free. TickGuard refuses only
    // when the tick is busy, whatever the status. IdleJobGuard ignores the tick and refuses any
    // job that is not idle. With no selection every guard answers Nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(IdleJobTickGuard(c.selected, c.tickBusy), c.idleTick);
        EXPECT_EQ(TickGuard(c.selected, c.tickBusy), c.tick);
        EXPECT_EQ(IdleJobGuard(c.selected), c.idle);
    }
}

TEST(JobRowsTest, RecentLogsAreTheNewestThirtyWithColons) {
    QStringList logs;
    // Makes thirty-five entries numbered 01 to 35 in list order, written with semicolons as the
    // log names use them.
    for (int i = 0; i < 35; ++i)
        logs << QStringLiteral("2026-12-%1 10;00;07").arg(i + 1, 2, 10, QLatin1Char('0'));
    const QStringList captions = RecentLogCaptions(logs);
    ASSERT_EQ(captions.size(), 30);
    // The newest thirty are the last thirty entries, kept in list order, so the first caption is
    // the sixth entry. Semicolons become colons in the captions, and LogEntryOfCaption turns a
    // caption back into its entry.
    EXPECT_EQ(captions.first(), QStringLiteral("2026-12-06 10:00:07"));
    EXPECT_EQ(captions.last(), QStringLiteral("2026-12-35 10:00:07"));
    EXPECT_EQ(RecentLogCaptions(logs.mid(0, 2)).size(), 2);
    EXPECT_TRUE(RecentLogCaptions({}).isEmpty());
    EXPECT_EQ(LogEntryOfCaption(captions.first()), logs[5]);
    // The log file sits in a folder named after the job under the log folder, and its name is the
    // entry plus .txt. The log folder is passed with its trailing backslash.
    EXPECT_EQ(JobLogFilePath(QStringLiteral("C:\\Logs\\"), QStringLiteral("Docs"), logs[0]),
              QStringLiteral("C:\\Logs\\Docs\\2026-12-01 10;00;07.txt"));
}

TEST(JobRowsTest, StatusCountsAndPlainMessages) {
    test::TestPlatform platform;
    EXPECT_EQ(StatusCountText(QStringLiteral("Jobs"), 3), QStringLiteral("Jobs: 3"));
    // ShowPlainMessage goes through the fake platform's ui, which records each request, so the
    // test can read back its text, caption and buttons.
    ShowPlainMessage(BusyMessageText());
    ASSERT_EQ(platform.ui().requests.size(), 1);
    const TMessageDialogRequest& shown = platform.ui().requests[0];
    EXPECT_EQ(shown.Text, QStringLiteral("Unable to complete the action at the moment. Please try "
                                         "again in several seconds."));
    EXPECT_EQ(shown.Caption, QStringLiteral("Zembra Backup"));
    ASSERT_EQ(shown.Buttons.size(), 1);
    EXPECT_EQ(shown.Buttons[0].first, TMsgDlgBtn::mbOK);
}

} // namespace
