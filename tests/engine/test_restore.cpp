/*
 * Runs whole restore jobs through the fake platform. The fixture backs up a source, and then
 * restore() answers the folder and point choosers, calls Restore and waits for the job's worker.
 * Some tests edit the stored catalogue with catalogue() and SaveRemoteJobFile, or write set lists
 * and folders by hand, to plant damaged, missing or outward-leading entries. Results are read from
 * the output tree, the job log, the events log and the UI stub's recorded dialogs and prompts. Two
 * tests call the free functions behind point lists directly.
 */
#include "engine/uCatalogue.h"
#include "engine/uJob_FilesAndFolders.h"
#include "engine/uRestore.h"
#include "tests/engine/BackupFixture.h"
#include "tests/support/DeepTree.h"

#include <map>

namespace zembra::test {

namespace {

// This is the default output folder. The fixture creates it and answers the folder dialog with it,
// and per-point restores add a number to its name.
const QString kOut = QStringLiteral("C:\\out");

class RestoreTest : public BackupFixture {
protected:
    void SetUp() override {
        BackupFixture::SetUp();
        job.Settings.Backup.BackupType = btInc;
        // A full set only every hundred copies means that in these tests every run after the first
        // adds an increment.
        job.Settings.Backup.PerformFullBackup_EveryCopies = 100;
        job.Settings.Backup.NumberFullCopiesToKeep = 0;
        QDir().mkpath(host(kOut));
        platform.ui().folderAnswer = kOut;
    }

    // Restores restore point `point` (nothing for a mirror) into a fresh folder `out`.
    void restore(const QString& out, std::optional<int> point) {
        // The folder dialog answers out, and the point chooser answers point. An empty point plays
        // a cancelled chooser for a job that shows one.
        QDir().mkpath(host(out));
        platform.ui().folderAnswer = out;
        platform.ui().pointAnswer = point;
        job.Restore();
        job.WaitForWorker();
        // Every restore, including refused or cancelled ones, must leave the job idle again.
        ASSERT_EQ(job.JobStatus, jsNone);
    }

    // The kind marker and the set names of the catalogue on the storage.
    QStringList sets() const { return catalogue().MainBackupList; }
};

TEST(RestoreChainTest, FromTheNewestFullSetAtOrBeforeThePoint) {
    const QStringList points = {
        QStringLiteral("1 (Incremental)"), QStringLiteral("2 (Full)"),
        QStringLiteral("3 (Incremental)"), QStringLiteral("4 (Full)"),
        QStringLiteral("5 (Incremental)"), QStringLiteral("6 (Incremental)"),
        QStringLiteral("7 (Full) x")};
    // RestoreChain walks back from the chosen index to the newest full set and returns every index
    // from there up to the point. For 5 that full set is index 3, so the chain is 3, 4, 5; a full
    // set chosen directly gives just itself.
    EXPECT_EQ(RestoreChain(points, 5), (QList<int>{3, 4, 5}));
    EXPECT_EQ(RestoreChain(points, 2), (QList<int>{1, 2}));
    EXPECT_EQ(RestoreChain(points, 3), (QList<int>{3}));
    EXPECT_EQ(RestoreChain(points, 0), QList<int>{}); // no full set before it
    // The text at index 6 does not end in a kind, so it has no chain, and 7 is past the end of the
    // list.
    EXPECT_EQ(RestoreChain(points, 6), QList<int>{});
    EXPECT_EQ(RestoreChain(points, 7), QList<int>{});
    // RestorePointsOf drops the leading kind marker, which is not a set name, and shows the set
    // time with colons.
    EXPECT_EQ(RestorePointsOf(
                  {QStringLiteral("Incremental)"), QStringLiteral("2026-03-05 14;07;09 (Full)")}),
              QStringList{QStringLiteral("2026-03-05 14:07:09 (Full)")});
}

// F, I1, I2, I3 from a source that changes between the runs: each point gives the source as its
// run saw it, F alone gives F's state although increments follow.
TEST_F(RestoreTest, EveryPointOfAChainGivesTheSourceAsItsRunSawIt) {
    // seen[i] is the source as run i left it, kept to compare with point i's restore.
    std::vector<std::map<QString, QByteArray>> seen;
    write(QStringLiteral("C:\\src\\a.txt"), "a1");
    write(QStringLiteral("C:\\src\\d1\\b.txt"), "b1");
    write(QStringLiteral("C:\\src\\d1\\d2\\c.txt"), "c1");
    write(QStringLiteral("C:\\src\\old\\o.txt"), "o1");
    // The empty folder is part of the state from run 0 and is removed in run 2.
    QDir().mkpath(host(QStringLiteral("C:\\src\\empty")));
    run();
    seen.push_back(state(QStringLiteral("C:\\src")));

    write(QStringLiteral("C:\\src\\a.txt"), "a2 changed", 5); // changed
    write(QStringLiteral("C:\\src\\new\\n.txt"), "n2");       // folder and file added
    remove(QStringLiteral("C:\\src\\old"));                   // folder removed
    run();
    seen.push_back(state(QStringLiteral("C:\\src")));

    remove(QStringLiteral("C:\\src\\d1\\d2\\c.txt")); // file deleted
    write(QStringLiteral("C:\\src\\d1\\b.txt"), "b3 changed", 7);
    remove(QStringLiteral("C:\\src\\empty"));
    run();
    seen.push_back(state(QStringLiteral("C:\\src")));

    write(QStringLiteral("C:\\src\\old\\o.txt"), "o4 back", 9); // folder back again
    remove(QStringLiteral("C:\\src\\new"));
    write(QStringLiteral("C:\\src\\d1\\d2\\c.txt"), "c4", 11);
    run();
    seen.push_back(state(QStringLiteral("C:\\src")));

    const QStringList list = sets();
    // There are five entries: the kind marker first, then one full set and three increments.
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0], kMarkerIncremental);
    EXPECT_TRUE(IsFullSetName(list[1]));
    for (int i = 2; i <= 4; ++i)
        EXPECT_TRUE(IsIncrementalSetName(list[i]));

    for (int point = 0; point < 4; ++point) {
        const QString out = kOut + QString::number(point);
        job.Settings.Backup.BackupType = btSync; // the catalogue's kind wins
        restore(out, point);
        // After the restore, the job's kind has been set back from the catalogue.
        EXPECT_EQ(job.Settings.Backup.BackupType, btInc);
        EXPECT_FALSE(job.LastJobResult.Cancelled) << log().join(u'\n').toStdString();
        EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << log().join(u'\n').toStdString();
        EXPECT_EQ(tree(out).first(), QStringLiteral("src\\"));
        // The negative lookahead finds entries that are not under src, so this checks that the
        // output holds nothing but src.
        EXPECT_TRUE(tree(out).filter(QRegularExpression(QStringLiteral("^(?!src\\\\)"))).isEmpty());
        EXPECT_EQ(state(out + QStringLiteral("\\src")), seen[size_t(point)]) << "point " << point;
        EXPECT_TRUE(logHas(QStringLiteral("Removing the temporary files.")));
        EXPECT_TRUE(logHas(QStringLiteral("Restore job \"Docs\" is finished.")));
        // The chooser was offered every point the catalogue lists.
        EXPECT_EQ(platform.ui().shownPoints.last(), RestorePointsOf(list));
        // A restore point's sets in order: F alone for F, else F and each increment up to it.
        EXPECT_EQ(count(QString(47, u'-')), point + 1);
    }
    // The restore's log has a file of its own in the job's log folder, named for its start time.
    EXPECT_TRUE(exists(QStringLiteral("C:\\logs\\Docs\\2026-12-07 10;04;07.txt")));
    EXPECT_TRUE(job.BackupHistory.last().endsWith(QStringLiteral("Restore job is finished.")));
}

TEST_F(RestoreTest, MirrorRestoresTheLastCompletedRunWithoutAChooser) {
    job.Settings.Backup.BackupType = btSync;
    write(QStringLiteral("C:\\src\\a.txt"), "a1");
    write(QStringLiteral("C:\\src\\d\\b.txt"), "b1");
    run();
    write(QStringLiteral("C:\\src\\a.txt"), "a2", 3);
    remove(QStringLiteral("C:\\src\\d"));
    write(QStringLiteral("C:\\src\\e\\f\\g.txt"), "g2");
    run();
    const auto expected = state(QStringLiteral("C:\\src"));

    // The job is switched to incremental before restoring, to show that the catalogue's mirror
    // kind is taken back.
    job.Settings.Backup.BackupType = btInc;
    restore(kOut, std::nullopt);
    EXPECT_EQ(job.Settings.Backup.BackupType, btSync);
    EXPECT_FALSE(job.NewSubfolderIsCreatedForEachBackup);
    // A mirror has only one point, so no chooser is shown.
    EXPECT_TRUE(platform.ui().shownPoints.isEmpty());
    EXPECT_FALSE(job.LastJobResult.Cancelled) << log().join(u'\n').toStdString();
    EXPECT_EQ(state(kOut + QStringLiteral("\\src")), expected);
    // The mirror folder is restored as one directory, logged once.
    EXPECT_EQ(count(QStringLiteral("Restoring the directory: C:\\dst\\Docs")), 1);

    // A backup and a restore within one second keep a log each.
    job.Backup();
    job.WaitForWorker();
    restore(kOut, std::nullopt);
    // Five runs so far, two backups, a restore, a backup and this restore, and each keeps a log
    // under a name of its own.
    EXPECT_EQ(job.LogList.size(), 5);
    EXPECT_EQ(QSet<QString>(job.LogList.begin(), job.LogList.end()).size(), 5)
        << job.LogList.join(u',').toStdString();
}

TEST_F(RestoreTest, MirrorWhoseLastBackupWasCancelledRefuses) {
    job.Settings.Backup.BackupType = btSync;
    write(QStringLiteral("C:\\src\\a.txt"), "a1");
    run();
    // A start-flag file left in the mirror folder makes the last backup look unfinished.
    write(QStringLiteral("C:\\dst\\Docs\\_startflag.kwl"), "\xEF\xBB\xBF");
    // Earlier events are drained, so the check below sees only the restore's.
    EventsLog().TakePending();

    restore(kOut, std::nullopt);
    const QString message = QStringLiteral(
        "Last backup job was cancelled, so Zembra Backup is not able to restore your files. "
        "Please copy the backup folder \"Docs\" from the storage manually.");
    // The refusal is logged once as an error and shown once as an error dialog with the same text.
    EXPECT_EQ(count(QStringLiteral("ERROR: ") + message), 1);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
    ASSERT_EQ(platform.ui().requests.size(), 1);
    EXPECT_EQ(platform.ui().requests[0].Text, message);
    EXPECT_EQ(platform.ui().requests[0].Kind, TMsgDlgType::mtError);
    EXPECT_EQ(log().last(), QStringLiteral("Restore is cancelled."));
    EXPECT_TRUE(job.LastJobResult.Cancelled);
    const QStringList events = EventsLog().TakePending();
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].endsWith(QStringLiteral(": \"Docs\" restore is cancelled.")));
    EXPECT_TRUE(job.BackupHistory.last().endsWith(QStringLiteral("Restore is cancelled.")));
    EXPECT_TRUE(tree(kOut).isEmpty());
}

// The restore overwrites what the folder holds, read-only files too, and leaves the rest.
TEST_F(RestoreTest, OverwritesFilesInTheOutputFolderClearingReadOnly) {
    write(QStringLiteral("C:\\src\\a.txt"), "fresh a");
    write(QStringLiteral("C:\\src\\d\\b.txt"), "fresh b");
    run();
    // Stale copies sit at the restore's target paths, one of them made read-only, together with an
    // unrelated file that must stay.
    write(kOut + QStringLiteral("\\src\\a.txt"), "stale a");
    write(kOut + QStringLiteral("\\src\\d\\b.txt"), "stale b");
    write(kOut + QStringLiteral("\\mine.txt"), "keep");
    QFile::setPermissions(host(kOut + QStringLiteral("\\src\\a.txt")), QFile::ReadOwner);

    restore(kOut, 0);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << log().join(u'\n').toStdString();
    EXPECT_EQ(read(kOut + QStringLiteral("\\src\\a.txt")), "fresh a");
    EXPECT_EQ(read(kOut + QStringLiteral("\\src\\d\\b.txt")), "fresh b");
    EXPECT_EQ(read(kOut + QStringLiteral("\\mine.txt")), "keep");
    EXPECT_TRUE(logHas(QStringLiteral("Removing the read-only attribute:")));
}

TEST_F(RestoreTest, ChooserCancelledOrFolderRefusedEndsWithoutAWorker) {
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    // The folder dialog cancelled: nothing at all happens.
    platform.ui().folderAnswer = std::nullopt;
    const QStringList historyBefore = job.BackupHistory;
    job.Restore();
    EXPECT_EQ(job.JobStatus, jsNone);
    // Cancelling the folder dialog writes no history and shows no loading view.
    EXPECT_EQ(job.BackupHistory, historyBefore);
    EXPECT_EQ(platform.ui().loadingShown, 0);

    // The chooser cancelled: the cancellation lines and nothing restored.
    restore(kOut, std::nullopt);
    EXPECT_TRUE(job.LastJobResult.Cancelled);
    EXPECT_EQ(log().last(), QStringLiteral("Restore is cancelled."));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
    // This time the loading view came up and the chooser was closed, each once.
    EXPECT_EQ(platform.ui().loadingShown, 1);
    EXPECT_EQ(platform.ui().chooserClosed, 1);
    EXPECT_TRUE(tree(kOut).isEmpty());

    // A chosen line that is not in the list: an error line and dialog, cancelled.
    restore(kOut, 5);
    EXPECT_TRUE(job.LastJobResult.Cancelled);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
    EXPECT_TRUE(logHas(QStringLiteral("ERROR: The chosen restore point is not in the list")));
    EXPECT_EQ(platform.ui().requests.size(), 1);
    EXPECT_TRUE(tree(kOut).isEmpty());
}

// One damaged catalogue never makes the restore points unreachable: with no previous version,
// the catalogue is rebuilt from the sets.
TEST_F(RestoreTest, DamagedCatalogueIsRebuiltFromTheSets) {
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    // The job file on the storage is overwritten with text that cannot be read as a catalogue.
    write(QStringLiteral("C:\\dst\\Docs.bmj"), "not a job file");
    restore(kOut, 0);
    EXPECT_FALSE(job.LastJobResult.Cancelled);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
    EXPECT_TRUE(logHas(QStringLiteral("WARNING: The backup catalogue and its previous version are "
                                      "damaged or missing; the catalogue is rebuilt from the "
                                      "backup folder: C:\\dst\\Docs")));
    EXPECT_TRUE(logHas(QStringLiteral("Restore job \"Docs\" is finished with warnings.")));
    EXPECT_EQ(read(kOut + QStringLiteral("\\src\\a.txt")), "a");
    // Reading changes nothing on the storage.
    EXPECT_EQ(read(QStringLiteral("C:\\dst\\Docs.bmj")), "not a job file");
}

TEST_F(RestoreTest, StorageUnreachableWhileListingOrGoneBeforeTheWorker) {
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    // The storage is unreachable from the start, so listing the points already fails.
    platform.faults().unplug(QStringLiteral("C:\\dst"));
    restore(kOut, 0);
    ASSERT_EQ(platform.ui().requests.size(), 1);
    EXPECT_TRUE(platform.ui().requests[0].Text.startsWith(
        QStringLiteral("Unable to connect to the backup storage.\r\nERROR:")));
    EXPECT_EQ(platform.ui().chooserClosed, 1);
    EXPECT_TRUE(platform.ui().shownPoints.isEmpty());

    // Unplugged after the list was read: the worker cannot connect.
    platform.faults().plugBackIn(QStringLiteral("C:\\dst"));
    // onChoose runs once the point is chosen, after the list was read, and unplugs the storage so
    // that only the worker meets the failure.
    platform.ui().onChoose = [this] { platform.faults().unplug(QStringLiteral("C:\\dst")); };
    // Events from the first attempt are drained before the second one.
    EventsLog().TakePending();
    restore(kOut, 0);
    const QStringList events = EventsLog().TakePending();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(
        events[0].contains(QStringLiteral(": Starting the \"Docs\" restore to directory:")));
    EXPECT_EQ(events.filter(QStringLiteral(": ERROR: ")).size(), 1)
        << events.join(u'\n').toStdString();
    EXPECT_TRUE(events.last().endsWith(QStringLiteral(": \"Docs\" restore is cancelled.")));
    EXPECT_TRUE(logHas(QStringLiteral("Restore is cancelled.")));
    EXPECT_TRUE(job.LastJobResult.Cancelled);
    EXPECT_TRUE(tree(kOut).isEmpty());
}

// Entries that would lead out of the output folder are refused one by one and nothing outside
// it changes; the safe entries of the same set are still restored.
TEST_F(RestoreTest, HostileCatalogueEntriesAreRefused) {
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    write(QStringLiteral("C:\\src\\b.txt"), "b", 2);
    run();
    // inc is the first increment's folder, and its four lists are overwritten below.
    const QString inc = QStringLiteral("C:\\dst\\Docs\\") + setName(1, false);
    ASSERT_TRUE(exists(inc));
    // These are planted targets outside the output: a file on the storage beside the job folder,
    // and a file and a folder at the drive root, each named by an entry below.
    write(QStringLiteral("C:\\dst\\x"), "stolen");
    write(QStringLiteral("C:\\victim.txt"), "victim");
    QDir().mkpath(host(QStringLiteral("C:\\victimdir")));
    const auto kwlOf = [](std::initializer_list<const char*> lines) {
        QStringList list;
        for (const char* line : lines)
            list << QString::fromUtf8(line);
        return TextFileContent(list);
    };
    // The entries climb out with .., name a drive or UNC root, start at the root or use a
    // drive-relative form. They are mixed with one valid entry, src\b.txt.
    write(inc + QStringLiteral("\\_rf.kwl"),
          kwlOf({"..\\..\\x", "C:\\x", "\\\\?\\C:\\x", "src\\b.txt"}));
    write(inc + QStringLiteral("\\_rd.kwl"), kwlOf({"..\\..\\madedir", "C:\\madedir2"}));
    write(inc + QStringLiteral("\\_rrf.kwl"), kwlOf({"..\\..\\victim.txt", "C:\\victim.txt"}));
    write(inc + QStringLiteral("\\_rrd.kwl"),
          kwlOf({"..\\..\\victimdir", "..", "", "C:", "E:", "\\\\srv\\s\\x", "\\x", "a\\..\\..\\x",
                 "D:x"}));
    // A snapshot of the storage, which must not change.
    const auto outside = state(QStringLiteral("C:\\dst"));

    restore(kOut, 1);
    EXPECT_EQ(read(QStringLiteral("C:\\victim.txt")), "victim");
    EXPECT_TRUE(exists(QStringLiteral("C:\\victimdir")));
    EXPECT_FALSE(exists(QStringLiteral("C:\\x")));
    EXPECT_FALSE(exists(QStringLiteral("C:\\madedir")));
    EXPECT_FALSE(exists(QStringLiteral("C:\\madedir2")));
    EXPECT_TRUE(exists(kOut));
    EXPECT_EQ(state(QStringLiteral("C:\\dst")), outside);
    // The valid entry in the same list and the full set's file still arrive.
    EXPECT_EQ(read(kOut + QStringLiteral("\\src\\b.txt")), "b");
    EXPECT_EQ(read(kOut + QStringLiteral("\\src\\a.txt")), "a");
    for (const char* entry :
         {"..\\..\\x", "C:\\x", "\\\\?\\C:\\x", "..\\..\\madedir", "C:\\madedir2",
          "..\\..\\victim.txt", "C:\\victim.txt", "..\\..\\victimdir", "..",
          "C:", "E:", "\\\\srv\\s\\x", "\\x", "a\\..\\..\\x", "D:x"})
        EXPECT_TRUE(logHas(QStringLiteral("ERROR: \"") + QString::fromUtf8(entry) +
                           QStringLiteral("\" from ") + inc))
            << entry;
    // Sixteen refusals, and the four lists that no longer match their sums.
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 20) << log().join(u'\n').toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("Restore job \"Docs\" is finished with errors.")));
}

TEST_F(RestoreTest, HostileSetNameIsRefused) {
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    // The catalogue gains a set name that climbs two levels out of the job folder, and a folder
    // with that name is planted where it would lead.
    TRemoteCatalogue stored = catalogue();
    stored.MainBackupList.append(QStringLiteral("..\\..\\2026-12-07 10;09;07 (Full)"));
    ASSERT_TRUE(job.SaveRemoteJobFile(QStringLiteral("C:\\dst\\Docs.bmj"), stored));
    write(QStringLiteral("C:\\2026-12-07 10;09;07 (Full)\\_rf.kwl"), "\xEF\xBB\xBF");
    // Point 1 is the planted set, since the run's own set is point 0.
    restore(kOut, 1);
    // A bad set name cancels the whole restore, rather than skipping one entry.
    EXPECT_TRUE(job.LastJobResult.Cancelled);
    EXPECT_TRUE(logHas(QStringLiteral("ERROR: \"..\\..\\2026-12-07 10;09;07 (Full)\" from "
                                      "C:\\dst\\Docs.bmj would lead outside its folder")));
    EXPECT_TRUE(tree(kOut).isEmpty());
}

// Sets named by older versions' ZIP runs bring up the password prompt; the set is restored from
// the plain files its catalogue lists whatever is typed.
TEST_F(RestoreTest, OldZipSetAsksForThePasswordAndRestoresPlainFiles) {
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    TRemoteCatalogue stored = catalogue();
    // A set name with ZIP in its kind, appended as point 1.
    const QString zipSet = QStringLiteral("2019-05-06 07;08;09 (ZIP , Full)");
    stored.MainBackupList.append(zipSet);
    ASSERT_TRUE(job.SaveRemoteJobFile(QStringLiteral("C:\\dst\\Docs.bmj"), stored));
    const QString folder = QStringLiteral("C:\\dst\\Docs\\") + zipSet;
    // Its four lists and one plain file are written by hand, so the restore has something to copy.
    write(folder + QStringLiteral("\\_rf.kwl"), TextFileContent({QStringLiteral("old\\z.txt")}));
    write(folder + QStringLiteral("\\_rd.kwl"), TextFileContent({QStringLiteral("old")}));
    write(folder + QStringLiteral("\\_rrf.kwl"), TextFileContent({}));
    write(folder + QStringLiteral("\\_rrd.kwl"), TextFileContent({}));
    write(folder + QStringLiteral("\\old\\z.txt"), "zipped once");
    // This is the answer to the password prompt, and any text works.
    platform.ui().inputAnswer = QStringLiteral("whatever");

    restore(kOut, 1);
    EXPECT_EQ(platform.ui().inputPrompts,
              QStringList{QStringLiteral(
                  "Enter the Password | Password for ZIP archives of backup Docs:")});
    EXPECT_TRUE(logHas(QStringLiteral("Chosen restore point: 2019-05-06 07:08:09 (ZIP , Full)")));
    EXPECT_FALSE(job.LastJobResult.Cancelled) << log().join(u'\n').toStdString();
    EXPECT_EQ(tree(kOut), (QStringList{QStringLiteral("old\\"), QStringLiteral("old\\z.txt")}));
    EXPECT_EQ(read(kOut + QStringLiteral("\\old\\z.txt")), "zipped once");
}

// A set catalogue file that cannot be fetched: that set restores nothing, the later sets of the
// chain are only entered, and the restore ends cancelled.
// A missing or damaged list is named, and what the set holds is taken from its folder: the
// restore ends with errors, never with less than the sets hold.
TEST_F(RestoreTest, MissingOrDamagedSetListIsNamedAndTheSetFolderServes) {
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    write(QStringLiteral("C:\\src\\d\\b.txt"), "b", 1);
    run();
    write(QStringLiteral("C:\\src\\c.txt"), "c", 2);
    run();
    const QString set1 = QStringLiteral("C:\\dst\\Docs\\") + setName(1, false);
    const QString set2 = QStringLiteral("C:\\dst\\Docs\\") + setName(2, false);
    // Set 1 loses its folder list and has its file list emptied, and set 2's file list is cut off
    // inside its one line.
    remove(set1 + QStringLiteral("\\_rd.kwl"));
    write(set1 + QStringLiteral("\\_rf.kwl"), QByteArray());           // emptied: no mark
    write(set2 + QStringLiteral("\\_rf.kwl"), "\xEF\xBB\xBFsrc\\c.t"); // cut in a line

    restore(kOut, 2);
    EXPECT_FALSE(job.LastJobResult.Cancelled);
    EXPECT_TRUE(logHas(QStringLiteral("Restore job \"Docs\" is finished with errors.")));
    EXPECT_TRUE(logHas(QStringLiteral("ERROR: The list is damaged: ") + set1 +
                       QStringLiteral("\\_rf.kwl")));
    EXPECT_TRUE(logHas(QStringLiteral("ERROR: The list is damaged: ") + set2 +
                       QStringLiteral("\\_rf.kwl")));
    // Every file arrives anyway, read from the set folders.
    EXPECT_EQ(tree(kOut), (QStringList{QStringLiteral("src\\"), QStringLiteral("src\\a.txt"),
                                       QStringLiteral("src\\c.txt"), QStringLiteral("src\\d\\"),
                                       QStringLiteral("src\\d\\b.txt")}));

    // A file a sound list names and the set lacks is named too.
    remove(set2 + QStringLiteral("\\src\\c.txt"));
    write(set2 + QStringLiteral("\\_rf.kwl"), "\xEF\xBB\xBFsrc\\c.txt\r\n");
    remove(kOut);
    restore(kOut, 2);
    EXPECT_TRUE(logHas(QStringLiteral("ERROR: The set lacks a file its list names: ") + set2 +
                       QStringLiteral("\\src\\c.txt")));
    EXPECT_TRUE(logHas(QStringLiteral("Restore job \"Docs\" is finished with errors.")));
}

// The user's Cancel during a copy ends the restore at once, cancelled.
TEST_F(RestoreTest, CancelDuringACopyEndsTheRestoreCancelled) {
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    write(QStringLiteral("C:\\src\\b.txt"), "b");
    run();
    std::atomic<bool> cancelled{false};
    // The hook runs during each copy. The operation check skips the backup's copies, and exchange
    // lets Cancel be called only on the first .txt copy of the restore.
    platform.faults().onCopyProgress([this, &cancelled](qint64, qint64) {
        if (job.JobOperation == joRestore &&
            job.CurrentFileOperationPath.Text().endsWith(QStringLiteral(".txt")) &&
            !cancelled.exchange(true))
            job.Cancel();
    });
    restore(kOut, 0);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(job.LastJobResult.Cancelled);
    EXPECT_TRUE(logHas(QStringLiteral("Restore is cancelled.")));
    EXPECT_FALSE(logHas(QStringLiteral("Restore job \"Docs\" is finished")));
    EXPECT_TRUE(job.BackupHistory.last().endsWith(QStringLiteral("Restore is cancelled.")));
    // At most the file being copied when Cancel came can be in the output.
    EXPECT_LE(tree(kOut).filter(QStringLiteral(".txt")).size(), 1);
}

// A mirror's entries come from the catalogue sections: the same refusal applies.
TEST_F(RestoreTest, HostileMirrorCatalogueEntriesAreRefused) {
    job.Settings.Backup.BackupType = btSync;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    write(QStringLiteral("C:\\dst\\x"), "stolen");
    TRemoteCatalogue stored = catalogue();
    // These are two files and one folder that lead out. The files get default time entries so that
    // the lists keep equal lengths.
    stored.PreviousLocalDirsList << QStringLiteral("..\\..\\madedir");
    stored.PreviousLocalFilesList << QStringLiteral("..\\..\\x") << QStringLiteral("C:\\x");
    stored.PreviousLocalFilesTimeList << QString() << QString();
    ASSERT_TRUE(job.SaveRemoteJobFile(QStringLiteral("C:\\dst\\Docs.bmj"), stored));

    restore(kOut, std::nullopt);
    EXPECT_FALSE(exists(QStringLiteral("C:\\x")));
    EXPECT_FALSE(exists(QStringLiteral("C:\\madedir")));
    EXPECT_EQ(read(kOut + QStringLiteral("\\src\\a.txt")), "a");
    // There is one error per refused entry: two files and one folder.
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 3) << log().join(u'\n').toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("Restore job \"Docs\" is finished with errors.")));
}

} // namespace

} // namespace zembra::test

namespace zembra::test {
namespace {

// A tree deeper than the host takes a path whole: its file is backed up, found unchanged, backed
// up again when it changes, and restored byte for byte.
TEST_F(RestoreTest, AFileBelowAPathLongerThanTheHostTakesWholeIsBackedUpAndRestored) {
    const QByteArrayList folders = DeepFolderNames(25, 200); // 5,025 bytes below the source
    const QByteArray source = QFile::encodeName(host(QStringLiteral("C:\\src")));
    // This guards the point of the test: the deep file's path must be longer than PATH_MAX, or
    // nothing long is exercised.
    ASSERT_GT(source.size() + 25 * 201, PATH_MAX);
    ASSERT_TRUE(WriteDeepFile(source, folders, "deep.txt", "deep 1"));
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << log().join(u'\n').toStdString();
    EXPECT_FALSE(job.LastJobResult.Cancelled);
    const QByteArray full = QFile::encodeName(host(QStringLiteral("C:\\dst\\Docs\\")));
    EXPECT_EQ(
        ReadDeepFile(full + QFile::encodeName(setFolders().at(0)) + "/src", folders, "deep.txt"),
        "deep 1");

    run(); // nothing changed: nothing copied
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << log().join(u'\n').toStdString();
    // The deep file is not logged, so it was found unchanged through its long path.
    EXPECT_FALSE(logHas(QStringLiteral("deep.txt")));
    ASSERT_TRUE(WriteDeepFile(source, folders, "deep.txt", "deep 2, longer"));
    run();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << log().join(u'\n').toStdString();

    // Point 2 is the second increment, which holds the longer content.
    restore(kOut, 2);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << log().join(u'\n').toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("Restore job \"Docs\" is finished.")));
    const QByteArray out = QFile::encodeName(host(kOut)) + "/src";
    EXPECT_EQ(ReadDeepFile(out, folders, "deep.txt"), "deep 2, longer");
    EXPECT_EQ(read(kOut + QStringLiteral("\\src\\a.txt")), "a");
    // Each host folder that holds a copy of the deep tree is removed with the deep-tree helper.
    for (const char* folder : {"C:\\src", "C:\\dst", "C:\\out"})
        RemoveDeepTree(QFile::encodeName(host(QString::fromUtf8(folder))));
}

} // namespace
} // namespace zembra::test
