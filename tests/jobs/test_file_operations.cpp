/*
 * Checks the job's file-operation layer: the path helpers that add the extended-length prefix,
 * join paths and round percentages, and FileOperation on a TJob_FilesAndFolders. The test platform
 * maps Windows-style paths onto host folders, gives a clock that records sleeps and can run a hook
 * while sleeping, and a fault injector that makes chosen filesystem calls fail with a chosen
 * Windows error and text. Each fixture test runs one or more operations and then checks the
 * returned result, the log lines without time stamps, the error count, the time slept between
 * retries, the run's byte counters and the files left on disk. Tests that call Cancel on a running
 * job also drain the pending events log, because such a cancel adds an event there.
 */
#include "base/uEventsLog.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uFileOperations.h"
#include "jobs/uJob.h"
#include "platform/PathDialect.h"
#include "tests/support/Fakes.h"
#include "tests/support/FaultyFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace zembra;

namespace {

// Each test gets a fresh platform and a job named "Docs". The job's working folder under the temp
// path is therefore C:\tmp\Docs, which the temp-folder and DeleteTempFiles tests rely on.
class FileOperationTest : public ::testing::Test {
protected:
    // The 60-second wait is the reason retries log "Retry after 60 seconds." and why the clock
    // records 60000 ms for each wait. For example, 2 retries give 120000 ms.
    void SetUp() override {
        job.JobOptions.General.PathForTempFiles = QStringLiteral("C:\\tmp");
        job.JobOptions.Processing.IfDestinationNotAvailable_Wait_Sec = 60;
        // platform.host turns a Windows-style path into the host folder behind it. Every direct
        // filesystem call in these tests goes through it, while FileOperation is given the
        // Windows-style path.
        QDir().mkpath(platform.host(QStringLiteral("C:\\tmp\\Docs")));
        QDir().mkpath(platform.host(QStringLiteral("C:\\src")));
        QDir().mkpath(platform.host(QStringLiteral("C:\\dst")));
    }

    // ASSERT_TRUE inside a helper that returns void only leaves this helper. The calling test goes
    // on, so a failed setup shows up later as wrong content.
    void write(const QString& path, const QByteArray& content) const {
        QFile file(platform.host(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QByteArray read(const QString& path) const {
        QFile file(platform.host(path));
        // A missing file reads as "<missing>". It therefore differs from any expected content,
        // including an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The log without its time stamps.
    QStringList log() const {
        QStringList lines;
        for (const QString& line : job.LastJobResult.Log)
            lines << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
        return lines;
    }

    // platform is declared before job, so it is constructed before the job and destroyed after it.
    test::TestPlatform platform;
    TJob_FilesAndFolders job{QStringLiteral("Docs")};
};

} // namespace

TEST(FileOperationHelpers, ExtendedLengthPath) {
    // 3 characters of "C:\" plus 247 make a 250-character path. The same length is prefixed or not
    // depending on the flag.
    const QString folder250 = QStringLiteral("C:\\") + QString(247, QLatin1Char('d'));
    const QString file300 = QStringLiteral("C:\\") + QString(297, QLatin1Char('f'));
    // "\\server\share\" is 15 characters, so with 290 more the path has 305.
    const QString unc300 = QStringLiteral("\\\\server\\share\\") + QString(290, QLatin1Char('u'));
    EXPECT_EQ(ExtendedLengthPath(folder250, true), QStringLiteral("\\\\?\\") + folder250);
    EXPECT_EQ(ExtendedLengthPath(folder250, false), folder250);
    EXPECT_EQ(ExtendedLengthPath(file300, false), QStringLiteral("\\\\?\\") + file300);
    EXPECT_EQ(ExtendedLengthPath(unc300, false), QStringLiteral("\\\\?\\UNC\\") + unc300.mid(2));
    EXPECT_EQ(ExtendedLengthPath(QStringLiteral("C:\\short"), true), QStringLiteral("C:\\short"));
    const QString prefixed = QStringLiteral("\\\\?\\") + file300;
    EXPECT_EQ(ExtendedLengthPath(prefixed, false), prefixed);
}

TEST(FileOperationHelpers, CombinePath) {
    struct Case {
        const char* first;
        const char* second;
        const char* joined;
    };
    const Case cases[] = {
        {"C:\\a", "b", "C:\\a\\b"},
        {"C:\\a\\", "b", "C:\\a\\b"},
        {"", "b", "b"},
        {"C:\\a", "", "C:\\a"},
        {"C:\\a", "D:\\x", "D:\\x"},
        {"C:\\a", "\\\\srv\\s", "\\\\srv\\s"},
        {"C:\\a", "\\x", "\\x"},
        {"C:\\a", "\\\\?\\C:\\x", "\\\\?\\C:\\x"},
        {"E:\\Backups", "Job 1", "E:\\Backups\\Job 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CombinePath(QString::fromUtf8(c.first), QString::fromUtf8(c.second)),
                  QString::fromUtf8(c.joined))
            << c.first << " + " << c.second;
    // A second part holding |, ", <, > or a tab is not joined: CombinePath throws TPathError for
    // it.
    for (const char* bad : {"a|b", "a\"b", "a<b", "a>b", "a\tb"})
        EXPECT_THROW(CombinePath(QStringLiteral("C:\\x"), QString::fromUtf8(bad)), TPathError);
}

// CopyPercentage(done, total) gives 0 when total is 0, whatever done is. A tie rounds to the even
// neighbour, so 0.5 goes to 0, 1.5 to 2 and 2.5 to 2. Other values go to the nearest integer.
TEST(FileOperationHelpers, PercentageRoundsHalfToEven) {
    EXPECT_EQ(CopyPercentage(0, 0), 0);
    EXPECT_EQ(CopyPercentage(5, 0), 0);
    EXPECT_EQ(CopyPercentage(1, 200), 0); // 0.5 -> 0
    EXPECT_EQ(CopyPercentage(3, 200), 2); // 1.5 -> 2
    EXPECT_EQ(CopyPercentage(5, 200), 2); // 2.5 -> 2
    EXPECT_EQ(CopyPercentage(2, 3), 67);  // 66.7
    EXPECT_EQ(CopyPercentage(1, 3), 33);  // 33.3
    EXPECT_EQ(CopyPercentage(7, 7), 100);
    // 2^40 bytes of 2^41 still gives 50, so sizes of terabytes are handled without the
    // multiplication by 100 going wrong.
    EXPECT_EQ(CopyPercentage(qint64(1) << 40, qint64(1) << 41), 50);
}

// A successful copy logs one line naming the source and adds the file's 1000 bytes to
// CurrentBackupSize. It leaves the progress at 100 and records the operation type and the source
// path as the current operation.
TEST_F(FileOperationTest, CopyToDestinationLogsPublishesAndCounts) {
    write(QStringLiteral("C:\\src\\a.txt"), QByteArray(1000, 'a'));
    // The arguments are the kind, the local path, the remote path, the number of retries and
    // whether failures are logged and counted as errors.
    EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFile, QStringLiteral("C:\\src\\a.txt"),
                                QStringLiteral("C:\\dst\\a.txt"), 5, true),
              orSuccess);
    EXPECT_EQ(read(QStringLiteral("C:\\dst\\a.txt")), QByteArray(1000, 'a'));
    EXPECT_EQ(log(), QStringList{QStringLiteral("Copying the file: C:\\src\\a.txt")});
    EXPECT_EQ(job.CurrentBackupSize, 1000);
    EXPECT_EQ(job.CurrentFileOperationProgress, 100);
    EXPECT_EQ(job.CurrentFileOperationType, atCopyFromLocalToRemoteFile);
    EXPECT_EQ(job.CurrentFileOperationPath.Text(), QStringLiteral("C:\\src\\a.txt"));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
}

// A source that does not exist is a local failure. It returns orERROR_LocalAccess at once, with no
// wait, even though 5 retries are allowed.
TEST_F(FileOperationTest, MissingSourceFailsAtOnceWithoutRetry) {
    EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFile, QStringLiteral("C:\\src\\none"),
                                QStringLiteral("C:\\dst\\none"), 5, true),
              orERROR_LocalAccess);
    EXPECT_EQ(log(),
              (QStringList{QStringLiteral("Copying the file: C:\\src\\none"),
                           QStringLiteral("ERROR: The file does not exist. C:\\src\\none")}));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
    EXPECT_EQ(platform.clock().slept, 0);

    // Only the log is cleared, so the error count goes on from 1 to 2 after the second call.
    job.LastJobResult.Log.clear();
    EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFileThroughTempFolder,
                                QStringLiteral("C:\\src\\none"), QStringLiteral("C:\\dst\\none"), 5,
                                true),
              orERROR_LocalAccess);
    // The temp-folder kind reports the same missing source without the path at the end of the
    // error line.
    EXPECT_EQ(log(), (QStringList{QStringLiteral("Copying the file: C:\\src\\none"),
                                  QStringLiteral("ERROR: The file does not exist.")}));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 2);
}

TEST_F(FileOperationTest, UnreachableDestinationIsRetriedWithWaits) {
    write(QStringLiteral("C:\\src\\a.txt"), "x");
    for (bool logError : {true, false}) {
        // Result and clock are reset so that the second pass counts only its own attempts.
        job.LastJobResult = TJobResult{};
        platform.clock().slept = 0;
        EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFile, QStringLiteral("C:\\src\\a.txt"),
                                    QStringLiteral("C:\\unplugged\\a.txt"), 2, logError),
                  orERROR_RemoteAccess);
        const QStringList lines = log();
        EXPECT_EQ(lines.count(QStringLiteral("Retry after 60 seconds.")), 2);
        EXPECT_EQ(lines.filter(QStringLiteral("ERROR:")).size(), logError ? 3 : 0);
        EXPECT_EQ(lines.count(QStringLiteral("Copying the file: C:\\src\\a.txt")), 3);
        EXPECT_EQ(job.LastJobResult.ErrorsCount, logError ? 3 : 0);
        EXPECT_EQ(platform.clock().slept, 120000);
        // A failed copy adds nothing to CurrentBackupSize.
        EXPECT_EQ(job.CurrentBackupSize, 0); // nothing reached the destination
    }
}

// The target is made read-only before the copy. The operation logs that it removes the attribute
// and then overwrites the file, with 0 retries.
TEST_F(FileOperationTest, ReadOnlyTargetIsClearedAndOverwritten) {
    write(QStringLiteral("C:\\src\\a.txt"), "new");
    write(QStringLiteral("C:\\dst\\a.txt"), "old");
    QFile::setPermissions(platform.host(QStringLiteral("C:\\dst\\a.txt")), QFile::ReadOwner);
    EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFile, QStringLiteral("C:\\src\\a.txt"),
                                QStringLiteral("C:\\dst\\a.txt"), 0, true),
              orSuccess);
    EXPECT_EQ(log(),
              (QStringList{QStringLiteral("Copying the file: C:\\src\\a.txt"),
                           QStringLiteral("Removing the read-only attribute: C:\\dst\\a.txt")}));
    EXPECT_EQ(read(QStringLiteral("C:\\dst\\a.txt")), "new");
}

// With DontLogCopyingInternalFiles set, copying and removing "_rf.kwl" and "Docs.bmj" log nothing.
// "x.KWL" is still logged for both operations. The results of the calls are not checked here, only
// the log.
TEST_F(FileOperationTest, InternalFilesAreNotLoggedWhenAsked) {
    job.JobOptions.Logging.DontLogCopyingInternalFiles = true;
    for (const char* name : {"_rf.kwl", "Docs.bmj", "x.KWL"}) {
        const QString n = QString::fromLatin1(name);
        write(QStringLiteral("C:\\tmp\\") + n, "c");
        job.FileOperation(atCopyFromLocalToRemoteFile, QStringLiteral("C:\\tmp\\") + n,
                          QStringLiteral("C:\\dst\\") + n, 0, true);
        job.FileOperation(atRemoveRemoteFile, QString(), QStringLiteral("C:\\dst\\") + n, 0, true);
    }
    EXPECT_EQ(log(), (QStringList{QStringLiteral("Copying the file: C:\\tmp\\x.KWL"),
                                  QStringLiteral("Removing the file: C:\\dst\\x.KWL")}));
}

// The temp-folder kind produces the destination file, logs a single line and afterwards reports
// itself as the plain copy kind, naming the source.
TEST_F(FileOperationTest, ThroughTempFolderCopiesViaAnIntermediateFileAndRemovesIt) {
    write(QStringLiteral("C:\\src\\a.txt"), "abc");
    EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFileThroughTempFolder,
                                QStringLiteral("C:\\src\\a.txt"), QStringLiteral("C:\\dst\\b.txt"),
                                0, true),
              orSuccess);
    EXPECT_EQ(read(QStringLiteral("C:\\dst\\b.txt")), "abc");
    EXPECT_EQ(log(), QStringList{QStringLiteral("Copying the file: C:\\src\\a.txt")});
    // The check looks in the job's temp working folder under the destination's file name, b.txt,
    // and expects nothing there after the copy.
    EXPECT_FALSE(QFile::exists(platform.host(QStringLiteral("C:\\tmp\\Docs\\b.txt"))));
    EXPECT_EQ(job.CurrentFileOperationType, atCopyFromLocalToRemoteFile);
    EXPECT_EQ(job.CurrentFileOperationPath.Text(), QStringLiteral("C:\\src\\a.txt"));
}

// A failing read of the source is told apart from a failing destination. A source fault ends at
// once with orERROR_LocalAccess and leaves the read-only target as it was, without even clearing
// its attribute. A single destination fault clears the attribute, waits 60 s once and succeeds on
// the retry. Both cases count exactly one error.
TEST_F(FileOperationTest, ThroughTempFolderTellsAnUnreadableSourceFromAFailingDestination) {
    write(QStringLiteral("C:\\src\\a.txt"), "abc");
    write(QStringLiteral("C:\\dst\\a.txt"), "old");
    // The read-only target makes the log show whether the operation reached the destination before
    // the fault: only then does "Removing the read-only attribute" appear.
    QFile::setPermissions(platform.host(QStringLiteral("C:\\dst\\a.txt")), QFile::ReadOwner);
    struct Case {
        const char* failing;
        TOperationResult result;
        QStringList lines;
    };
    const Case cases[] = {
        // The source cannot be read: no retry, and the target is left alone.
        {"C:\\src\\a.txt",
         orERROR_LocalAccess,
         {QStringLiteral("Copying the file: C:\\src\\a.txt"), QStringLiteral("ERROR: read fault")}},
        // The destination fails once: retried, the retry naming the file it copies.
        {"C:\\dst",
         orSuccess,
         {QStringLiteral("Copying the file: C:\\src\\a.txt"),
          QStringLiteral("Removing the read-only attribute: C:\\dst\\a.txt"),
          QStringLiteral("ERROR: read fault"), QStringLiteral("Retry after 60 seconds."),
          QStringLiteral("Copying the file: C:\\src\\a.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        job.LastJobResult = TJobResult{};
        job.CurrentBackupSize = 0;
        platform.clock().slept = 0;
        // The given path picks which copy call fails, either the one that involves the source file
        // or the one that writes under C:\dst. It fails once with ReadFault and the text "read
        // fault".
        platform.faults().failTimes(test::FsOp::CopyFile, QString::fromUtf8(c.failing),
                                    WinError::ReadFault, 1, QStringLiteral("read fault"));
        EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFileThroughTempFolder,
                                    QStringLiteral("C:\\src\\a.txt"),
                                    QStringLiteral("C:\\dst\\a.txt"), 3, true),
                  c.result);
        EXPECT_EQ(log(), c.lines);
        EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
        const bool copied = c.result == orSuccess;
        // Only the destination case waits, and then once, for the 60000 ms of one retry.
        EXPECT_EQ(platform.clock().slept, copied ? 60000 : 0);
        EXPECT_EQ(job.CurrentBackupSize, copied ? 3 : 0);
        EXPECT_EQ(read(QStringLiteral("C:\\dst\\a.txt")), copied ? "abc" : "old");
    }
}

// The source is held under an exclusive lock, so the copy fails as a local failure with
// orERROR_LocalAccess in both passes. With SkipLockedFiles the failure is not counted and the log
// has only the "Copying" line. Without it, the ERROR line makes 2 lines and 1 error. The
// destination file is never created.
TEST_F(FileOperationTest, LockedSourceIsReportedUnlessLockedFilesAreSkipped) {
    write(QStringLiteral("C:\\src\\locked.db"), "data");
    const QByteArray host = QFile::encodeName(platform.host(QStringLiteral("C:\\src\\locked.db")));
    // The descriptor stays open across both passes so that the lock holds for each, and it is
    // closed only after the loop.
    const int fd = ::open(host.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0); // another open file description: a conflicting lock
    for (bool skip : {false, true}) {
        job.LastJobResult = TJobResult{};
        job.JobOptions.Processing.SkipLockedFiles = skip;
        EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFileThroughTempFolder,
                                    QStringLiteral("C:\\src\\locked.db"),
                                    QStringLiteral("C:\\dst\\locked.db"), 3, true),
                  orERROR_LocalAccess);
        EXPECT_EQ(job.LastJobResult.ErrorsCount, skip ? 0 : 1);
        EXPECT_EQ(log().size(), skip ? 1 : 2);
    }
    ::close(fd);
    EXPECT_FALSE(QFile::exists(platform.host(QStringLiteral("C:\\dst\\locked.db"))));
}

// A whole missing folder chain is created by one call. A rename onto an existing folder is refused
// and leaves both folders as they were. A rename to a path whose parent C:\dst\three does not
// exist yet succeeds and brings the contents along. Removing a file that is not there is refused,
// which makes 2 errors in total.
TEST_F(FileOperationTest, FolderOperations) {
    const QString deep = QStringLiteral("C:\\dst\\set\\a\\b");
    EXPECT_EQ(job.FileOperation(atCreateRemoteFolder, QString(), deep, 0, true), orSuccess);
    EXPECT_TRUE(QFileInfo(platform.host(deep)).isDir());
    write(deep + QStringLiteral("\\f.txt"), "f");

    // A folder that holds something still goes with the "empty folder" kind, as the shell would.
    EXPECT_EQ(job.FileOperation(atRemoveRemoteEmptyFolder, QString(),
                                QStringLiteral("C:\\dst\\set\\a"), 0, true),
              orSuccess);
    EXPECT_FALSE(QFileInfo::exists(platform.host(QStringLiteral("C:\\dst\\set\\a"))));

    QDir().mkpath(platform.host(QStringLiteral("C:\\dst\\one\\x")));
    QDir().mkpath(platform.host(QStringLiteral("C:\\dst\\two")));
    // For a rename, the first path argument is the new name and the second is the folder being
    // renamed. Here the new name, C:\dst\two, already exists.
    EXPECT_EQ(job.FileOperation(atRenameRemoteFolder, QStringLiteral("C:\\dst\\two"),
                                QStringLiteral("C:\\dst\\one"), 0, true),
              orERROR_Refused);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
    EXPECT_TRUE(QFileInfo(platform.host(QStringLiteral("C:\\dst\\one\\x"))).isDir());
    EXPECT_EQ(job.FileOperation(atRenameRemoteFolder, QStringLiteral("C:\\dst\\three\\moved"),
                                QStringLiteral("C:\\dst\\one"), 0, true),
              orSuccess);
    EXPECT_TRUE(QFileInfo(platform.host(QStringLiteral("C:\\dst\\three\\moved\\x"))).isDir());

    EXPECT_EQ(job.FileOperation(atRemoveRemoteNotEmptyFolder, QString(),
                                QStringLiteral("C:\\dst\\three"), 0, true),
              orSuccess);
    EXPECT_FALSE(QFileInfo::exists(platform.host(QStringLiteral("C:\\dst\\three"))));
    EXPECT_EQ(
        job.FileOperation(atRemoveRemoteFile, QString(), QStringLiteral("C:\\dst\\none"), 0, true),
        orERROR_Refused);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 2);
}

// Starting from the 6 characters of "C:\dst", each 26-character segment is appended until the
// length reaches 280. Ten segments give 266, and eleven give 292. Adding "\file.txt" makes 301,
// which is past the 300 that the path helper test prefixes. Create, copy out, copy back, size and
// remove all work on that path without errors.
TEST_F(FileOperationTest, ALongPathWorksEndToEnd) {
    QString folder = QStringLiteral("C:\\dst");
    while (folder.size() < 280)
        folder += QStringLiteral("\\a rather long folder name");
    const QString file = folder + QStringLiteral("\\file.txt");
    ASSERT_GT(file.size(), 300);
    write(QStringLiteral("C:\\src\\a.txt"), "long");
    EXPECT_EQ(job.FileOperation(atCreateRemoteFolder, QString(), folder, 0, true), orSuccess);
    EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFile, QStringLiteral("C:\\src\\a.txt"), file,
                                0, true),
              orSuccess);
    EXPECT_EQ(read(file), "long");
    // FileSizeOf gives the size in bytes of an existing file and -1 for a missing one, as the
    // check after the removal shows.
    EXPECT_EQ(FileSizeOf(file), 4);
    // For the remote-to-local kind, the first path argument is the local target and the second is
    // the remote source.
    EXPECT_EQ(job.FileOperation(atCopyFromRemoteToLocalFile, QStringLiteral("C:\\src\\back.txt"),
                                file, 0, true),
              orSuccess);
    EXPECT_EQ(read(QStringLiteral("C:\\src\\back.txt")), "long");
    EXPECT_EQ(job.FileOperation(atRemoveRemoteFile, QString(), file, 0, true), orSuccess);
    EXPECT_EQ(FileSizeOf(file), -1);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
}

// DeleteTempFiles removes the job's own working folder, even though it holds a read-only file, and
// the job-named Docs.bmj. It leaves another job's Other.bmj in place. A second call with nothing
// left must simply return.
TEST_F(FileOperationTest, DeleteTempFilesClearsTheJobsWorkingFiles) {
    write(QStringLiteral("C:\\tmp\\Docs\\_rf.kwl"), "x");
    write(QStringLiteral("C:\\tmp\\Docs.bmj"), "x");
    write(QStringLiteral("C:\\tmp\\Other.bmj"), "x");
    QFile::setPermissions(platform.host(QStringLiteral("C:\\tmp\\Docs\\_rf.kwl")),
                          QFile::ReadOwner);
    job.DeleteTempFiles();
    EXPECT_FALSE(QFileInfo::exists(platform.host(QStringLiteral("C:\\tmp\\Docs"))));
    EXPECT_FALSE(QFileInfo::exists(platform.host(QStringLiteral("C:\\tmp\\Docs.bmj"))));
    EXPECT_TRUE(QFileInfo::exists(platform.host(QStringLiteral("C:\\tmp\\Other.bmj"))));
    job.DeleteTempFiles(); // nothing left: still fine
}

// The run's progress counts a source's bytes as they are copied (not the whole file before the
// copy starts), ends at the file's size, and takes back what a stopped copy had counted.
TEST_F(FileOperationTest, ProgressCountsABackedUpFilesBytesAsTheyAreCopied) {
    // 20 << 20 is 20971520 bytes.
    const qint64 size = 20 << 20; // three chunks
    write(QStringLiteral("C:\\src\\big.bin"), QByteArray(size, 'b'));
    // Cancel only raises the copy's cancel flag for a running job, so the status is set to running
    // first.
    job.JobStatus = jsRunning;
    QList<qint64> seen;
    bool cancel = false;
    // Each progress report records what CurrentBytesCopied held at that moment. The cancel is
    // raised only strictly inside the copy, never at its first or last report.
    platform.faults().onCopyProgress([&](qint64 transferred, qint64 total) {
        seen << job.CurrentBytesCopied.load();
        if (cancel && transferred > 0 && transferred < total)
            job.Cancel();
    });
    const auto copy = [&] {
        return job.FileOperation(atCopyFromLocalToRemoteFileThroughTempFolder,
                                 QStringLiteral("C:\\src\\big.bin"),
                                 QStringLiteral("C:\\dst\\big.bin"), 0, true);
    };
    EXPECT_EQ(copy(), orSuccess);
    ASSERT_FALSE(seen.isEmpty());
    // A first report below the full size shows that bytes are counted while the copy is running,
    // not all at once before it.
    EXPECT_LT(seen.first(), size);
    EXPECT_EQ(job.CurrentBytesCopied.load(), size);
    EXPECT_EQ(job.CurrentBackupSize.load(), size); // the run's size, as before

    // The counters are zeroed so that the cancelled copy starts from 0. Ending at 0 then shows
    // that the bytes it had counted were taken back.
    job.ResetRunCounters();
    cancel = true;
    EXPECT_NE(copy(), orSuccess);
    EXPECT_EQ(job.CurrentBytesCopied.load(), 0);
    EXPECT_EQ(job.CurrentBackupSize.load(), 0);
    // The Cancel call adds a pending event, and it is taken off here.
    EventsLog().TakePending();
}

TEST_F(FileOperationTest, CancelDuringALargeCopyKeepsThePreviousVersion) {
    // 48 << 20 is 50331648 bytes, large enough for the copy to report progress before it ends.
    const QByteArray big(48 << 20, 'n');
    write(QStringLiteral("C:\\src\\big.bin"), big);
    write(QStringLiteral("C:\\dst\\big.bin"), "previous version");
    job.JobStatus = jsRunning;
    int reports = 0;
    platform.faults().onCopyProgress([&](qint64 transferred, qint64 total) {
        ++reports;
        if (transferred > 0 && transferred < total)
            job.Cancel(); // the user presses Cancel while the first chunks are written
    });
    // A cancelled copy to the destination returns orERROR_RemoteAccess and is logged and counted
    // as one error. It does not retry or wait, even with 5 retries allowed, and it clears the
    // cancel flag afterwards.
    EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFile, QStringLiteral("C:\\src\\big.bin"),
                                QStringLiteral("C:\\dst\\big.bin"), 5, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(reports, 1); // stopped after the chunk in which the flag was raised
    EXPECT_EQ(read(QStringLiteral("C:\\dst\\big.bin")), "previous version");
    // The folder listing holds only big.bin, with its old content, so the stopped copy left no
    // partial or intermediate file next to it.
    EXPECT_EQ(QDir(platform.host(QStringLiteral("C:\\dst"))).entryList(QDir::Files),
              QStringList{QStringLiteral("big.bin")});
    EXPECT_EQ(job.CancelCurrentFileOperation, 0); // cleared for the next operation
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);  // the abort is logged as an error
    EXPECT_EQ(platform.clock().slept, 0);         // no retry after a cancel
    EXPECT_EQ(job.CurrentBackupSize, 0);
    EventsLog().TakePending();
}

// With 2 injected NotReady failures and 5 retries allowed, the third attempt succeeds after 2
// waits, making 3 CopyFile calls. Its 3 bytes are added to CurrentBackupSize.
TEST_F(FileOperationTest, DestinationBackAfterTwoFailuresSucceedsOnTheThirdAttempt) {
    write(QStringLiteral("C:\\src\\a.txt"), "abc");
    platform.faults().failTimes(test::FsOp::CopyFile, QStringLiteral("C:\\dst"), WinError::NotReady,
                                2);
    EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFile, QStringLiteral("C:\\src\\a.txt"),
                                QStringLiteral("C:\\dst\\a.txt"), 5, true),
              orSuccess);
    // Each failed attempt counts, though the operation succeeded in the end.
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 2);
    EXPECT_EQ(log().count(QStringLiteral("Retry after 60 seconds.")), 2);
    EXPECT_EQ(platform.faults().calls(test::FsOp::CopyFile), 3);
    EXPECT_EQ(job.CurrentBackupSize, 3);
    EXPECT_EQ(read(QStringLiteral("C:\\dst\\a.txt")), "abc");
}

// With 1 retry there are 2 attempts. Each one logs the error with the text the system gave, so the
// line appears twice.
TEST_F(FileOperationTest, FullDiskFailsEveryAttemptWithTheSystemsText) {
    write(QStringLiteral("C:\\src\\a.txt"), "abc");
    platform.faults().failAlways(test::FsOp::CopyFile, QStringLiteral("C:\\dst"),
                                 WinError::DiskFull, QStringLiteral("No space left on device"));
    EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFile, QStringLiteral("C:\\src\\a.txt"),
                                QStringLiteral("C:\\dst\\a.txt"), 1, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(log().count(QStringLiteral("ERROR: No space left on device")), 2);
}

// The first attempt fails and the job is cancelled during the wait. The attempt after the wait
// still starts, but its copy aborts at once, so there are 2 CopyFile calls, 2 errors and one
// "Retry" line. The file is never written, and the cancel flag is cleared again.
TEST_F(FileOperationTest, CancelWhileWaitingEndsWithTheNextAttempt) {
    write(QStringLiteral("C:\\src\\a.txt"), "abc");
    platform.faults().failTimes(test::FsOp::CopyFile, QStringLiteral("C:\\dst"), WinError::NotReady,
                                1);
    job.JobStatus = jsRunning;
    // The hook runs while the clock sleeps, so the cancel lands between the two attempts.
    platform.clock().duringSleep = [&] { job.Cancel(); };
    EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFile, QStringLiteral("C:\\src\\a.txt"),
                                QStringLiteral("C:\\dst\\a.txt"), 5, true),
              orERROR_RemoteAccess);
    // The attempt after the wait runs and its copy aborts at once; no third attempt follows.
    EXPECT_EQ(platform.faults().calls(test::FsOp::CopyFile), 2);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 2);
    EXPECT_EQ(log().count(QStringLiteral("Retry after 60 seconds.")), 1);
    EXPECT_FALSE(QFile::exists(platform.host(QStringLiteral("C:\\dst\\a.txt"))));
    EXPECT_EQ(job.CancelCurrentFileOperation, 0);
    EventsLog().TakePending();
}

TEST_F(FileOperationTest, ACancellingJobDoesNotWaitForTheDestination) {
    // The cancel came just before this operation, which clears the copy's cancel flag.
    write(QStringLiteral("C:\\src\\a.txt"), "abc");
    // jsCancelling before the call means that no wait follows the first failed attempt, so one
    // error is counted and 0 ms are slept.
    job.JobStatus = jsCancelling;
    EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFile, QStringLiteral("C:\\src\\a.txt"),
                                QStringLiteral("C:\\unplugged\\a.txt"), 5, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
    EXPECT_EQ(platform.clock().slept, 0);

    // A cancel while waiting ends the wait; the attempt after it is the last one.
    job.JobStatus = jsRunning;
    job.LastJobResult = TJobResult{};
    // Setting jsCancelling during the first sleep stops the wait after 1000 ms instead of the full
    // 60000. One more attempt then follows, so two attempts fail and the error count is 2.
    platform.clock().duringSleep = [&] { job.JobStatus = jsCancelling; };
    EXPECT_EQ(job.FileOperation(atCopyFromLocalToRemoteFile, QStringLiteral("C:\\src\\a.txt"),
                                QStringLiteral("C:\\unplugged\\a.txt"), 5, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(platform.clock().slept, 1000);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 2);
}

// Errors that concern one item are refusals: an invalid parameter, a file too large, a name out of
// range, access denied, a file not found in a folder that exists, or an invalid folder name. Each
// returns orERROR_Refused with one ERROR line that ends in the system text in parentheses, and
// with no wait. Errors that concern the destination as a whole are outages: not ready, network
// name deleted, general failure, or a path whose folder is gone. These are retried. The error
// count always equals the number of ERROR lines.
TEST_F(FileOperationTest, OneRefusedItemIsOneErrorWithoutRetryAnOutageIsRetried) {
    write(QStringLiteral("C:\\src\\a.txt"), "abc");
    QDir().mkpath(platform.host(QStringLiteral("C:\\dst\\sub")));
    struct Case {
        TFileOperationType kind;
        test::FsOp op;
        int code;
        const char* remote;
        TOperationResult result;
        const char* line; // the one error line of a refusal; empty for an outage
    };
    const Case cases[] = {
        {atCopyFromLocalToRemoteFileThroughTempFolder, test::FsOp::CopyFile,
         WinError::InvalidParameter, "C:\\dst\\a.txt", orERROR_Refused,
         "ERROR: The destination does not accept the file: C:\\src\\a.txt (why)"},
        {atCopyFromLocalToRemoteFile, test::FsOp::CopyFile, WinError::FileTooLarge,
         "C:\\dst\\a.txt", orERROR_Refused,
         "ERROR: The destination does not accept the file: C:\\src\\a.txt (why)"},
        {atCopyFromLocalToRemoteFile, test::FsOp::CopyFile, WinError::FilenameExcedRange,
         "C:\\dst\\a.txt", orERROR_Refused,
         "ERROR: The destination does not accept the file: C:\\src\\a.txt (why)"},
        {atCopyFromLocalToRemoteFile, test::FsOp::CopyFile, WinError::AccessDenied,
         "C:\\dst\\a.txt", orERROR_Refused,
         "ERROR: The destination does not accept the file: C:\\src\\a.txt (why)"},
        // Not found in a folder that is there: that name, as a share's veto answers.
        {atCopyFromLocalToRemoteFile, test::FsOp::CopyFile, WinError::FileNotFound,
         "C:\\dst\\sub\\a.txt", orERROR_Refused,
         "ERROR: The destination does not accept the file: C:\\src\\a.txt (why)"},
        {atCreateRemoteFolder, test::FsOp::CreateDirectoryTree, WinError::InvalidName,
         "C:\\dst\\a:b", orERROR_Refused,
         "ERROR: The destination does not accept the directory: C:\\dst\\a:b (why)"},
        {atRemoveRemoteFile, test::FsOp::DeleteFile, WinError::AccessDenied, "C:\\dst\\a.txt",
         orERROR_Refused, "ERROR: Unable to remove the file: C:\\dst\\a.txt (why)"},
        // The destination itself: waited for and retried.
        {atCopyFromLocalToRemoteFile, test::FsOp::CopyFile, WinError::NotReady, "C:\\dst\\a.txt",
         orERROR_RemoteAccess, ""},
        {atCopyFromLocalToRemoteFile, test::FsOp::CopyFile, WinError::NetNameDeleted,
         "C:\\dst\\a.txt", orERROR_RemoteAccess, ""},
        {atCopyFromLocalToRemoteFile, test::FsOp::CopyFile, WinError::GenFailure, "C:\\dst\\a.txt",
         orERROR_RemoteAccess, ""},
        // Not found where the folder is gone too: the destination went away.
        {atCopyFromLocalToRemoteFile, test::FsOp::CopyFile, WinError::PathNotFound,
         "C:\\dst\\gone\\a.txt", orERROR_RemoteAccess, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.remote << " " << c.code);
        // The old target is written again before every case, since an earlier case may have left
        // it changed.
        write(QStringLiteral("C:\\dst\\a.txt"), "old");
        job.LastJobResult = TJobResult{};
        job.CurrentBackupSize = 0;
        platform.clock().slept = 0;
        // Faults from the previous case are dropped, so only this case's fault applies.
        platform.faults().clear();
        platform.faults().failAlways(c.op, QString::fromUtf8(c.remote), c.code,
                                     QStringLiteral("why"));
        EXPECT_EQ(job.FileOperation(c.kind, QStringLiteral("C:\\src\\a.txt"),
                                    QString::fromUtf8(c.remote), 2, true),
                  c.result);
        const QStringList errors = log().filter(QStringLiteral("ERROR:"));
        if (c.result == orERROR_Refused) {
            EXPECT_EQ(errors, QStringList{QString::fromUtf8(c.line)});
            EXPECT_EQ(platform.clock().slept, 0);
        } else {
            // 2 retries make 3 failed attempts, each logging one ERROR line, with 2 waits of 60 s,
            // which is 120000 ms.
            EXPECT_EQ(errors.size(), 3);
            EXPECT_EQ(platform.clock().slept, 120000);
        }
        EXPECT_EQ(job.LastJobResult.ErrorsCount, errors.size());
        EXPECT_EQ(job.CurrentBackupSize, 0);
        EXPECT_EQ(job.CancelCurrentFileOperation, 0);
    }
}
