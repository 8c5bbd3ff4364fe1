/*
 * Tests a job's log handling. It covers the file name made from a run's start time, lines stamped
 * with the fake clock's time of day, the history list and its line limit, and saving a run log
 * into the job's folder while the oldest logs beyond the limit go. It also covers exporting the
 * history and reading text back with any line end. Each test starts with a job named Docs whose
 * logs go under C:\logs, with three logs kept and 500 history lines, and whose folder C:\logs\Docs
 * already exists.
 */
#include "base/uAppInfo.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJob.h"
#include "jobs/uJobLogs.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

class JobLogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        job.JobOptions.Logging.PathForLogFiles = QStringLiteral("C:\\logs");
        // The save test starts with four names on the list and adds a fifth, so a limit of three
        // makes two go.
        job.JobOptions.Logging.MaxNumberOfLogsForEachJob = 3;
        job.JobOptions.Logging.MaxNumberOfLinesInHistory = 500;
        // SaveRunLog returns false when this folder is missing (see NoLogFolderNoLog), so it is
        // made before each test.
        QDir().mkpath(platform.host(QStringLiteral("C:\\logs\\Docs")));
    }

    // Host path of the log named name, e.g. "2026-12-01 10;00;00" gives C:\logs\Docs\2026-12-01
    // 10;00;00.txt on the platform's side.
    QString hostLog(const QString& name) const {
        return platform.host(QStringLiteral("C:\\logs\\Docs\\") + name + QStringLiteral(".txt"));
    }

    // ASSERT_TRUE in a void helper ends only this helper on failure, not the calling test.
    void touchLog(const QString& name) const {
        QFile file(hostLog(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    test::TestPlatform platform;
    TJob_FilesAndFolders job{QStringLiteral("Docs")};
};

} // namespace

TEST_F(JobLogsTest, LogNamesAndTimedLines) {
    // The name is year-month-day and the time with semicolons in place of colons: 21:05:09 becomes
    // 21;05;09.
    EXPECT_EQ(LogFileName(ToTDateTime(QDateTime(QDate(2026, 3, 4), QTime(21, 5, 9)))),
              QStringLiteral("2026-03-04 21;05;09"));
    platform.clock().set(QDateTime(QDate(2026, 3, 4), QTime(9, 5, 9)));
    // TimedLine reads the platform clock set just above and writes a 12-hour time without a
    // leading zero: 09:05:09 gives 9:05:09 AM.
    EXPECT_EQ(TimedLine(QStringLiteral("ERROR: x")), QStringLiteral("9:05:09 AM: ERROR: x"));
    // Every line carries its own second, also within one run.
    platform.clock().set(QDateTime(QDate(2026, 3, 4), QTime(9, 5, 10)));
    EXPECT_EQ(TimedLine(QStringLiteral("y")), QStringLiteral("9:05:10 AM: y"));
    platform.clock().set(QDateTime(QDate(2026, 3, 5), QTime(9, 5, 9)));
    // A later day gives the same stamp: only the time of day is written, not the date.
    EXPECT_EQ(TimedLine(QStringLiteral("z")), QStringLiteral("9:05:09 AM: z"));
    EXPECT_EQ(JobLogFolder(job), QStringLiteral("C:\\logs\\Docs"));
}

TEST_F(JobLogsTest, HistoryAppendsDatesAndKeepsItsLimit) {
    // History lines carry the date too, as month/day/two-digit year: 7 December 2026 gives
    // 12/7/26.
    platform.clock().set(QDateTime(QDate(2026, 12, 7), QTime(10, 0, 7)));
    job.AddEventtoBackupHistory(QStringLiteral("finished"), true); // empty: a new dated line
    EXPECT_EQ(job.BackupHistory, QStringList{QStringLiteral("12/7/26 10:00:07 AM: finished")});
    // With true the text joins the last line after a space, so the stamp stays that of the first
    // part; a new line is made only while the history is empty.
    job.AddEventtoBackupHistory(QStringLiteral("(3 files)"), true);
    EXPECT_EQ(job.BackupHistory,
              QStringList{QStringLiteral("12/7/26 10:00:07 AM: finished (3 files)")});

    job.JobOptions.Logging.MaxNumberOfLinesInHistory = 500;
    for (int i = 0; i < 500; ++i)
        job.AddEventtoBackupHistory(QString::number(i), false);
    ASSERT_EQ(job.BackupHistory.size(), 500);
    EXPECT_TRUE(job.BackupHistory.first().endsWith(QStringLiteral(": 0")));

    // A limit of zero keeps no history at all, not an unlimited one.
    job.JobOptions.Logging.MaxNumberOfLinesInHistory = 0;
    job.AddEventtoBackupHistory(QStringLiteral("x"), false);
    EXPECT_TRUE(job.BackupHistory.isEmpty());
}

TEST_F(JobLogsTest, RunLogIsSavedNamedByItsStartAndOldLogsGo) {
    for (const char* name : {"2026-12-01 10;00;00", "2026-12-02 10;00;00", "2026-12-03 10;00;00"}) {
        touchLog(QString::fromLatin1(name));
        job.LogList << QString::fromLatin1(name);
    }
    // Four names on the list now, but only three files.
    job.LogList.insert(1, QStringLiteral("2026-11-30 10;00;00")); // its file was deleted by hand
    job.LastJobResult.StartTime = ToTDateTime(QDateTime(QDate(2026, 12, 7), QTime(10, 0, 7)));
    job.LastJobResult.Log = {QStringLiteral("10:00:07 AM: Started"), QStringLiteral("-----")};
    // The list is trimmed from its front by position, not by date: 2026-12-01 goes with its file,
    // and 2026-11-30 goes although its file is already missing.
    ASSERT_TRUE(SaveRunLog(job));

    EXPECT_EQ(job.LogList, (QStringList{QStringLiteral("2026-12-02 10;00;00"),
                                        QStringLiteral("2026-12-03 10;00;00"),
                                        QStringLiteral("2026-12-07 10;00;07")}));
    EXPECT_FALSE(QFile::exists(hostLog(QStringLiteral("2026-12-01 10;00;00"))));
    QFile saved(hostLog(QStringLiteral("2026-12-07 10;00;07")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved file is a UTF-8 byte-order mark, then each log line followed by CR LF, the last
    // line included.
    EXPECT_EQ(saved.readAll(), QByteArray("\xEF\xBB\xBF"
                                          "10:00:07 AM: Started\r\n-----\r\n"));
    // Removing old logs, one of them without a file, adds no error to the run.
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
}

TEST_F(JobLogsTest, NoLogFolderNoLog) {
    QDir(platform.host(QStringLiteral("C:\\logs\\Docs"))).removeRecursively();
    job.LastJobResult.Log = {QStringLiteral("x")};
    // With the folder gone nothing is written and LogList is left as it was, here empty.
    EXPECT_FALSE(SaveRunLog(job));
    EXPECT_TRUE(job.LogList.isEmpty());
}

TEST_F(JobLogsTest, HistoryExportGoesBesideTheJobFolders) {
    // The program-wide Options get the same log path as the job, so the expected path holds
    // whichever of the two the export reads.
    Options.Logging.PathForLogFiles = QStringLiteral("C:\\logs");
    job.BackupHistory = {QStringLiteral("a"), QStringLiteral("b")};
    const QString path = ExportBackupHistory(job);
    // The export lies in the log path itself, beside the job folders, named "history - " and the
    // job name.
    EXPECT_EQ(path, QStringLiteral("C:\\logs\\history - Docs.txt"));
    QFile file(platform.host(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF"
                                         "a\r\nb\r\n"));
}

TEST_F(JobLogsTest, TextFilesReadWithAnyLineEnd) {
    const QStringList expected{QStringLiteral("Docs"), QStringLiteral("Fotos ü")};
    EXPECT_EQ(TextFileLines(TextFileContent(expected)), expected);
    // Without the mark and with LF ends the text reads the same, and the last line needs no end.
    EXPECT_EQ(TextFileLines(QByteArray("Docs\nFotos \xC3\xBC")), expected);
    // A lone CR also ends a line, and a final CR makes no empty last line.
    EXPECT_EQ(TextFileLines(QByteArray("Docs\rFotos \xC3\xBC\r")), expected);
    // A file holding only the mark has no lines.
    EXPECT_TRUE(TextFileLines(QByteArray("\xEF\xBB\xBF")).isEmpty());
}
