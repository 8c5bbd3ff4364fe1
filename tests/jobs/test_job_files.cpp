/*
 * Tests how job settings files are saved and loaded, for both TJob_FilesAndFolders and
 * TJob_DriveImage. It covers the local file, which holds the settings, the last result and the
 * schedule, and the remote file, which holds the settings and a backup catalogue. Each test fills
 * a job with known values, saves it through a test platform that maps Windows paths to host paths,
 * reloads it and compares groups of fields. The damage tests then change the stored bytes, by hand
 * or through injected file-system faults. They check the texts the events log reports and that a
 * damaged local file is moved aside before a save writes over its name. events() takes the texts
 * logged so far, so each later check sees only the newer ones.
 */
#include "base/uBinaryStream.h"
#include "base/uDateTime.h"
#include "base/uEventsLog.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJob.h"
#include "settings/uEncryptor.h"
#include "tests/support/Damage.h"
#include "tests/support/Fakes.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/FileLimit.h"
#include "tests/support/PlainDecoder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zembra;

namespace {

// Fixture shared by every test here: the two job file paths, the fill and compare helpers, the
// byte helpers and the test platform whose host() gives the real path behind a Windows path.
class JobFilesTest : public ::testing::Test {
protected:
    const QString localPath = QStringLiteral("C:\\jobs\\Docs.kwd");
    const QString remotePath = QStringLiteral("C:\\jobs\\Docs.bmj");

    // Creates the host folder behind C:\jobs so that each test's first save has a folder to write
    // into.
    void SetUp() override { QDir().mkpath(platform.host(QStringLiteral("C:\\jobs"))); }

    // Sets every field common to all jobs to a value other than its default, including non-ASCII
    // text in the path and the password and the boundary days of both day tables. A round trip
    // that drops or mangles a field therefore shows up as a mismatch.
    static void fillCommon(TJob& job) {
        job.LastJobResult.StartTime = 46000.25;
        job.LastJobResult.EndTime = 46000.5;
        job.LastJobResult.Cancelled = true;
        job.LastJobResult.ErrorsCount = 3;
        job.LastJobResult.WarningsCount = 4;
        job.LogList = {QStringLiteral("2026-12-01 10;00;00"),
                       QStringLiteral("2026-12-02 10;00;00")};
        job.BackupHistory = {QStringLiteral("1.12.26 10:00:00: Started"),
                             QStringLiteral("2.12.26 10:00:00: Finished")};
        job.DestinationType = dtNetwork;
        job.DestinationPath = QStringLiteral("\\\\nas\\backup\\Büro");
        job.Destination_NetworkUsername = QStringLiteral("ann");
        job.Destination_NetworkPassword = QStringLiteral("sécret");
        TSchedulingSettings& s = job.SchedulingSettings;
        s.SchedulingType = stDaysOfWeek;
        s.DaysOfWeek[1] = s.DaysOfWeek[7] = true;
        s.DaysOfMonth[1] = s.DaysOfMonth[31] = true;
        s.TimeTable = {QStringLiteral("08:00:00"), QStringLiteral("20:30:00")};
        s.LastModificationDateTime = 45999.75;
        s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = true;
        s.ShutdownPCInTheEnd = true;
    }

    // Adds non-default sources, filter and backup options on top of fillCommon, so every stored
    // field of a files job differs from a fresh job.
    static void fillFiles(TJob_FilesAndFolders& job) {
        fillCommon(job);
        job.Settings.Sources.List = {QStringLiteral("C:\\Users\\ann\\Documents"),
                                     QStringLiteral("C:\\Users\\ann\\notes.txt")};
        job.Settings.Sources.FilterType = ftExclude;
        job.Settings.Sources.Extensions = QStringLiteral("*.tmp; *.bak");
        job.Settings.Backup.BackupType = btFull;
        job.Settings.Backup.PerformFullBackup_EveryCopies = 7;
        job.Settings.Backup.NumberFullCopiesToKeep = 2;
        job.Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup = true;
    }

    // Compares the fields that survive in both the local and the remote file. SchedulingType is
    // left out because opening a remote file resets it to stDisabled.
    static void expectSameStored(const TJob& a, const TJob& b) {
        EXPECT_EQ(a.DestinationType, b.DestinationType);
        EXPECT_EQ(a.DestinationPath, b.DestinationPath);
        EXPECT_EQ(a.Destination_NetworkUsername, b.Destination_NetworkUsername);
        EXPECT_EQ(a.Destination_NetworkPassword, b.Destination_NetworkPassword);
        const TSchedulingSettings& x = a.SchedulingSettings;
        const TSchedulingSettings& y = b.SchedulingSettings;
        EXPECT_EQ(x.DaysOfWeek, y.DaysOfWeek);
        EXPECT_EQ(x.DaysOfMonth, y.DaysOfMonth);
        EXPECT_EQ(x.TimeTable, y.TimeTable);
        EXPECT_EQ(x.LastModificationDateTime, y.LastModificationDateTime);
        EXPECT_EQ(x.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed,
                  y.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed);
        EXPECT_EQ(x.ShutdownPCInTheEnd, y.ShutdownPCInTheEnd);
    }

    // Compares the fields that only the local file carries back: schedule type, last result, log
    // names and history. A remote open leaves these reset, so they are kept apart from
    // expectSameStored.
    static void expectSameResult(const TJob& a, const TJob& b) {
        EXPECT_EQ(a.SchedulingSettings.SchedulingType, b.SchedulingSettings.SchedulingType);
        EXPECT_EQ(a.LastJobResult.StartTime, b.LastJobResult.StartTime);
        EXPECT_EQ(a.LastJobResult.EndTime, b.LastJobResult.EndTime);
        EXPECT_EQ(a.LastJobResult.Cancelled, b.LastJobResult.Cancelled);
        EXPECT_EQ(a.LastJobResult.ErrorsCount, b.LastJobResult.ErrorsCount);
        EXPECT_EQ(a.LastJobResult.WarningsCount, b.LastJobResult.WarningsCount);
        EXPECT_EQ(a.LogList, b.LogList);
        EXPECT_EQ(a.BackupHistory, b.BackupHistory);
    }

    static void expectSameFilesSettings(const TJob_FilesAndFolders& a,
                                        const TJob_FilesAndFolders& b) {
        EXPECT_EQ(a.Settings.Sources.List, b.Settings.Sources.List);
        EXPECT_EQ(a.Settings.Sources.FilterType, b.Settings.Sources.FilterType);
        EXPECT_EQ(a.Settings.Sources.Extensions, b.Settings.Sources.Extensions);
        EXPECT_EQ(a.Settings.Backup.BackupType, b.Settings.Backup.BackupType);
        EXPECT_EQ(a.Settings.Backup.PerformFullBackup_EveryCopies,
                  b.Settings.Backup.PerformFullBackup_EveryCopies);
        EXPECT_EQ(a.Settings.Backup.NumberFullCopiesToKeep,
                  b.Settings.Backup.NumberFullCopiesToKeep);
        EXPECT_EQ(a.Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup,
                  b.Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup);
    }

    // Reads the stored file, expects TakeContentCheck to find and accept the check at its end, and
    // returns the unscrambled field bytes. This is what the damage tests cut and patch.
    QByteArray plainOf(const QString& path) const {
        QFile file(platform.host(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray stored = file.readAll();
        EXPECT_TRUE(TakeContentCheck(stored));
        return Unscramble(stored);
    }

    // Writes the given field bytes in stored form through the platform, so the loader reads
    // exactly these fields.
    void storePlain(const QString& path, const QByteArray& plain) const {
        platform.writeScrambled(path, plain);
    }

    // Returns the exact bytes on disk, check included; the path is printed if the open fails.
    QByteArray rawOf(const QString& path) const {
        QFile file(platform.host(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    // Overwrites the file with exactly these bytes, so tests can plant damage the writer never
    // makes.
    void writeRaw(const QString& path, const QByteArray& bytes) const {
        QFile file(platform.host(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Each call returns only the texts logged since the previous call, which is why every test
    // reads events() after each step it checks.
    static QStringList events() { return test::TakeEventTexts(); }

    // What a load of a damaged local file of the job "Docs" reports: the code, and why the job
    // does not run, naming the file and its damage.
    QStringList damagedLoadEvents(int code, const QString& damage = kFieldsDamage) const {
        // Code 1 goes with content that cannot be used; a read that fails gets code 2 and the
        // system error text as the damage.
        return {QStringLiteral("Error loading job \"Docs\". Code: %1").arg(code),
                QStringLiteral("The settings of the job \"Docs\" could not be read. Open the job "
                               "and save it again. ") +
                    localPath + QStringLiteral(": ") + damage};
    }
    // Reported for truncated files, impossible counts and out-of-range values.
    static inline const QString kFieldsDamage =
        QStringLiteral("The file is damaged: its fields cannot be read.");
    // Reported when a byte inside a checked file changes, or when the appended tail is itself a
    // copy of the check.
    static inline const QString kCheckDamage =
        QStringLiteral("The file is damaged: its content does not match its check.");
    // Reported for any other tail found after a valid check.
    static inline const QString kAddedDamage =
        QStringLiteral("The file is damaged: bytes were added after its check.");

    // Test platform that owns the host folder, the scrambled writer and the fault injection used
    // by faults().
    test::TestPlatform platform;
};

} // namespace

// Runs the round trip once per backup type. NewSubfolderIsCreatedForEachBackup is not stored but
// derived on load: it is false only for btSync. No events may be logged along the way.
TEST_F(JobFilesTest, FilesJobRoundTripsEveryStoredField) {
    for (TBackupType type : {btSync, btFull, btInc}) {
        TJob_FilesAndFolders saved(QStringLiteral("Docs"));
        fillFiles(saved);
        saved.Settings.Backup.BackupType = type;
        ASSERT_TRUE(saved.SaveLocalJobFile(localPath));
        TJob_FilesAndFolders loaded(QStringLiteral("Docs"));
        ASSERT_TRUE(loaded.LoadLocalJobFile(localPath));
        expectSameStored(saved, loaded);
        expectSameResult(saved, loaded);
        expectSameFilesSettings(saved, loaded);
        EXPECT_EQ(loaded.NewSubfolderIsCreatedForEachBackup, type != btSync);
    }
    EXPECT_TRUE(events().isEmpty());
}

// The loaded job starts with a stale drive list, so the load must replace the list rather than
// append to it. An image job always reports a new subfolder per backup.
TEST_F(JobFilesTest, DriveImageJobRoundTrips) {
    TJob_DriveImage saved(QStringLiteral("System"));
    fillCommon(saved);
    saved.Settings.SourceDrivesList = {QStringLiteral("C:"), QStringLiteral("D:")};
    saved.Settings.AutocleanOldBackups = true;
    saved.Settings.NumberOfBackupVersionsToKeep = QStringLiteral("12");
    ASSERT_TRUE(saved.SaveLocalJobFile(localPath));
    TJob_DriveImage loaded(QStringLiteral("System"));
    loaded.Settings.SourceDrivesList = {QStringLiteral("stale")};
    ASSERT_TRUE(loaded.LoadLocalJobFile(localPath));
    expectSameStored(saved, loaded);
    expectSameResult(saved, loaded);
    EXPECT_EQ(loaded.Settings.SourceDrivesList, saved.Settings.SourceDrivesList);
    EXPECT_TRUE(loaded.Settings.AutocleanOldBackups);
    EXPECT_EQ(loaded.Settings.NumberOfBackupVersionsToKeep, QStringLiteral("12"));
    EXPECT_TRUE(loaded.NewSubfolderIsCreatedForEachBackup);
}

// Decodes a default job's local file field by field with a decoder separate from the loader. Any
// change in order, width or default value of a field fails here.
TEST_F(JobFilesTest, LocalFileLayoutReadsWithAnIndependentDecoder) {
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    ASSERT_TRUE(job.SaveLocalJobFile(localPath));
    QFile file(platform.host(localPath));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    test::PlainFields f(test::PlainBytesOf(file.readAll()));
    // Header: the version word and then the kind word, the same pair the damage tests write by
    // hand.
    EXPECT_EQ(f.i32(), 5);
    EXPECT_EQ(f.i32(), 1);
    EXPECT_EQ(f.f64(), 0.0);
    EXPECT_EQ(f.f64(), 0.0);
    EXPECT_FALSE(f.boolean());
    EXPECT_EQ(f.i32(), 0);
    EXPECT_EQ(f.i32(), 0);
    EXPECT_TRUE(f.list().isEmpty()); // log names
    EXPECT_TRUE(f.list().isEmpty()); // history
    EXPECT_TRUE(f.list().isEmpty()); // sources
    EXPECT_EQ(f.u8(), 0);            // filter as one byte
    EXPECT_TRUE(f.text().isEmpty()); // extensions
    EXPECT_TRUE(f.text().isEmpty()); // destination
    EXPECT_TRUE(f.text().isEmpty()); // user
    EXPECT_TRUE(f.text().isEmpty()); // password
    EXPECT_EQ(f.i32(), 0);           // external device
    EXPECT_EQ(f.i32(), 2);           // incremental
    EXPECT_EQ(f.i32(), 5);
    EXPECT_EQ(f.i32(), 10);
    EXPECT_FALSE(f.boolean());
    EXPECT_EQ(f.i32(), 0); // not scheduled
    // Seven day-of-week flags followed by thirty-one day-of-month flags, all false for a fresh
    // job.
    for (int d = 0; d < 7 + 31; ++d)
        EXPECT_FALSE(f.boolean());
    EXPECT_TRUE(f.list().isEmpty());
    EXPECT_EQ(f.f64(), 0.0);
    EXPECT_FALSE(f.boolean());
    EXPECT_FALSE(f.boolean());
    // What follows the fields is the content check: a marker and a hash.
    EXPECT_EQ(f.remaining(), 12u);
}

// A run keeps its files as compact lines and their times as moments; the file it writes must
// be the one the catalogue as lists would give, byte for byte.
TEST_F(JobFilesTest, RunCatalogueIsWrittenAsTheListsWouldBe) {
    // The file list holds a non-ASCII path, a private-use character, an empty line and a character
    // outside the BMP, so the compact line store must keep each of them exactly. The moments
    // include zero, ±1 and very large values.
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    fillFiles(job);
    const QStringList files = {QStringLiteral("a.txt"), QStringLiteral("Büro\\ü ß.txt"),
                               QStringLiteral("x\\") + QChar(0xF03A) + QStringLiteral("y"),
                               QString(), QStringLiteral("\U0001F600.txt")};
    const std::vector<qint64> moments = {0, 1, -1, 1765000000123, 253402300799999};
    // Both sides format a moment through this lambda, so any difference in the written files comes
    // from the writers, not from the time texts.
    auto textOf = [](qint64 ms) { return QStringLiteral("t%1").arg(ms); };
    TRemoteCatalogue lists;
    // The second entry is only a fragment of a backup name, to check that entries are written as
    // given.
    lists.MainBackupList = {QStringLiteral("2026-12-01 10;00;00 (Full)"), QStringLiteral("Full)")};
    lists.PreviousLocalFilesList = files;
    for (const qint64 ms : moments)
        lists.PreviousLocalFilesTimeList << textOf(ms);
    lists.PreviousLocalDirsList = {QStringLiteral("Büro"), QStringLiteral("x")};
    lists.SizeOfLastFullBackup = 77;
    lists.SizeOfAllIncrementsOrLastDifferentialCopy = 5;
    ASSERT_TRUE(job.SaveRemoteJobFile(remotePath, lists));

    const TLineStore store(files);
    QString scratch;
    // The formatter returns a reference into scratch, which each call overwrites. The writer must
    // therefore use each text before it asks for the next one. The sizes 77 and 5 repeat the list
    // catalogue's sizes.
    const TRunCatalogue run{lists.MainBackupList,
                            store,
                            moments,
                            [&](qint64 ms) -> const QString& { return scratch = textOf(ms); },
                            lists.PreviousLocalDirsList,
                            77,
                            5};
    const QString runPath = QStringLiteral("C:\\jobs\\Run.bmj");
    ASSERT_TRUE(job.SaveRemoteJobFile(runPath, run));
    QFile a(platform.host(remotePath));
    QFile b(platform.host(runPath));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Byte equality is required, not just equal fields after reading back.
    EXPECT_EQ(a.readAll(), b.readAll());
}

// With false, LoadRemoteJobFile fills only the catalogue and leaves the job alone. With true it
// also takes the stored settings, but opens the job unscheduled and without history or log names.
TEST_F(JobFilesTest, RemoteFileCarriesTheCatalogueAndOpensUnscheduled) {
    TJob_FilesAndFolders saved(QStringLiteral("Docs"));
    fillFiles(saved);
    TRemoteCatalogue catalogue;
    catalogue.MainBackupList = {QStringLiteral("2026-12-01 10;00;00 F")};
    catalogue.PreviousLocalFilesList = {QStringLiteral("C:\\a.txt")};
    catalogue.PreviousLocalFilesTimeList = {QStringLiteral("46000.5")};
    catalogue.PreviousLocalDirsList = {QStringLiteral("C:\\dir")};
    // A size beyond 32 bits checks that the catalogue sizes are stored as 64-bit values.
    catalogue.SizeOfLastFullBackup = 1234567890123;
    catalogue.SizeOfAllIncrementsOrLastDifferentialCopy = 42;
    ASSERT_TRUE(saved.SaveRemoteJobFile(remotePath, catalogue));

    TJob_FilesAndFolders untouched(QStringLiteral("Docs"));
    TRemoteCatalogue read;
    // A stale entry that the read must replace.
    read.MainBackupList = {QStringLiteral("replaced")};
    ASSERT_TRUE(untouched.LoadRemoteJobFile(remotePath, false, read));
    EXPECT_EQ(read.MainBackupList, catalogue.MainBackupList);
    EXPECT_EQ(read.PreviousLocalFilesList, catalogue.PreviousLocalFilesList);
    EXPECT_EQ(read.PreviousLocalFilesTimeList, catalogue.PreviousLocalFilesTimeList);
    EXPECT_EQ(read.PreviousLocalDirsList, catalogue.PreviousLocalDirsList);
    EXPECT_EQ(read.SizeOfLastFullBackup, 1234567890123);
    EXPECT_EQ(read.SizeOfAllIncrementsOrLastDifferentialCopy, 42);
    EXPECT_TRUE(untouched.Settings.Sources.List.isEmpty());
    EXPECT_TRUE(untouched.DestinationPath.isEmpty());

    TJob_FilesAndFolders opened(QStringLiteral("Docs"));
    ASSERT_TRUE(opened.LoadRemoteJobFile(remotePath, true, read));
    expectSameStored(saved, opened);
    expectSameFilesSettings(saved, opened);
    EXPECT_EQ(opened.SchedulingSettings.SchedulingType, stDisabled);
    EXPECT_TRUE(opened.BackupHistory.isEmpty());
    EXPECT_TRUE(opened.LogList.isEmpty());

    TJob_DriveImage image(QStringLiteral("System"));
    fillCommon(image);
    image.Settings.SourceDrivesList = {QStringLiteral("C:")};
    // An image job saves its remote file without a catalogue argument.
    ASSERT_TRUE(image.SaveRemoteJobFile(QStringLiteral("C:\\jobs\\System.bmj")));
    TJob_DriveImage imageOpened(QStringLiteral("System"));
    ASSERT_TRUE(imageOpened.LoadRemoteJobFile(QStringLiteral("C:\\jobs\\System.bmj"), true));
    expectSameStored(image, imageOpened);
    EXPECT_EQ(imageOpened.Settings.SourceDrivesList, image.Settings.SourceDrivesList);
    EXPECT_EQ(imageOpened.SchedulingSettings.SchedulingType, stDisabled);
}

// A missing remote file is not an error: the load returns true and leaves the catalogue as it was.
// A damaged one throws TJobFileError instead of returning false, for files jobs and image jobs
// alike.
TEST_F(JobFilesTest, RemoteFileMissingReadsNothingDamagedThrows) {
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    TRemoteCatalogue read;
    read.MainBackupList = {QStringLiteral("kept")};
    EXPECT_TRUE(job.LoadRemoteJobFile(remotePath, true, read));
    EXPECT_EQ(read.MainBackupList, QStringList{QStringLiteral("kept")});

    TBinaryWriter w;
    w.Int32(5);
    w.Int32(1);
    w.Int32(3); // three names announced, none there
    storePlain(remotePath, w.Bytes());
    EXPECT_THROW(job.LoadRemoteJobFile(remotePath, false, read), TJobFileError);
    TJob_DriveImage image(QStringLiteral("Docs"));
    EXPECT_THROW(image.LoadRemoteJobFile(remotePath, true), TJobFileError);
}

// Builds a version 3 remote file by hand: no kind word after the version, then four lists and two
// 64-bit sizes. The current reader must still accept it.
TEST_F(JobFilesTest, VersionThreeRemoteFileHasNoKindWord) {
    TBinaryWriter w;
    w.Int32(3);
    w.List({QStringLiteral("set A"), QStringLiteral("set B")});
    w.List({QStringLiteral("C:\\f")});
    w.List({QStringLiteral("46000")});
    w.List({});
    w.Int64(100);
    w.Int64(7);
    storePlain(remotePath, w.Bytes());
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    TRemoteCatalogue read;
    ASSERT_TRUE(job.LoadRemoteJobFile(remotePath, false, read));
    EXPECT_EQ(read.MainBackupList, (QStringList{QStringLiteral("set A"), QStringLiteral("set B")}));
    EXPECT_EQ(read.SizeOfLastFullBackup, 100);
    EXPECT_EQ(read.SizeOfAllIncrementsOrLastDifferentialCopy, 7);
}

// A damaged local file fails to load with code 1 and marks the job SettingsDamaged. The fields
// read before the damage stay in the job, so they can be shown.
TEST_F(JobFilesTest, DamagedLocalFileGivesCodeOneWithTheJobsNameAndKeepsWhatWasRead) {
    TJob_FilesAndFolders saved(QStringLiteral("Docs"));
    fillFiles(saved);
    ASSERT_TRUE(saved.SaveLocalJobFile(localPath));
    const QByteArray full = plainOf(localPath);

    // Cut inside the schedule block: result and settings were read.
    storePlain(localPath, full.left(full.size() - 10));
    TJob_FilesAndFolders loaded(QStringLiteral("Docs"));
    EXPECT_FALSE(loaded.LoadLocalJobFile(localPath));
    EXPECT_EQ(events(), damagedLoadEvents(1));
    EXPECT_TRUE(loaded.SettingsDamaged);
    expectSameResult(saved, loaded);
    EXPECT_EQ(loaded.Settings.Sources.List, saved.Settings.Sources.List);

    // Hostile counts and values never crash or allocate wildly.
    QByteArray hugeCount = full;
    // Offset 33 is header 8 + two times 8 + flag 1 + two ints of 4: the count of log names.
    // Overwriting it gives a count the remaining bytes cannot hold.
    hugeCount.replace(8 + 8 + 8 + 1 + 4 + 4, 4, QByteArray("\xff\xff\xff\x7f", 4));
    QByteArray negativeText = full;
    TBinaryWriter header;
    header.Int32(5);
    header.Int32(1);
    QByteArray badEnum = full;
    // Locates the backup type by its value followed by the every-7-copies count that fillFiles
    // set.
    const qsizetype typeAt = full.indexOf(QByteArray("\x01\x00\x00\x00\x07\x00\x00\x00", 8));
    ASSERT_GT(typeAt, 0); // BackupType btFull followed by every-7-copies
    // A backup type value that the loader rejects.
    badEnum[typeAt] = 9;
    // Every case must give exactly the code 1 events: huge count, a hand-built header with zeroed
    // fields and an odd tail, a bad enum, an empty file and a file cut to three bytes.
    for (const QByteArray& plain :
         {hugeCount, header.Bytes() + QByteArray(37, '\0') + QByteArray("\xfe\xff\xff\xff", 4),
          badEnum, QByteArray(), full.left(3)}) {
        storePlain(localPath, plain);
        TJob_FilesAndFolders job(QStringLiteral("Docs"));
        EXPECT_FALSE(job.LoadLocalJobFile(localPath));
        EXPECT_EQ(events(), damagedLoadEvents(1));
    }
}

// For each damaged copy from DamagedVersions, the load fails and the next save first moves the
// damaged bytes aside, unchanged, under a .damaged name stamped with the platform clock. The stamp
// is the same in every round. The kept file is removed at the end of each round so the next round
// gets the same name rather than a " (2)" suffix.
TEST_F(JobFilesTest, ADamagedLocalFileIsKeptAsideBeforeTheNextSaveWritesItsName) {
    TJob_FilesAndFolders saved(QStringLiteral("Docs"));
    fillFiles(saved);
    ASSERT_TRUE(saved.SaveLocalJobFile(localPath));
    const QString keptPath = localPath + QStringLiteral(".damaged 2026-12-07 10;00;07");
    for (const test::DamagedCopy& d : test::DamagedVersions(rawOf(localPath))) {
        SCOPED_TRACE(d.what);
        writeRaw(localPath, d.bytes);
        TJob_FilesAndFolders job(QStringLiteral("Docs"));
        EXPECT_FALSE(job.LoadLocalJobFile(localPath));
        EXPECT_TRUE(job.SettingsDamaged);
        EXPECT_EQ(events(),
                  damagedLoadEvents(1, std::string_view(d.what) == "flipped byte" ? kCheckDamage
                                                                                  : kFieldsDamage));

        // The user fills the job in again and saves it.
        fillFiles(job);
        ASSERT_TRUE(job.SaveLocalJobFile(localPath));
        // A successful save clears the damaged mark.
        EXPECT_FALSE(job.SettingsDamaged);
        EXPECT_EQ(events(),
                  QStringList{QStringLiteral("The damaged file was kept as: ") + keptPath});
        EXPECT_EQ(rawOf(keptPath), d.bytes);
        TJob_FilesAndFolders reloaded(QStringLiteral("Docs"));
        EXPECT_TRUE(reloaded.LoadLocalJobFile(localPath));
        EXPECT_FALSE(reloaded.SettingsDamaged);
        expectSameFilesSettings(saved, reloaded);
        ASSERT_TRUE(QFile::remove(platform.host(keptPath)));
    }
}

// A failed read cannot be told apart from damage, so the job is marked damaged and the file must
// not be overwritten blindly. If moving it aside fails, the save is refused and the old bytes
// stay.
TEST_F(JobFilesTest, AnUnopenedFileIsNeverWrittenOverEvenWhenItCannotBeKeptAside) {
    writeRaw(localPath, "the damaged settings");
    platform.faults().failAlways(test::FsOp::ReadWholeFile, localPath, WinError::SharingViolation);
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    EXPECT_FALSE(job.LoadLocalJobFile(localPath));
    EXPECT_TRUE(job.SettingsDamaged);
    EXPECT_EQ(events(), damagedLoadEvents(2, systemError(WinError::SharingViolation).text));
    platform.faults().clear();

    // When the damaged file cannot be moved away, nothing is written and the job stays damaged.
    platform.faults().failAlways(test::FsOp::MoveFile, localPath, WinError::AccessDenied);
    EXPECT_FALSE(job.SaveLocalJobFile(localPath));
    EXPECT_TRUE(job.SettingsDamaged);
    EXPECT_EQ(events(),
              QStringList{QStringLiteral("The damaged file could not be kept aside, so it "
                                         "was not written over: ") +
                          localPath});
    EXPECT_EQ(rawOf(localPath), QByteArray("the damaged settings"));
    platform.faults().clear();

    // A damaged copy kept earlier in the same second keeps its name; this one takes the next.
    const QString keptPath = localPath + QStringLiteral(".damaged 2026-12-07 10;00;07");
    // A kept copy already has the stamped name, so the move must pick the numbered name and leave
    // the earlier copy as it is.
    writeRaw(keptPath, "kept earlier");
    ASSERT_TRUE(job.SaveLocalJobFile(localPath));
    EXPECT_EQ(events(), QStringList{QStringLiteral("The damaged file was kept as: ") + keptPath +
                                    QStringLiteral(" (2)")});
    EXPECT_EQ(rawOf(keptPath), QByteArray("kept earlier"));
    EXPECT_EQ(rawOf(keptPath + QStringLiteral(" (2)")), QByteArray("the damaged settings"));
    // After the damaged file was kept aside, the newly written file loads.
    EXPECT_TRUE(TJob_FilesAndFolders(QStringLiteral("Docs")).LoadLocalJobFile(localPath));
}

// A missing local file returns false but logs nothing; only damage is reported.
TEST_F(JobFilesTest, MissingLocalFileIsSilent) {
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    EXPECT_FALSE(job.LoadLocalJobFile(localPath));
    EXPECT_TRUE(events().isEmpty());
}

// Caps file size at 100 bytes over the current file, so the 300 history lines cannot fit. The save
// must fail, log a message, leave the old file byte for byte and leave no other file in the
// folder.
TEST_F(JobFilesTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    fillFiles(job);
    ASSERT_TRUE(job.SaveLocalJobFile(localPath));
    const QByteArray before = plainOf(localPath);
    job.BackupHistory = QStringList(300, QStringLiteral("a history line that makes the file grow"));
    {
        // The limit only applies inside this block, so the reload below is not affected.
        test::FileSizeLimit limit(before.size() + 100);
        EXPECT_FALSE(job.SaveLocalJobFile(localPath));
    }
    EXPECT_EQ(events(), QStringList{QStringLiteral("Unable to save the settings. Please check the "
                                                   "possibility to write to the file: ") +
                                    localPath});
    EXPECT_EQ(plainOf(localPath), before);
    EXPECT_EQ(QDir(platform.host(QStringLiteral("C:\\jobs"))).entryList(QDir::Files),
              QStringList{QStringLiteral("Docs.kwd")});
    TJob_FilesAndFolders loaded(QStringLiteral("Docs"));
    EXPECT_TRUE(loaded.LoadLocalJobFile(localPath));
    EXPECT_EQ(loaded.BackupHistory.size(), 2);
}

// A first save makes sure a file exists, since a missing file also loads as false. Each round
// forks a child that keeps saving large and small versions, kills it after a random 5 to 45 ms,
// and expects the file to load cleanly. The fixed seed makes the delays repeat from run to run.
TEST_F(JobFilesTest, KillingASaveHalfWayNeverLeavesAFileThatDoesNotLoad) {
    TJob_FilesAndFolders small(QStringLiteral("Docs"));
    ASSERT_TRUE(small.SaveLocalJobFile(localPath));
    std::mt19937 random(7);
    for (int round = 0; round < 15; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves big and small versions of the job over and over until killed.
            TJob_FilesAndFolders job(QStringLiteral("Docs"));
            // The child never leaves this loop; SIGKILL from the parent is its only way out.
            for (int i = 0;; ++i) {
                job.BackupHistory =
                    QStringList(i % 2 ? 20000 : 1, QStringLiteral("line %1").arg(i));
                job.SaveLocalJobFile(localPath);
            }
        }
        ::usleep(useconds_t(5000 + random() % 40000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        TJob_FilesAndFolders loaded(QStringLiteral("Docs"));
        EXPECT_TRUE(loaded.LoadLocalJobFile(localPath)) << round;
        EXPECT_TRUE(events().isEmpty()) << round;
    }
}

// Bytes added after a file's check (a copy tool that pads, a disk that appends) make the file
// damaged, as any other damage does: the local file keeps its fields for display, does not run
// and is kept aside before its next save; the remote readers, whole and in pieces, refuse it. A
// file of another version, without a check, still reads with a tail after its last field.
TEST_F(JobFilesTest, BytesAddedAfterTheCheckAreDamage) {
    // The tails cover one byte, sizes just under and equal to the 12-byte check, a long tail, and
    // a copy of the file's own check.
    TJob_FilesAndFolders saved(QStringLiteral("Docs"));
    fillFiles(saved);
    ASSERT_TRUE(saved.SaveLocalJobFile(localPath));
    TRemoteCatalogue catalogue;
    catalogue.MainBackupList = {QStringLiteral("2026-12-07 10;00;07 (Full)")};
    ASSERT_TRUE(saved.SaveRemoteJobFile(remotePath, catalogue));
    TJob_DriveImage image(QStringLiteral("Image"));
    const QString imagePath = QStringLiteral("C:\\jobs\\Image.bmj");
    ASSERT_TRUE(image.SaveRemoteJobFile(imagePath));
    const QByteArray local = rawOf(localPath), remote = rawOf(remotePath),
                     imageRemote = rawOf(imagePath);
    const QString keptPath = localPath + QStringLiteral(".damaged 2026-12-07 10;00;07");

    for (const QByteArray& added : {QByteArray("x"), QByteArray(11, '\0'), QByteArray(12, 'Z'),
                                    QByteArray(4000, '\xff'), local.right(12)}) {
        SCOPED_TRACE(added.size());
        writeRaw(localPath, local + added);
        TJob_FilesAndFolders job(QStringLiteral("Docs"));
        EXPECT_FALSE(job.LoadLocalJobFile(localPath));
        EXPECT_TRUE(job.SettingsDamaged);
        // A copy of the check after the check is a check that does not match.
        EXPECT_EQ(events(),
                  damagedLoadEvents(1, added == local.right(12) ? kCheckDamage : kAddedDamage));
        if (added != local.right(12))
            expectSameFilesSettings(saved, job); // shown as they were, never run
        // As with other damage, the save keeps the damaged file aside first and the kept copy
        // holds the tail as well.
        ASSERT_TRUE(job.SaveLocalJobFile(localPath));
        EXPECT_EQ(events(),
                  QStringList{QStringLiteral("The damaged file was kept as: ") + keptPath});
        EXPECT_EQ(rawOf(keptPath), local + added);
        ASSERT_TRUE(QFile::remove(platform.host(keptPath)));

        // The remote reader throws for either value of the flag, and so does the image job's
        // reader.
        writeRaw(remotePath, remote + added);
        TRemoteCatalogue read;
        EXPECT_THROW(job.LoadRemoteJobFile(remotePath, false, read), TJobFileError);
        EXPECT_THROW(job.LoadRemoteJobFile(remotePath, true, read), TJobFileError);
        writeRaw(imagePath, imageRemote + added);
        EXPECT_THROW(image.LoadRemoteJobFile(imagePath, true), TJobFileError);
    }
    // The untouched remote file still reads, so the refusals above come from the tail alone.
    writeRaw(remotePath, remote);
    TRemoteCatalogue read;
    ASSERT_TRUE(saved.LoadRemoteJobFile(remotePath, false, read));
    EXPECT_EQ(read.MainBackupList, catalogue.MainBackupList);

    // Another version's file has no check, and the tail of a longer file it overwrote in place
    // does no harm.
    QByteArray plain = plainOf(localPath);
    // The scrambled fields are written without a check and with extra bytes after them. The loader
    // must accept this and log nothing.
    writeRaw(localPath, Scramble(plain) + QByteArray("old tail"));
    TJob_FilesAndFolders old(QStringLiteral("Docs"));
    EXPECT_TRUE(old.LoadLocalJobFile(localPath));
    EXPECT_TRUE(events().isEmpty());
}
