/*
 * Tests how the options are saved to and loaded from their file, working on the global Options
 * through SaveOptions and LoadOptions inside a test::TestPlatform whose host folder holds the
 * application directory. The fixture writes files in two ways: store scrambles plain field bytes,
 * such as the older-format files olderFile builds, while writeRaw puts bytes down unchanged.
 * Results are checked by loading back, by comparing WriteOptions output, by decoding the file with
 * a separate decoder, and by the texts the events log collects. Tests set Options to a fresh
 * TOptions before each load, so a passing check cannot come from values left in memory.
 */
#include "base/uAppInfo.h"
#include "base/uBinaryStream.h"
#include "base/uEventsLog.h"
#include "settings/uEncryptor.h"
#include "settings/uOptions.h"
#include "tests/support/Damage.h"
#include "tests/support/Fakes.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/FileLimit.h"
#include "tests/support/PlainDecoder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

using namespace zembra;

namespace {

// Each test gets its own test::TestPlatform through the member at the end, so files and injected
// faults do not carry from one test to the next.
class OptionsFileTest : public ::testing::Test {
protected:
    // The application directory must exist on the host before any save or store can create the
    // options file inside it.
    void SetUp() override { QDir().mkpath(platform.host(ApplicationDirectory())); }

    // Fields get distinct values so that a field read from the wrong position shows up as a
    // mismatch; for example, the three Int32 logging limits 7, 300 and 40 all differ, so reading
    // them in another order fails.
    static TOptions sample() {
        TOptions o;
        o.Language.LanguageOfInterface = QStringLiteral("pl");
        o.General.RunProgramAtLogon = true;
        o.General.ProtectConfigurationbyPassword = true;
        o.General.BlockSleepModeifJobIsScheduled = false;
        o.General.strProtectConfiguration_Password = QStringLiteral("Hasło 1");
        o.General.ProcessPriority = 2;
        o.General.PathForTempFiles = QStringLiteral("C:\\tmp\\ZembraBackupTmp");
        o.Logging.MaxNumberOfLogsForEachJob = 7;
        o.Logging.MaxNumberOfLinesInHistory = 300;
        o.Logging.MaxNumberOfLinesInEventsLog = 40;
        o.Logging.DontLogCopyingInternalFiles = true;
        o.Logging.PathForLogFiles = QStringLiteral("C:\\logs");
        o.Processing.RunOnlyOneJobAtATime = true;
        o.Processing.IfDestinationNotAvailable_Retry_Times = 3;
        o.Processing.IfDestinationNotAvailable_Wait_Sec = 9;
        o.Processing.IfDestinationNotAvailable_Then = 1;
        o.Processing.PreventOtherAppsFromWritingDuringZipping = true;
        o.Processing.RemovePreviousBackupIfCancelled = false;
        o.Processing.DontUseBufferingForCopyOperations = true;
        o.Processing.SkipHiddenSystemFiles = true;
        o.Processing.SkipLockedFiles = true;
        o.ExcludedDirs = {QStringLiteral("C:\\proc"), QStringLiteral("c:\\root\\.cache")};
        return o;
    }

    // An options file as an older version wrote it: only the fields that version had.
    static QByteArray olderFile(int version, const TOptions& o) {
        // The write order must match the order the loader reads in; the version tests insert each
        // field only from the version that first had it, and no content check is appended after
        // the fields.
        TBinaryWriter w;
        w.Int32(version);
        w.Text(o.Language.LanguageOfInterface);
        w.Bool(o.General.RunProgramAtLogon);
        w.Bool(o.General.ProtectConfigurationbyPassword);
        // The gates at 3, 5, 6, 7 and 8 mark where the format grew, and the versions-table test
        // loads a file from each band (2, 5, 6, 7, 8).
        if (version >= 8)
            w.Bool(o.General.BlockSleepModeifJobIsScheduled);
        w.Text(o.General.strProtectConfiguration_Password);
        w.Int32(o.General.ProcessPriority);
        w.Text(o.General.PathForTempFiles);
        w.Int32(o.Logging.MaxNumberOfLogsForEachJob);
        w.Int32(o.Logging.MaxNumberOfLinesInHistory);
        w.Int32(o.Logging.MaxNumberOfLinesInEventsLog);
        w.Bool(o.Logging.DontLogCopyingInternalFiles);
        w.Text(o.Logging.PathForLogFiles);
        w.Bool(o.Processing.RunOnlyOneJobAtATime);
        w.Int32(o.Processing.IfDestinationNotAvailable_Retry_Times);
        w.Int32(o.Processing.IfDestinationNotAvailable_Wait_Sec);
        if (version >= 6)
            w.Int32(o.Processing.IfDestinationNotAvailable_Then);
        // In version 7 and later this flag sits before PreventOtherAppsFromWritingDuringZipping,
        // even though sample sets it later; the independent-decoder test checks the same order in
        // a saved file.
        if (version >= 7)
            w.Bool(o.Processing.RemovePreviousBackupIfCancelled);
        w.Bool(o.Processing.PreventOtherAppsFromWritingDuringZipping);
        w.Bool(o.Processing.DontUseBufferingForCopyOperations);
        w.Bool(o.Processing.SkipHiddenSystemFiles);
        if (version >= 3)
            w.Bool(o.Processing.SkipLockedFiles);
        if (version >= 5)
            w.List(o.ExcludedDirs);
        return w.Bytes();
    }

    // QIODevice::WriteOnly truncates an existing file, so each call replaces the whole options
    // file with the scrambled bytes.
    void store(const QByteArray& plain) {
        QFile file(platform.host(OptionsFilePath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Scramble(plain));
    }

    // Compares the serialized output of WriteOptions, so every field WriteOptions writes is
    // compared without TOptions needing an equality operator.
    static void expectSame(const TOptions& a, const TOptions& b) {
        EXPECT_EQ(WriteOptions(a), WriteOptions(b));
    }

    // Uses EXPECT rather than ASSERT so that the helper can still return a value; an unopened
    // QFile reads back as empty bytes, which then fails the caller's comparison.
    QByteArray rawOf(const QString& path) const {
        QFile file(platform.host(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    // Writes the bytes without scrambling, which is how the damaged copies reach the disk exactly
    // as DamagedVersions produced them.
    void writeRaw(const QByteArray& bytes) const {
        QFile file(platform.host(OptionsFilePath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // These texts are compared whole, whereas entries from EventsLog().TakePending() are matched
    // by their ending in the damaged-file test.
    static QStringList events() { return test::TakeEventTexts(); }

    test::TestPlatform platform;
};

} // namespace

// A full round trip must also log nothing; ExcludedDirs is checked on its own so that a list
// difference is reported directly.
TEST_F(OptionsFileTest, SavedOptionsLoadBackEqual) {
    Options = sample();
    ASSERT_TRUE(SaveOptions());
    Options = TOptions{};
    ASSERT_TRUE(LoadOptions());
    expectSame(Options, sample());
    EXPECT_EQ(Options.ExcludedDirs, sample().ExcludedDirs);
    EXPECT_TRUE(EventsLog().TakePending().isEmpty());
}

// Decoding with test::PlainFields rather than LoadOptions means a mistake made the same way in
// both the writer and the reader cannot hide.
TEST_F(OptionsFileTest, SavedFileReadsWithAnIndependentDecoder) {
    Options = sample();
    ASSERT_TRUE(SaveOptions());
    QFile file(platform.host(OptionsFilePath()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    test::PlainFields f(test::PlainBytesOf(file.readAll()));
    // A freshly saved file carries version 8, the newest gate olderFile knows.
    EXPECT_EQ(f.i32(), 8);
    EXPECT_EQ(f.text(), QStringLiteral("pl"));
    EXPECT_TRUE(f.boolean());  // run at logon
    EXPECT_TRUE(f.boolean());  // protect
    EXPECT_FALSE(f.boolean()); // block sleep
    EXPECT_EQ(f.text(), QStringLiteral("Hasło 1"));
    EXPECT_EQ(f.i32(), 2);
    EXPECT_EQ(f.text(), QStringLiteral("C:\\tmp\\ZembraBackupTmp"));
    EXPECT_EQ(f.i32(), 7);
    EXPECT_EQ(f.i32(), 300);
    EXPECT_EQ(f.i32(), 40);
    EXPECT_TRUE(f.boolean());
    EXPECT_EQ(f.text(), QStringLiteral("C:\\logs"));
    EXPECT_TRUE(f.boolean());
    EXPECT_EQ(f.i32(), 3);
    EXPECT_EQ(f.i32(), 9);
    EXPECT_EQ(f.i32(), 1);
    EXPECT_FALSE(f.boolean()); // remove previous backup if cancelled comes first
    EXPECT_TRUE(f.boolean());  // then prevent other apps from writing
    EXPECT_TRUE(f.boolean());
    EXPECT_TRUE(f.boolean());
    EXPECT_TRUE(f.boolean());
    EXPECT_EQ(f.list(), sample().ExcludedDirs);
    // What follows the fields is the content check: a marker and a hash.
    EXPECT_EQ(f.remaining(), 12u);
}

TEST_F(OptionsFileTest, OlderVersionsLoadWithTheDocumentedValuesForMissingFields) {
    TOptions o = sample(); // every field away from the values older files imply
    struct Case {
        int version;
        bool blockSleep;
        int then;
        bool removeCancelled;
        bool skipLocked;
        qsizetype excluded;
    };
    // Each row gives what a file of that version loads as: version 2 lacks BlockSleep, so it loads
    // true although sample sets false, and it lacks SkipLockedFiles and the list, so those load
    // false and empty. Version 5 brings the two excluded dirs, 6 brings Then = 1, 7 brings the
    // false remove flag, and 8 brings the false block-sleep flag.
    const Case cases[] = {
        {2, true, 0, true, false, 0}, {5, true, 0, true, true, 2},   {6, true, 1, true, true, 2},
        {7, true, 1, false, true, 2}, {8, false, 1, false, true, 2},
    };
    for (const Case& c : cases) {
        store(olderFile(c.version, o));
        Options = TOptions{};
        ASSERT_TRUE(LoadOptions()) << c.version;
        EXPECT_EQ(Options.General.BlockSleepModeifJobIsScheduled, c.blockSleep) << c.version;
        EXPECT_EQ(Options.Processing.IfDestinationNotAvailable_Then, c.then) << c.version;
        EXPECT_EQ(Options.Processing.RemovePreviousBackupIfCancelled, c.removeCancelled)
            << c.version;
        EXPECT_EQ(Options.Processing.SkipLockedFiles, c.skipLocked) << c.version;
        EXPECT_EQ(Options.ExcludedDirs.size(), c.excluded) << c.version;
        // These fields are in every version, so they coming through intact shows the reader stayed
        // aligned after skipping the fields a version lacks.
        EXPECT_EQ(Options.Logging.PathForLogFiles, QStringLiteral("C:\\logs")) << c.version;
        EXPECT_TRUE(Options.Processing.SkipHiddenSystemFiles) << c.version;
    }
}

// Every damaged input must make LoadOptions return false and log exactly one event ending in code
// 1, rather than reading out of range.
TEST_F(OptionsFileTest, DamagedFilesGiveCodeOneAndNoCrash) {
    const QByteArray good = olderFile(8, sample());
    QByteArray hugeList = olderFile(4, sample());
    hugeList[0] = 5; // claims a list that is not there
    TBinaryWriter hugeCount;
    hugeCount.Int32(8);
    hugeCount.Int32(0x7fffffff); // a text longer than the file
    TBinaryWriter negative;
    negative.Int32(8);
    // A negative length where the first text's length is read.
    negative.Int32(-4);
    // The inputs are no bytes, one byte (too short even for the version), 20 bytes, a good file
    // cut by one byte, a list promised but absent, and the two bad lengths.
    const QByteArray damaged[] = {
        QByteArray(), good.left(1),      good.left(20),   good.left(good.size() - 1),
        hugeList,     hugeCount.Bytes(), negative.Bytes()};
    for (const QByteArray& plain : damaged) {
        store(plain);
        EXPECT_FALSE(LoadOptions()) << plain.size();
        const QStringList events = EventsLog().TakePending();
        ASSERT_EQ(events.size(), 1);
        EXPECT_TRUE(events[0].endsWith(QStringLiteral(": Error loading options. Code: 1")));
    }
}

// Without a file, a load fails quietly, so a first start with no options file logs nothing.
TEST_F(OptionsFileTest, MissingFileIsSilent) {
    EXPECT_FALSE(LoadOptions());
    EXPECT_TRUE(EventsLog().TakePending().isEmpty());
}

TEST_F(OptionsFileTest, AFailedWriteLeavesTheOldFileAsItWas) {
    Options = sample();
    ASSERT_TRUE(SaveOptions());
    const QString host = platform.host(OptionsFilePath());
    QFile old(host);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();

    // Two hundred long entries make the new file far larger than the old size plus 64 bytes, so
    // the limit must stop the write.
    Options.ExcludedDirs =
        QStringList(200, QStringLiteral("C:\\a folder that makes the file long"));
    {
        // The limit lasts only for this block; its end lifts it before the old file is read back.
        test::FileSizeLimit limit(before.size() + 64);
        EXPECT_FALSE(SaveOptions());
    }
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);
    // Only options.kwo may remain in the directory: a failed save must not leave a temporary or
    // partial file beside it.
    EXPECT_EQ(QDir(platform.host(ApplicationDirectory())).entryList(QDir::Files),
              QStringList{QStringLiteral("options.kwo")});
    Options = TOptions{};
    EXPECT_TRUE(LoadOptions());
    expectSame(Options, sample());
}

// The first save writes 50 entries and the second writes two; if the longer file's leftover bytes
// stayed after the shorter content, the load or the list comparison would fail.
TEST_F(OptionsFileTest, ShorterContentReplacesALongerFile) {
    Options = sample();
    Options.ExcludedDirs = QStringList(50, QStringLiteral("C:\\x"));
    ASSERT_TRUE(SaveOptions());
    Options = sample();
    ASSERT_TRUE(SaveOptions());
    Options = TOptions{};
    ASSERT_TRUE(LoadOptions());
    EXPECT_EQ(Options.ExcludedDirs, sample().ExcludedDirs);
}

TEST_F(OptionsFileTest, ADamagedFileIsKeptAsideBeforeTheNextSaveWritesItsName) {
    Options = sample();
    ASSERT_TRUE(SaveOptions());
    // Each damaged copy is expected under this one name, which is why the kept file is removed at
    // the end of each pass so the next save can use the name again.
    const QString kept = OptionsFilePath() + QStringLiteral(".damaged 2026-12-07 10;00;07");
    // Each damaged variant of a good saved file must be detected, kept aside byte for byte on the
    // next save, and replaced by the new content.
    for (const test::DamagedCopy& d : test::DamagedVersions(rawOf(OptionsFilePath()))) {
        SCOPED_TRACE(d.what);
        writeRaw(d.bytes);
        EXPECT_FALSE(LoadOptions());
        // A failed load sets the damaged flag, and the successful save below clears it after
        // moving the file aside.
        EXPECT_TRUE(OptionsFileDamaged());
        EXPECT_EQ(events(), QStringList{QStringLiteral("Error loading options. Code: 1")});

        Options = sample();
        // Changing this one value to 9 lets the load below prove that the new save, not the kept
        // damaged copy, now sits at the options path.
        Options.Logging.MaxNumberOfLogsForEachJob = 9;
        ASSERT_TRUE(SaveOptions());
        EXPECT_FALSE(OptionsFileDamaged());
        EXPECT_EQ(events(), QStringList{QStringLiteral("The damaged file was kept as: ") + kept});
        EXPECT_EQ(rawOf(kept), d.bytes);
        Options = TOptions{};
        ASSERT_TRUE(LoadOptions());
        EXPECT_EQ(Options.Logging.MaxNumberOfLogsForEachJob, 9);
        ASSERT_TRUE(QFile::remove(platform.host(kept)));
    }

    // A file that cannot even be opened is damaged too; when it cannot be moved away, nothing
    // is written.
    writeRaw("the damaged options");
    // A read failing with a sharing violation is reported as code 2, separate from code 1 for bad
    // content, and still marks the file damaged.
    platform.faults().failAlways(test::FsOp::ReadWholeFile, OptionsFilePath(),
                                 WinError::SharingViolation);
    EXPECT_FALSE(LoadOptions());
    EXPECT_TRUE(OptionsFileDamaged());
    EXPECT_EQ(events(), QStringList{QStringLiteral("Error loading options. Code: 2")});
    platform.faults().clear();
    // When moving the damaged file aside fails, SaveOptions refuses to write, the flag stays set,
    // and the old bytes are left untouched.
    platform.faults().failAlways(test::FsOp::MoveFile, OptionsFilePath(), WinError::AccessDenied);
    EXPECT_FALSE(SaveOptions());
    EXPECT_TRUE(OptionsFileDamaged());
    EXPECT_EQ(events(),
              QStringList{QStringLiteral("The damaged file could not be kept aside, so it "
                                         "was not written over: ") +
                          OptionsFilePath()});
    EXPECT_EQ(rawOf(OptionsFilePath()), QByteArray("the damaged options"));
}
