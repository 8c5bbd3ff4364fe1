/*
 * Drives complete runs of the backup job named Docs, copying the sources under C:\src into C:\dst
 * on the fixture's simulated platform, whose clock and file-system faults the tests steer. Each
 * test sets the job's settings, writes or removes source files, calls run() one or more times and
 * then inspects the set folders, the per-set list files, the catalogue Docs.bmj, the log lines and
 * the job's result fields. Tests that run more than once depend on what the earlier runs left
 * behind: the catalogue, the set folders, LogList and the history. setName(n, full) gives the
 * expected folder name of a set, and its index follows the runs and clock advances in the order
 * written, so that order must be kept.
 */
#include "engine/uJob_FilesAndFolders.h"
#include "platform/Clock.h"
#include "tests/engine/BackupFixture.h"

using namespace zembra;

namespace {

using BackupRunTest = test::BackupFixture;

// The fixed start of the summary line; %1 takes the number of copied files, and callers append the
// size part that follows it.
const QString kFinished = QStringLiteral("Backup job \"Docs\" is finished. Files copied: %1.");

} // namespace

TEST_F(BackupRunTest, FirstIncrementalRunMakesAFullSetWithItsCatalogue) {
    // An incremental job with no catalogue yet must still make its first set full, which is why
    // setName is called with true below.
    job.Settings.Backup.BackupType = btInc;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    write(QStringLiteral("C:\\src\\d1\\b.txt"), "bb");
    write(QStringLiteral("C:\\src\\d1\\d2\\c.txt"), "ccc");
    write(QStringLiteral("C:\\src\\old\\o.txt"), "o");
    run();

    // Index 0 is this first run's set, and it is full even though the job type is incremental.
    const QString full = setName(0, true);
    EXPECT_EQ(setFolders(), QStringList{full});
    const QString set = QStringLiteral("C:\\dst\\Docs\\") + full;
    // _rf.kwl lists every file the set holds, relative to the job folder and starting with the
    // source's last name component, here src.
    EXPECT_EQ(
        kwl(set + QStringLiteral("\\_rf.kwl")),
        (QStringList{QStringLiteral("src\\a.txt"), QStringLiteral("src\\d1\\b.txt"),
                     QStringLiteral("src\\d1\\d2\\c.txt"), QStringLiteral("src\\old\\o.txt")}));
    // _rd.kwl lists every folder of the source tree, src itself included, in the same relative
    // form.
    EXPECT_EQ(kwl(set + QStringLiteral("\\_rd.kwl")),
              (QStringList{QStringLiteral("src"), QStringLiteral("src\\d1"),
                           QStringLiteral("src\\d1\\d2"), QStringLiteral("src\\old")}));
    // A first set has nothing removed, so its removed-files and removed-folders lists hold only
    // the three-byte mark written before any line.
    EXPECT_EQ(read(set + QStringLiteral("\\_rrf.kwl")), QByteArray("\xEF\xBB\xBF"));
    EXPECT_EQ(read(set + QStringLiteral("\\_rrd.kwl")), QByteArray("\xEF\xBB\xBF"));
    EXPECT_EQ(read(set + QStringLiteral("\\src\\d1\\d2\\c.txt")), QByteArray("ccc"));
    // A completed run deletes its start flag, so its absence is what marks the set as finished.
    EXPECT_FALSE(exists(QStringLiteral("C:\\dst\\Docs\\_startflag.kwl")));

    const TRemoteCatalogue c = catalogue();
    // The catalogue's list starts with the kind marker of the job type, followed by the kept set
    // names in order.
    EXPECT_EQ(c.MainBackupList, (QStringList{QStringLiteral("Incremental)"), full}));
    EXPECT_EQ(c.PreviousLocalFilesList.size(), 4);
    EXPECT_EQ(c.PreviousLocalFilesTimeList.size(), 4);
    // These previous-run lists are what the next incremental run compares against: four files,
    // four times, and the same folders as _rd.kwl.
    EXPECT_EQ(c.PreviousLocalDirsList, kwl(set + QStringLiteral("\\_rd.kwl")));
    // What the run copied to the storage: the sources and the start flag.
    const qint64 flag = 3 + full.size() + 2;
    // 7 is the sources' bytes, 1 + 2 + 3 + 1; flag is the start flag's size: the 3-byte mark, the
    // set name and a 2-byte line end. A 26-character name in the catalogue test's format gives 3 +
    // 26 + 2 = 31, so 38 in all.
    EXPECT_EQ(c.SizeOfLastFullBackup, 7 + flag);
    // No increment exists yet, so the increments' running size is zero.
    EXPECT_EQ(c.SizeOfAllIncrementsOrLastDifferentialCopy, 0);

    EXPECT_TRUE(logHas(QStringLiteral("Target: full copy of the source. Subdirectory: ") + full));
    // The sources, the start flag, the lists, the hash file and their sums.
    EXPECT_TRUE(logHas(kFinished.arg(4) + QStringLiteral(" Total size of the files: 1.46 KB")))
        << log().join(u'\n').toStdString();
    // One run adds one entry to LogList, and that entry plus .txt names the log file saved under
    // the logs folder.
    EXPECT_EQ(job.LogList.size(), 1);
    EXPECT_TRUE(
        exists(QStringLiteral("C:\\logs\\Docs\\") + job.LogList.first() + QStringLiteral(".txt")));
    // The history's first line records the start with the chosen target, and its last line the
    // finish.
    EXPECT_TRUE(job.BackupHistory.first().endsWith(
        QStringLiteral("Starting the backup. Target: full copy of the source.")));
    EXPECT_TRUE(job.BackupHistory.last().endsWith(QStringLiteral("Backup job is finished.")));
    // Both the temporary job folder and the temporary catalogue copy are gone after a successful
    // run.
    EXPECT_FALSE(exists(QStringLiteral("C:\\tmp\\Docs")));
    EXPECT_FALSE(exists(QStringLiteral("C:\\tmp\\Docs.bmj")));

    // The next run: one file changed deep down, one new, a folder gone.
    write(QStringLiteral("C:\\src\\d1\\d2\\c.txt"), "CCC", 5);
    write(QStringLiteral("C:\\src\\d1\\new.txt"), "n");
    // Removing a whole folder must show up in the increment's removed lists, not in its _rd.kwl.
    remove(QStringLiteral("C:\\src\\old"));
    run();
    const QString inc = QStringLiteral("C:\\dst\\Docs\\") + setName(1, false);
    // The increment holds only the changed and new files with their parent folders, plus the list,
    // hash and sums files at its top; unchanged a.txt and b.txt are absent.
    EXPECT_EQ(tree(inc),
              (QStringList{QStringLiteral("_hashes.kwl"), QStringLiteral("_rd.kwl"),
                           QStringLiteral("_rf.kwl"), QStringLiteral("_rrd.kwl"),
                           QStringLiteral("_rrf.kwl"), QStringLiteral("_sums.kwl"),
                           QStringLiteral("src\\"), QStringLiteral("src\\d1\\"),
                           QStringLiteral("src\\d1\\d2\\"), QStringLiteral("src\\d1\\d2\\c.txt"),
                           QStringLiteral("src\\d1\\new.txt")}));
    EXPECT_EQ(
        kwl(inc + QStringLiteral("\\_rf.kwl")),
        (QStringList{QStringLiteral("src\\d1\\d2\\c.txt"), QStringLiteral("src\\d1\\new.txt")}));
    // No folder is new, so _rd.kwl is empty; src\d1\d2 appears in the tree only as the parent of a
    // copied file.
    EXPECT_EQ(kwl(inc + QStringLiteral("\\_rd.kwl")), QStringList());
    // The removed folder and the file inside it are both recorded, each in its own list.
    EXPECT_EQ(kwl(inc + QStringLiteral("\\_rrf.kwl")),
              QStringList{QStringLiteral("src\\old\\o.txt")});
    EXPECT_EQ(kwl(inc + QStringLiteral("\\_rrd.kwl")), QStringList{QStringLiteral("src\\old")});
    // 4 is the new bytes, 3 for CCC and 1 for n, plus this increment's own start flag: mark, name
    // and line end.
    EXPECT_EQ(catalogue().SizeOfAllIncrementsOrLastDifferentialCopy,
              4 + 3 + setName(1, false).size() + 2);
    // An incremental run leaves the recorded size of the full set as it was.
    EXPECT_EQ(catalogue().SizeOfLastFullBackup, 7 + flag);
}

TEST_F(BackupRunTest, IncrementalSeriesWithRetentionOfFullSets) {
    job.Settings.Backup.BackupType = btInc;
    // Five increments after each full set make cycles of six runs, so the sets of minutes 0, 6 and
    // 12 are full.
    job.Settings.Backup.PerformFullBackup_EveryCopies = 5;
    job.Settings.Backup.NumberFullCopiesToKeep = 2;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    // expected mirrors the catalogue's list: the kind marker first, then every set still kept.
    QStringList expected{QStringLiteral("Incremental)")};
    for (int minute = 0; minute < 18; ++minute) {
        // Rewriting a.txt at each minute gives every increment a changed file, so no run is empty.
        write(QStringLiteral("C:\\src\\a.txt"), "a", minute); // every increment copies a file
        run();
        const bool full = minute % 6 == 0;
        expected << setName(minute, full);
        // The message about reaching the increment count appears once, and only in the runs that
        // start the second and third full sets.
        if (minute == 6 || minute == 12)
            EXPECT_EQ(count(QStringLiteral("The number of incremental copies (5) has reached the "
                                           "specified value (5). We need to perform a full "
                                           "backup.")),
                      1);
        else
            EXPECT_FALSE(logHas(QStringLiteral("The number of incremental copies")));
        // Keeping two full sets removes something only once a third full set exists; at minute 6
        // there are just two.
        if (minute == 12) {
            // F3: F1 and its five increments go, F2 with its increments and F3 stay.
            expected.remove(1, 6);
            EXPECT_EQ(count(QStringLiteral("Removing the old backups.")), 1);
            EXPECT_TRUE(logHas(QStringLiteral("Removing the full directory: C:\\dst\\Docs\\") +
                               setName(0, true)));
        }
        // ASSERT stops the loop at the first minute whose list differs, and the streamed minute
        // names it.
        ASSERT_EQ(catalogue().MainBackupList, expected) << minute;
    }
    // Without the marker, the list must equal the set folders on disk: the twelve sets of minutes
    // 6 to 17.
    expected.removeFirst();
    EXPECT_EQ(setFolders(), expected);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
}

TEST_F(BackupRunTest, FullJobKeepsTheNewestSets) {
    job.Settings.Backup.BackupType = btFull;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    // The same scenario runs twice, removing old sets after the run and then before it, each pass
    // starting from an empty destination and catalogue.
    for (bool before : {false, true}) {
        remove(QStringLiteral("C:\\dst\\Docs"));
        remove(QStringLiteral("C:\\dst\\Docs.bmj"));
        job.Settings.Backup.NumberFullCopiesToKeep = 2;
        job.Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup = before;
        // The first pass's four runs use indices 0 to 3, and the six one-minute advances at the
        // loop's end bring the second pass to index 10.
        const int first = before ? 10 : 0;
        for (int i = 0; i < 4; ++i)
            run();
        // With two full copies kept, only the last two of four sets remain on disk and in the
        // catalogue.
        EXPECT_EQ(setFolders(), (QStringList{setName(first + 2, true), setName(first + 3, true)}));
        EXPECT_EQ(catalogue().MainBackupList,
                  (QStringList{QStringLiteral("Full)"), setName(first + 2, true),
                               setName(first + 3, true)}));
        // Before the run the old set goes right after the set is chosen; after it, at the end.
        const QStringList lines = log();
        // indexOf gives -1 for an absent line, so the ASSERT below makes sure the removal line
        // exists before the order is compared.
        const qsizetype removing = lines.indexOf(QStringLiteral("Removing the old backups."));
        const qsizetype copying = lines.indexOf(QStringLiteral("Copying the database files."));
        ASSERT_GE(removing, 0);
        // When removing comes before the run, its line precedes the database copy; otherwise it
        // follows it.
        EXPECT_EQ(removing < copying, before);
        for (int i = 0; i < 6; ++i)
            platform.clock().advanceMs(60000);
    }
    // Keeping 0 removes nothing.
    job.Settings.Backup.NumberFullCopiesToKeep = 0;
    run();
    run();
    // The two sets left from the second pass plus two new ones make four, none removed.
    EXPECT_EQ(setFolders().size(), 4);
}

TEST_F(BackupRunTest, InterruptedRunIsPutAsideOrRemoved) {
    // One case for each pairing of backup type and whether a cancelled set is deleted;
    // synchronization is tried only without deletion.
    struct Case {
        TBackupType type;
        bool removeIfCancelled;
    };
    for (const Case c : {Case{btFull, false}, Case{btFull, true}, Case{btSync, false}}) {
        // The trace number is the type times ten plus the deletion flag, which tells the three
        // cases apart in a failure report.
        SCOPED_TRACE(int(c.type) * 10 + int(c.removeIfCancelled));
        // Each case clears the job folder, the catalogue and its .previous copy, so nothing from
        // an earlier case carries over.
        remove(QStringLiteral("C:\\dst\\Docs"));
        remove(QStringLiteral("C:\\dst\\Docs.bmj"));
        remove(QStringLiteral("C:\\dst\\Docs.bmj.previous"));
        job.Settings.Backup.BackupType = c.type;
        Options.Processing.RemovePreviousBackupIfCancelled = c.removeIfCancelled;
        write(QStringLiteral("C:\\src\\a.txt"), "a");
        write(QStringLiteral("C:\\src\\b.txt"), "b");
        run();
        // The catalogue list after the completed first run, which the cancelled run must leave
        // unchanged.
        const QStringList completed = catalogue().MainBackupList;

        // The next run is cancelled while it copies its first source file, after its start flag
        // was written.
        write(QStringLiteral("C:\\src\\a.txt"), "A", 30);
        // A destination file that no source holds; the synchronization case expects the recovery
        // run to clear it.
        write(QStringLiteral("C:\\dst\\Docs\\stale.txt"), "s"); // not from the sources
        // The hook cancels only once the file being copied is a source file, so the start flag and
        // set folder are already written when the run stops.
        platform.faults().onCopyProgress([this](qint64, qint64) {
            if (job.CurrentFileOperationPath.Text().startsWith(QStringLiteral("C:\\src\\")))
                job.Cancel();
        });
        run();
        // The hook is cleared so the recovery run below copies normally.
        platform.faults().onCopyProgress({});
        // A full run leaves its set name in the start flag; synchronization has no set name, so
        // its flag is expected to read as no lines.
        const QString interrupted = c.type == btSync ? QString() : setName(1, true);
        EXPECT_EQ(count(QStringLiteral("Backup is cancelled.")), 1);
        EXPECT_TRUE(job.LastJobResult.Cancelled);
        EXPECT_EQ(kwl(QStringLiteral("C:\\dst\\Docs\\_startflag.kwl")),
                  interrupted.isEmpty() ? QStringList() : QStringList{interrupted});
        // The cancelled run adds no set to the catalogue.
        EXPECT_EQ(catalogue().MainBackupList, completed);

        // The next run finds the start flag, warns once, deletes the flag and ends with warnings
        // rather than a plain finish.
        run();
        EXPECT_EQ(count(QStringLiteral("WARNING: The previous backup has been cancelled and the "
                                       "backup files may be corrupted.")),
                  1);
        EXPECT_TRUE(logHas(QStringLiteral("Backup job \"Docs\" is finished with warnings.")));
        EXPECT_FALSE(exists(QStringLiteral("C:\\dst\\Docs\\_startflag.kwl")));
        if (c.type == btSync) {
            // The mirror is brought up to date from the last completed run's catalogue, not
            // copied anew; what is not from the sources is gone.
            EXPECT_EQ(count(QStringLiteral("The mirror is brought up to date from its catalogue.")),
                      1);
            EXPECT_FALSE(logHas(QStringLiteral("Removing the full directory")));
            // b.txt did not change, so the catalogue lets the run skip it; only a.txt, rewritten
            // as A, is copied.
            EXPECT_EQ(count(QStringLiteral("Copying the file: C:\\src\\b.txt")), 0);
            EXPECT_EQ(tree(QStringLiteral("C:\\dst\\Docs")),
                      (QStringList{QStringLiteral("src\\"), QStringLiteral("src\\a.txt"),
                                   QStringLiteral("src\\b.txt")}));
            EXPECT_EQ(read(QStringLiteral("C:\\dst\\Docs\\src\\a.txt")), QByteArray("A"));
            EXPECT_EQ(catalogue().MainBackupList, QStringList{QStringLiteral("Syncronization)")});
        } else if (c.removeIfCancelled) {
            // With deletion on, the cancelled set 1 is gone and only sets 0 and 2 remain.
            EXPECT_EQ(setFolders(), (QStringList{setName(0, true), setName(2, true)}));
        } else {
            // Without deletion, set 1 is kept renamed with a CANCELED suffix, while the catalogue
            // lists only the two completed sets.
            EXPECT_EQ(setFolders(),
                      (QStringList{setName(0, true), setName(1, true) + QStringLiteral(" CANCELED"),
                                   setName(2, true)}));
            EXPECT_EQ(catalogue().MainBackupList,
                      (QStringList{QStringLiteral("Full)"), setName(0, true), setName(2, true)}));
        }
        // The next case starts afresh at the same moment: no earlier run holds its seconds.
        platform.clock().set(QDateTime(QDate(2026, 12, 7), QTime(10, 0, 7)));
        job.LogList.clear();
        job.LastJobResult.StartTime = 0;
        remove(QStringLiteral("C:\\logs\\Docs"));
    }
}

TEST_F(BackupRunTest, RunsWithinOneSecondGetSetsAndLogsOfTheirOwn) {
    job.Settings.Backup.BackupType = btFull;
    job.Settings.Backup.NumberFullCopiesToKeep = 0;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    // Unlike run(), calling Backup directly moves no clock, so both calls start in the same
    // second; WaitForWorker blocks until the run's worker ends.
    auto runNow = [this] {
        job.Backup();
        job.WaitForWorker();
    };
    runNow();
    runNow(); // still in the same second: the run waits for the next one
    const QString second7 = setName(0, true);
    // The second set's name differs from the first only in its seconds field, 07 becoming 08.
    const QString second8 =
        QString(second7).replace(QStringLiteral(";07 ("), QStringLiteral(";08 ("));
    EXPECT_EQ(setFolders(), (QStringList{second7, second8}));
    EXPECT_EQ(job.LogList, (QStringList{QStringLiteral("2026-12-07 10;00;07"),
                                        QStringLiteral("2026-12-07 10;00;08")}));
    // The wait for the next free second stays within one second of the fake clock's sleep.
    EXPECT_LE(platform.clock().slept, 1000);

    // A clock set back to a second that a set of the catalogue has: the next free one names it.
    platform.clock().set(QDateTime(QDate(2026, 12, 7), QTime(10, 0, 7)));
    job.LogList.clear();
    job.LastJobResult.StartTime = 0;
    // Seconds 07 and 08 are already held by sets and logs, so this run has to take 09.
    runNow();
    EXPECT_EQ(setFolders().last(),
              QString(second7).replace(QStringLiteral(";07 ("), QStringLiteral(";09 (")));
    // The marker plus the three sets of seconds 07, 08 and 09.
    EXPECT_EQ(catalogue().MainBackupList.size(), 4);
    // The logs of those seconds are on the disk though the job file does not list them (a run
    // killed after saving its log): they are kept, and the run takes the next second.
    EXPECT_EQ(job.LogList, QStringList{QStringLiteral("2026-12-07 10;00;09")});
    // The log files of all three seconds stay on disk.
    EXPECT_EQ(QDir(host(QStringLiteral("C:\\logs\\Docs"))).entryList(QDir::Files).size(), 3);
}

TEST_F(BackupRunTest, ChangedBackupTypeRemovesTheOldBackupFirst) {
    job.Settings.Backup.BackupType = btInc;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    // Two incremental runs leave a full set and an increment under the job folder.
    run();
    job.Settings.Backup.BackupType = btSync;
    run();
    EXPECT_EQ(count(QStringLiteral("WARNING: Backup type has been changed in the settings. Going "
                                   "to remove existing backup before to run this job.")),
              1);
    // After the switch the job folder holds only the mirror of the source, none of the older sets.
    EXPECT_EQ(tree(QStringLiteral("C:\\dst\\Docs")),
              (QStringList{QStringLiteral("src\\"), QStringLiteral("src\\a.txt")}));
    EXPECT_EQ(catalogue().MainBackupList, QStringList{QStringLiteral("Syncronization)")});
    // The removal warning alone makes this run finish with warnings, though it copies its one
    // file.
    EXPECT_TRUE(logHas(QStringLiteral("Backup job \"Docs\" is finished with warnings. Files "
                                      "copied: 1. Total size of the files: ")));
}

TEST_F(BackupRunTest, ConnectionFailureTouchesNothingAndSavesTheLog) {
    // A destination folder that does not exist stands for a drive that is not connected.
    job.DestinationPath = QStringLiteral("C:\\unplugged");
    // Leftovers in the temporary folder must survive, since the run stops before any cleanup.
    write(QStringLiteral("C:\\tmp\\Docs\\left.txt"), "x");
    write(QStringLiteral("C:\\tmp\\Docs.bmj"), "y");
    // Takes the events already pending, so the last one read below belongs to this run.
    EventsLog().TakePending();
    run();
    const QString error = QStringLiteral("ERROR: The directory does not exist: C:\\unplugged");
    EXPECT_TRUE(job.LastJobResult.Cancelled);
    // A cancelled run still records an end time.
    EXPECT_NE(job.LastJobResult.EndTime, 0);
    EXPECT_EQ(log().last(), QStringLiteral("Backup is cancelled."));
    EXPECT_FALSE(logHas(QStringLiteral("Removing the temporary files.")));
    EXPECT_TRUE(exists(QStringLiteral("C:\\tmp\\Docs\\left.txt")));
    EXPECT_TRUE(exists(QStringLiteral("C:\\tmp\\Docs.bmj")));
    EXPECT_FALSE(exists(QStringLiteral("C:\\unplugged")));
    // The log is still saved to disk and listed, though nothing was backed up.
    ASSERT_EQ(job.LogList.size(), 1);
    EXPECT_TRUE(
        exists(QStringLiteral("C:\\logs\\Docs\\") + job.LogList.first() + QStringLiteral(".txt")));
    EXPECT_TRUE(job.BackupHistory.last().endsWith(QStringLiteral("Backup is cancelled. ") + error));
    EXPECT_TRUE(EventsLog().TakePending().last().endsWith(
        QStringLiteral("\"Docs\" backup is cancelled: ") + error));
}

TEST_F(BackupRunTest, CatalogueThatDoesNotArriveCancelsTheRunAndKeepsTheSets) {
    job.Settings.Backup.BackupType = btFull;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    const QByteArray saved = read(QStringLiteral("C:\\dst\\Docs.bmj"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Reading the catalogue copies it from the destination; one access-denied failure per
        // attempt makes that copy fail.
        platform.faults().failTimes(test::FsOp::CopyFile, QStringLiteral("C:\\dst\\Docs.bmj"),
                                    WinError::AccessDenied, 1);
        run();
        EXPECT_EQ(log()
                      .filter(QStringLiteral("ERROR: Unable to read the backup catalogue: "
                                             "C:\\dst\\Docs.bmj"))
                      .size(),
                  1);
        // The cancel line is followed by exactly two more log lines.
        EXPECT_EQ(log()[log().size() - 3], QStringLiteral("Backup is cancelled."));
        EXPECT_TRUE(job.LastJobResult.Cancelled);
        // Neither failed attempt adds a set or removes the first one.
        EXPECT_EQ(setFolders(), QStringList{setName(0, true)});
        // The run stops before it writes any start flag to the destination.
        EXPECT_FALSE(exists(QStringLiteral("C:\\dst\\Docs\\_startflag.kwl")));
    }
    write(QStringLiteral("C:\\dst\\Docs.bmj"), saved);
    // With the catalogue restored the run succeeds; the two failed attempts made no set, so the
    // new one carries index 3.
    run();
    EXPECT_EQ(catalogue().MainBackupList,
              (QStringList{QStringLiteral("Full)"), setName(0, true), setName(3, true)}));
}

TEST_F(BackupRunTest, UnhandledFailuresEndCancelledAndIdle) {
    struct Case {
        test::FsOp op;
        const char* path;
        const char* error;
    };
    // Three failures early in a run: creating the temporary folder, writing the start flag there,
    // and writing the files list.
    const Case cases[] = {
        {test::FsOp::CreateDirectoryTree, "C:\\tmp\\Docs",
         "ERROR: Unable to create the folder for the temporary files: C:\\tmp\\Docs"},
        {test::FsOp::ReplaceFileContent, "C:\\tmp\\Docs\\_startflag.kwl",
         "ERROR: Unable to write the file: C:\\tmp\\Docs\\_startflag.kwl"},
        {test::FsOp::ReplaceFileContent, "C:\\tmp\\Docs\\_rf.kwl",
         "ERROR: Unable to write the file: C:\\tmp\\Docs\\_rf.kwl"},
    };
    job.Settings.Backup.BackupType = btFull;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Faults from the previous case are cleared, so each case fails at one place only.
        platform.faults().clear();
        platform.faults().failAlways(c.op, QString::fromUtf8(c.path), WinError::AccessDenied);
        run();
        EXPECT_EQ(count(QString::fromUtf8(c.error)), 1);
        EXPECT_TRUE(job.LastJobResult.Cancelled);
        // Unlike a connection failure, these failures come after the temporary folder is in use,
        // so it is cleaned up.
        EXPECT_TRUE(logHas(QStringLiteral("Removing the temporary files.")));
        // No run has ever completed here, so no catalogue may appear at the destination.
        EXPECT_FALSE(exists(QStringLiteral("C:\\dst\\Docs.bmj")));
    }
}

TEST_F(BackupRunTest, RemoveDeletesTheCatalogueThenTheJobFolder) {
    job.Settings.Backup.BackupType = btFull;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    remove(QStringLiteral("C:\\dst\\Docs.bmj"));
    // Without the catalogue, Remove returns false and leaves the job folder in place.
    EXPECT_FALSE(job.Remove());
    EXPECT_TRUE(exists(QStringLiteral("C:\\dst\\Docs")));
    // This run writes a new catalogue, which Remove then needs.
    run();
    EXPECT_TRUE(job.Remove());
    EXPECT_FALSE(exists(QStringLiteral("C:\\dst\\Docs")));
    EXPECT_FALSE(exists(QStringLiteral("C:\\dst\\Docs.bmj")));
    // A removed job returns to status jsNone.
    EXPECT_EQ(job.JobStatus, jsNone);
}

TEST_F(BackupRunTest, SetIsDeclaredCompleteOnlyAfterOneFlush) {
    job.Settings.Backup.BackupType = btFull;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    test::FaultyFileSystem& faults = platform.faults();
    run();
    // A successful run flushes the file system exactly once.
    EXPECT_EQ(faults.calls(test::FsOp::FlushFileSystem), 1);
    const QByteArray saved = read(QStringLiteral("C:\\dst\\Docs.bmj"));

    // A flush that fails leaves the set unfinished: start flag kept, catalogue unchanged.
    faults.failAlways(test::FsOp::FlushFileSystem, QStringLiteral("C:\\dst"), WinError::WriteFault);
    run();
    EXPECT_TRUE(job.LastJobResult.Cancelled);
    // The failed flush is the run's single error, and it ends the run cancelled.
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
    // The start flag still names set 1, so the set is left as interrupted and not declared
    // complete.
    EXPECT_EQ(kwl(QStringLiteral("C:\\dst\\Docs\\_startflag.kwl")), QStringList{setName(1, true)});
    EXPECT_EQ(read(QStringLiteral("C:\\dst\\Docs.bmj")), saved);
}

TEST_F(BackupRunTest, OldSetThatCannotBeRemovedIsReportedAndNoLongerListed) {
    job.Settings.Backup.BackupType = btFull;
    // Keeping one full copy makes the second run try to remove the first set.
    job.Settings.Backup.NumberFullCopiesToKeep = 1;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    const QString old = QStringLiteral("C:\\dst\\Docs\\") + setName(0, true);
    // Both ways of deleting the old set fail, so the run has nothing to fall back on.
    for (test::FsOp op : {test::FsOp::RemoveDirectoryTree, test::FsOp::ForceDelete})
        platform.faults().failAlways(op, old, WinError::AccessDenied);
    run();
    // The expected message has two spaces before the path, matching the text the engine writes.
    EXPECT_EQ(count(QStringLiteral("ERROR: Unable to remove the directory. Please remove it "
                                   "manually:  ") +
                    old),
              1);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
    EXPECT_TRUE(
        logHas(QStringLiteral("Backup job \"Docs\" is finished with errors. Files copied: 1.")));
    EXPECT_TRUE(exists(old));
    // The catalogue drops the old set even though its folder remains on disk.
    EXPECT_EQ(catalogue().MainBackupList, (QStringList{QStringLiteral("Full)"), setName(1, true)}));
}

TEST_F(BackupRunTest, StartFlagNamingAFolderOutsideTheJobRemovesNothing) {
    job.Settings.Backup.BackupType = btFull;
    // Deletion of interrupted sets is on, so the run would act on whatever the flag names.
    Options.Processing.RemovePreviousBackupIfCancelled = true;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    // Each name climbs out of the job folder: with backslashes, as a bare parent, and through
    // forward slashes.
    for (const char* name : {"..\\..\\src", "..", "x/../.."}) {
        SCOPED_TRACE(name);
        // The flag is written as a list file naming one set, the same form a run writes.
        write(QStringLiteral("C:\\dst\\Docs\\_startflag.kwl"),
              TextFileContent({QString::fromUtf8(name)}));
        run();
        EXPECT_EQ(count(QStringLiteral("WARNING: The previous backup has been cancelled and the "
                                       "backup files may be corrupted.")),
                  1);
        // The source file, the catalogue and the real set all survive each case.
        EXPECT_TRUE(exists(QStringLiteral("C:\\src\\a.txt")));
        EXPECT_TRUE(exists(QStringLiteral("C:\\dst\\Docs.bmj")));
        EXPECT_TRUE(exists(QStringLiteral("C:\\dst\\Docs\\") + setName(0, true)));
    }
}

// A destination that refuses some names and sizes (a FAT32 or exFAT drive): each such file is one
// error naming it, the run goes on at once, everything else is in the set, and the next run tries
// them again.
TEST_F(BackupRunTest, NamesAndSizesTheDestinationRefusesAreOneErrorEachAndTheRunGoesOn) {
    job.Settings.Backup.BackupType = btInc;
    // Retries for an unavailable destination are set with a 60-second wait, so a refusal taken for
    // an outage would show as sleep on the fake clock.
    job.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times = 5;
    Options.Processing.IfDestinationNotAvailable_Retry_Times = 5;
    Options.Processing.IfDestinationNotAvailable_Wait_Sec = 60;
    // The walk names them in the program's form, U+F000 plus the character.
    const QString quote =
        QStringLiteral("C:\\src\\sub\\a") + QChar(0xF022) + QStringLiteral("b.txt");
    // colon is the walk's form of the name 10:30 notes.txt.
    const QString colon =
        QStringLiteral("C:\\src\\10") + QChar(0xF03A) + QStringLiteral("30 notes.txt");
    // Files with such names are created directly on the host, outside the fixture's write helper.
    const QString src = host(QStringLiteral("C:\\src"));
    for (const QString& name : {QStringLiteral("sub/a\"b.txt"), QStringLiteral("10:30 notes.txt"),
                                QStringLiteral("x:y/inside.txt")}) {
        QDir().mkpath(QFileInfo(src + u'/' + name).path());
        QFile file(src + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // Twenty plain files that the destination accepts.
    for (int i = 0; i < 20; ++i)
        write(QStringLiteral("C:\\src\\plain\\f%1.txt").arg(i), QByteArray::number(i));
    {
        QFile huge(host(QStringLiteral("C:\\src\\huge.iso")));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // 5 << 30 is 5,368,709,120 bytes, five gibibytes.
        ASSERT_TRUE(huge.resize(qint64(5) << 30)); // sparse: nothing is read before the refusal
    }
    test::FaultyFileSystem& faults = platform.faults();
    // The walk's forms of the quote and the colon; the rules below refuse any destination path
    // holding either.
    const QString refused = QString(QChar(0xF022)) + QChar(0xF03A);
    // For copies and both ways of making folders under C:\dst, a path containing either character
    // fails with EINVAL.
    for (test::FsOp op :
         {test::FsOp::CopyFile, test::FsOp::CreateDirectory, test::FsOp::CreateDirectoryTree})
        faults.addRule(
            {op, QStringLiteral("C:\\dst"), systemErrorFromErrno(EINVAL), -1, false, refused});
    // The huge file fails as too large in the full set of run 0 and the incremental set of run 1.
    for (int run = 0; run < 2; ++run)
        faults.failAlways(test::FsOp::CopyFile,
                          QStringLiteral("C:\\dst\\Docs\\") + setName(run, run == 0) +
                              QStringLiteral("\\src\\huge.iso"),
                          WinError::FileTooLarge, QStringLiteral("File too large"));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        run();
        const QString set = QStringLiteral("C:\\dst\\Docs\\") + setName(round, round == 0);
        EXPECT_FALSE(job.LastJobResult.Cancelled);
        EXPECT_EQ(platform.clock().slept, 0) << "a refusal is no outage to wait for";
        // File errors name the source path in the walk's form; the folder error below names the
        // destination path instead.
        EXPECT_EQ(count(QStringLiteral("ERROR: The destination does not accept the file: ") +
                        quote + QStringLiteral(" (Invalid argument)")),
                  1);
        EXPECT_EQ(count(QStringLiteral("ERROR: The destination does not accept the file: ") +
                        colon + QStringLiteral(" (Invalid argument)")),
                  1);
        EXPECT_EQ(count(QStringLiteral("ERROR: The destination does not accept the directory: ") +
                        set + QStringLiteral("\\src\\x") + QChar(0xF03A) +
                        QStringLiteral("y (Invalid argument)")),
                  1);
        EXPECT_EQ(count(QStringLiteral(
                      "ERROR: The destination does not accept the file: C:\\src\\huge.iso "
                      "(File too large)")),
                  1);
        // Four errors: the two refused files, the refused folder x:y (its file inside is not
        // counted on its own) and the huge file.
        EXPECT_EQ(job.LastJobResult.ErrorsCount, 4) << log().join(u'\n').toStdString();
        EXPECT_TRUE(logHas(QStringLiteral("is finished with errors.")));
        if (round == 0) {
            // The first round's full set still holds all twenty plain files and the sub folder.
            EXPECT_EQ(tree(set + QStringLiteral("\\src\\plain")).size(), 20);
            EXPECT_TRUE(exists(set + QStringLiteral("\\src\\sub")));
        } else {
            // Nothing else changed: the incremental set holds nothing but what failed before.
            EXPECT_TRUE(tree(set + QStringLiteral("\\src\\plain")).isEmpty());
        }
    }
}

// The total counted ahead of the copy is what the run then copies: every file of a full set,
// only the changed and new ones of an incremental set, with the extension filter, a skipped
// file and a single-file source applied alike; the bytes counted as they are copied end at the
// files' sizes.
TEST_F(BackupRunTest, ExpectedTotalIsWhatFullAndIncrementalRunsCopy) {
    job.Settings.Backup.BackupType = btInc;
    // Two sources: every entry under C:\src and a single file.
    job.Settings.Sources.List = {QStringLiteral("C:\\src\\*"), QStringLiteral("C:\\one.txt")};
    job.Settings.Sources.FilterType = ftExclude;
    job.Settings.Sources.Extensions = QStringLiteral("tmp");
    write(QStringLiteral("C:\\src\\a.txt"), QByteArray(100, 'a'));
    write(QStringLiteral("C:\\src\\d\\b.txt"), QByteArray(2000, 'b'));
    write(QStringLiteral("C:\\src\\d\\empty.txt"), QByteArray());
    write(QStringLiteral("C:\\src\\d\\scratch.tmp"), QByteArray(500, 't'));
    // pagefile.sys is the skipped file, so it appears in neither total.
    write(QStringLiteral("C:\\src\\pagefile.sys"), QByteArray(300, 'p'));
    write(QStringLiteral("C:\\one.txt"), QByteArray(10, '1'));

    struct Expected {
        int64_t files;
        int64_t bytes;
    };
    // The counted totals must equal what was copied, for files and for bytes alike.
    const auto check = [this](Expected expected) {
        EXPECT_EQ(job.CurrentBackupFilesProcessed.load(), expected.files);
        EXPECT_EQ(job.CurrentBytesCopied.load(), expected.bytes);
        EXPECT_EQ(job.ExpectedFilesTotal.load(), expected.files);
        EXPECT_EQ(job.ExpectedBytesTotal.load(), expected.bytes);
    };
    run();
    ASSERT_EQ(setFolders().size(), 1);
    // 4 files and 100 + 2000 + 0 + 10 = 2110 bytes: scratch.tmp is filtered out and pagefile.sys
    // skipped, while the empty file still counts as a file.
    check({4, 2110});

    write(QStringLiteral("C:\\src\\d\\b.txt"), QByteArray(3000, 'B'), 5);
    write(QStringLiteral("C:\\src\\new.txt"), QByteArray(7, 'n'));
    write(QStringLiteral("C:\\src\\d\\other.tmp"), QByteArray(40, 't'));
    run();
    ASSERT_EQ(setFolders().filter(QStringLiteral("(Incremental)")).size(), 1);
    // 2 files and 3000 + 7 = 3007 bytes; other.tmp is filtered and nothing else changed.
    check({2, 3007});
}

// A run that copies every file reads each folder's small files ahead of the copies, in every
// source; never a large file or one the run leaves out; and a run that only compares reads
// nothing ahead.
TEST_F(BackupRunTest, FullRunReadsTheSmallFilesItCopiesAhead) {
    job.Settings.Backup.BackupType = btInc;
    job.Settings.Sources.List = {QStringLiteral("C:\\a\\*"), QStringLiteral("C:\\b\\*")};
    job.Settings.Sources.FilterType = ftExclude;
    job.Settings.Sources.Extensions = QStringLiteral("tmp");
    // Twelve small files in each of two folders of each of two sources, 48 in all.
    for (int i = 0; i < 12; ++i)
        for (const char* source : {"a", "b"})
            for (const char* folder : {"d1", "d2"})
                write(QStringLiteral("C:\\%1\\%2\\%3.txt")
                          .arg(QLatin1String(source), QLatin1String(folder))
                          .arg(i),
                      "x");
    // One byte over 8 MiB, a file that must not be read ahead.
    write(QStringLiteral("C:\\b\\big.bin"), QByteArray((8 << 20) + 1, 'b'));
    write(QStringLiteral("C:\\b\\scratch.tmp"), "t");
    test::FaultyFileSystem& faults = platform.faults();
    // Folder listings may run concurrently, as reading ahead needs.
    faults.setListsConcurrently(true);
    // Copies slow enough that the threads ahead are never outrun.
    faults.onCopyProgress(
        [](qint64, qint64) { std::this_thread::sleep_for(std::chrono::milliseconds(3)); });
    run();
    ASSERT_EQ(setFolders().size(), 1);
    // prefetched() is compared after the second run as well, so a size that stays the same shows
    // that run read nothing more.
    const QStringList first = faults.prefetched();
    for (const char* folder : {"a\\d1", "a\\d2", "b\\d1", "b\\d2"})
        EXPECT_TRUE(std::any_of(
            first.cbegin(), first.cend(),
            [folder](const QString& path) { return path.contains(QLatin1String(folder)); }))
            << folder << ": " << first.join(QLatin1Char(' ')).toStdString();
    // Only .txt files, so neither big.bin nor scratch.tmp was read ahead.
    for (const QString& path : first)
        EXPECT_TRUE(path.endsWith(QStringLiteral(".txt"))) << path.toStdString();

    run();
    ASSERT_EQ(setFolders().size(), 2);
    // The second run, an increment with no changes, only compares and so reads nothing ahead.
    EXPECT_EQ(faults.prefetched().size(), first.size());
}
