// A job's own options: applied over the program's at the start of each operation, stored beside
// the job file, and a damaged or hostile file of them never trusted.
#include "base/uAppInfo.h"
#include "base/uTextFile.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJob.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Converts a UTF-8 literal, so texts with letters beyond ASCII come through intact.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

class JobOwnOptionsTest : public ::testing::Test {
protected:
    // The program's processing options get values unlike those the tests set as own options, so
    // each override and each fallback shows; event texts left over from earlier tests are taken
    // and dropped.
    void SetUp() override {
        // The job file and its own-options file are written into the application folder, which
        // must exist first.
        QDir().mkpath(platform.host(ApplicationDirectory()));
        Options.Processing.SkipHiddenSystemFiles = true;
        Options.Processing.SkipLockedFiles = false;
        Options.Processing.IfDestinationNotAvailable_Retry_Times = 5;
        Options.Processing.IfDestinationNotAvailable_Wait_Sec = 60;
        test::TakeEventTexts();
    }

    QString hostFile(const QString& windowsPath) const { return platform.host(windowsPath); }
    // Host path of the own-options file that belongs to the job file of the job named name; the
    // damaged-file test shows it is named like Docs.kwd.options.
    QString sidecar(const QString& name) const {
        return hostFile(JobOwnOptionsPath(LocalJobFilePath(name)));
    }
    void write(const QString& hostPath, const QByteArray& bytes) {
        QFile f(hostPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray read(const QString& hostPath) {
        QFile f(hostPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The files of the application folder whose names begin with `prefix`.
    QStringList filesOf(const QString& prefix) const {
        return QDir(hostFile(ApplicationDirectory()))
            .entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::System, QDir::Name);
    }

    test::TestPlatform platform;
};

} // namespace

TEST_F(JobOwnOptionsTest, OptionsToJobOptionsTakesEachSetOptionOverTheProgramsOne) {
    struct Case {
        TJobOwnOptions own;
        bool skipHidden;
        bool skipLocked;
        int retries;
        int wait;
    };
    // False and 0 count as set values here: the expected row keeps them over the program's true
    // and 5, so an own option is set or unset, not zero or non-zero.
    TJobOwnOptions all;
    all.SkipHiddenSystemFiles = false;
    all.SkipLockedFiles = true;
    all.IfDestinationNotAvailable_Retry_Times = 0;
    all.IfDestinationNotAvailable_Wait_Sec = 3600;
    TJobOwnOptions retriesOnly;
    retriesOnly.IfDestinationNotAvailable_Retry_Times = 2;
    TJobOwnOptions lockedOnly;
    lockedOnly.SkipLockedFiles = true;
    // Each row lists the own options first, then the processing values expected; an empty own set
    // yields the program's values unchanged.
    const Case cases[] = {
        {{}, true, false, 5, 60},
        {all, false, true, 0, 3600},
        {retriesOnly, true, false, 2, 60},
        {lockedOnly, true, true, 5, 60},
    };
    for (const Case& c : cases) {
        TJob_FilesAndFolders job(S("Docs"));
        job.OwnOptions = c.own;
        // The program's processing options are copied into the job, and each own option that is
        // set is laid over them.
        job.OptionsToJobOptions();
        const TProcessingOptions& p = job.JobOptions.Processing;
        EXPECT_EQ(p.SkipHiddenSystemFiles, c.skipHidden);
        EXPECT_EQ(p.SkipLockedFiles, c.skipLocked);
        EXPECT_EQ(p.IfDestinationNotAvailable_Retry_Times, c.retries);
        EXPECT_EQ(p.IfDestinationNotAvailable_Wait_Sec, c.wait);
        // What the job leaves unset follows a change of the program's options at the next copy.
        Options.Processing.IfDestinationNotAvailable_Wait_Sec = 7;
        job.OptionsToJobOptions();
        EXPECT_EQ(job.JobOptions.Processing.IfDestinationNotAvailable_Wait_Sec,
                  c.own.IfDestinationNotAvailable_Wait_Sec ? c.wait : 7);
        // Restored so that the next case starts from 60 again.
        Options.Processing.IfDestinationNotAvailable_Wait_Sec = 60;
    }
}

TEST_F(JobOwnOptionsTest, TheyLieBesideTheJobFileAndAJobWithoutThemHasNoSuchFile) {
    const QString path = LocalJobFilePath(S("Docs"));
    TJob_FilesAndFolders job(S("Docs"));
    // The job file's content without own options, kept to compare with once they are set.
    const QByteArray plainBefore = job.LocalJobFileContent();
    ASSERT_TRUE(job.SaveLocalJobFile(path));
    const QByteArray kwdWithout = read(hostFile(path));
    // A job without own options writes only its job file and no own-options file beside it.
    EXPECT_EQ(filesOf(S("Docs")), QStringList{S("Docs.kwd")});

    job.OwnOptions.SkipLockedFiles = true;
    job.OwnOptions.IfDestinationNotAvailable_Retry_Times = 3;
    ASSERT_TRUE(job.SaveLocalJobFile(path));
    // The job file itself is as it was: older versions read it and ignore the rest.
    EXPECT_EQ(job.LocalJobFileContent(), plainBefore);
    EXPECT_EQ(read(hostFile(path)), kwdWithout);
    // Only set options are written, one name=value per line, with booleans as 1.
    EXPECT_EQ(
        read(sidecar(S("Docs"))),
        TextFileContent({S("SkipLockedFiles=1"), S("IfDestinationNotAvailable_Retry_Times=3")}));

    TJob_FilesAndFolders loaded(S("Docs"));
    ASSERT_TRUE(loaded.LoadLocalJobFile(path));
    // Loading the job file reads the own-options file beside it back into OwnOptions, equal in
    // every field.
    EXPECT_EQ(loaded.OwnOptions, job.OwnOptions);

    // The starting conditions lie in the same file, and the job file still does not change.
    job.OwnOptions.RunWhenDestinationAppears = TOnConnectPeriod::Weekly;
    job.OwnOptions.NotOnBattery = true;
    job.OwnOptions.MinBatteryCharge = 40;
    job.OwnOptions.NotOnMeteredNetwork = true;
    job.OwnOptions.OverdueDays = 7;
    ASSERT_TRUE(job.SaveLocalJobFile(path));
    EXPECT_EQ(read(hostFile(path)), kwdWithout);
    // The period is written as a word, weekly, and the conditions follow the processing options in
    // the same file.
    EXPECT_EQ(read(sidecar(S("Docs"))),
              TextFileContent({S("SkipLockedFiles=1"), S("IfDestinationNotAvailable_Retry_Times=3"),
                               S("RunWhenDestinationAppears=weekly"), S("NotOnBattery=1"),
                               S("MinBatteryCharge=40"), S("NotOnMeteredNetwork=1"),
                               S("OverdueDays=7")}));
    ASSERT_TRUE(loaded.LoadLocalJobFile(path));
    EXPECT_EQ(loaded.OwnOptions, job.OwnOptions);

    // Back to "as in the program's options": the file goes, the job is as before.
    loaded.OwnOptions = {};
    // With nothing set, saving removes the own-options file.
    ASSERT_TRUE(loaded.SaveLocalJobFile(path));
    EXPECT_EQ(filesOf(S("Docs")), QStringList{S("Docs.kwd")});
    // Removing it raises no event.
    EXPECT_TRUE(test::TakeEventTexts().isEmpty());
}

// Each case puts bytes in place of a sound own-options file. Loading must still succeed with no
// own options and one event naming the problem, and the next save must move the file aside.
TEST_F(JobOwnOptionsTest, ADamagedOrHostileFileIsIgnoredWithAnEventAndKeptAside) {
    const QByteArray bom("\xEF\xBB\xBF");
    struct Case {
        const char* what;
        QByteArray content;
        const char* problem;
    };
    // The cases: "cut" lacks the CR LF after its last line, and "no mark" lacks the leading
    // byte-order mark. The rest fix the rules the reader keeps: flags 1 or 0, retries neither
    // negative nor huge, a wait of at most 3600 seconds, a charge of at most 100, overdue days of
    // at least 1, a known period word, and each name once with a value.
    const Case cases[] = {
        {"cut", bom + "SkipLockedFiles=1\r\nIfDestinationNotAvailable_Retry_Times=3",
         "cut or is not a text file"},
        {"no mark", "SkipLockedFiles=1\r\n", "cut or is not a text file"},
        {"flag word", bom + "SkipLockedFiles=yes\r\n", "\"SkipLockedFiles=yes\""},
        {"negative", bom + "IfDestinationNotAvailable_Retry_Times=-1\r\n", "not a valid"},
        {"too many", bom + "IfDestinationNotAvailable_Retry_Times=100000000000\r\n", "not a valid"},
        {"too long", bom + "IfDestinationNotAvailable_Wait_Sec=3601\r\n", "not a valid"},
        {"twice", bom + "SkipLockedFiles=1\r\nSkipLockedFiles=0\r\n", "not a valid"},
        {"no value", bom + "SkipHiddenSystemFiles\r\n", "not a valid"},
        {"period word", bom + "RunWhenDestinationAppears=hourly\r\n", "not a valid"},
        {"charge", bom + "MinBatteryCharge=101\r\n", "not a valid"},
        {"no days", bom + "OverdueDays=0\r\n", "not a valid"},
    };
    const QString path = LocalJobFilePath(S("Docs"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied and made again, so a file set aside by an earlier case is not
        // counted here.
        QDir(hostFile(ApplicationDirectory())).removeRecursively();
        QDir().mkpath(hostFile(ApplicationDirectory()));
        TJob_FilesAndFolders job(S("Docs"));
        ASSERT_TRUE(job.SaveLocalJobFile(path));
        write(sidecar(S("Docs")), c.content);
        // Events raised by the save are dropped, so only the load's events are counted.
        test::TakeEventTexts();

        TJob_FilesAndFolders loaded(S("Docs"));
        EXPECT_TRUE(loaded.LoadLocalJobFile(path)); // the job itself is sound, and runs
        // A damaged own-options file does not mark the job's own settings as damaged.
        EXPECT_FALSE(loaded.SettingsDamaged);
        EXPECT_FALSE(loaded.OwnOptions.Any());
        loaded.OptionsToJobOptions();
        // 5 retries and not skipping locked files are SetUp's program values: nothing of the
        // damaged file applies, not even a sound first line such as SkipLockedFiles=1 in the cut
        // case.
        EXPECT_EQ(loaded.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times, 5);
        EXPECT_FALSE(loaded.JobOptions.Processing.SkipLockedFiles);
        const QStringList events = test::TakeEventTexts();
        ASSERT_EQ(events.size(), 1);
        EXPECT_TRUE(events[0].startsWith(S("The own options of the job \"Docs\" could not be "
                                           "read; the program's options apply. ")))
            << events[0].toStdString();
        EXPECT_TRUE(events[0].contains(QLatin1String(c.problem))) << events[0].toStdString();

        // The next save keeps the damaged file aside instead of deleting or writing over it.
        ASSERT_TRUE(loaded.SaveLocalJobFile(path));
        // Exactly one file with this prefix remains, the damaged one under a new name; no new
        // own-options file is written, since none is set.
        const QStringList files = filesOf(S("Docs.kwd.options"));
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files[0].startsWith(S("Docs.kwd.options.damaged "))) << files[0].toStdString();
        // The file set aside keeps its bytes unchanged.
        EXPECT_EQ(read(hostFile(JoinPath(ApplicationDirectory(), files[0]))), c.content);
    }
}

// A symbolic link placed where the own-options file goes: loading skips it with an event, and
// saving puts a plain file in its place without touching the link's target.
TEST_F(JobOwnOptionsTest, ALinkInPlaceOfTheFileIsNeitherReadNorWrittenThrough) {
    const QString path = LocalJobFilePath(S("Docs"));
    TJob_FilesAndFolders job(S("Docs"));
    ASSERT_TRUE(job.SaveLocalJobFile(path));
    // A file elsewhere that would be sound settings, and must stay as it is.
    const QString victim = hostFile(S("C:\\victim.txt"));
    const QByteArray victimBytes = TextFileContent({S("SkipHiddenSystemFiles=0")});
    write(victim, victimBytes);
    // The own-options path becomes a link to victim; if the link cannot be made, the test stops
    // here.
    ASSERT_TRUE(QFile::link(victim, sidecar(S("Docs"))));

    TJob_FilesAndFolders loaded(S("Docs"));
    EXPECT_TRUE(loaded.LoadLocalJobFile(path));
    // The target holds a sound line setting SkipHiddenSystemFiles, yet nothing of it is read.
    EXPECT_FALSE(loaded.OwnOptions.Any());
    const QStringList events = test::TakeEventTexts();
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].contains(S("It is not a plain file of settings.")));

    loaded.OwnOptions.IfDestinationNotAvailable_Retry_Times = 1;
    ASSERT_TRUE(loaded.SaveLocalJobFile(path));
    EXPECT_EQ(read(victim), victimBytes);
    // The save replaced the link itself instead of writing through it.
    EXPECT_FALSE(QFileInfo(sidecar(S("Docs"))).isSymLink());
    EXPECT_EQ(read(sidecar(S("Docs"))),
              TextFileContent({S("IfDestinationNotAvailable_Retry_Times=1")}));
}

// An unknown name in the own-options file is passed over without an event, and the known names
// beside it still apply.
TEST_F(JobOwnOptionsTest, ANameANewerVersionWroteIsLeftToIt) {
    const QString path = LocalJobFilePath(S("Docs"));
    TJob_FilesAndFolders job(S("Docs"));
    ASSERT_TRUE(job.SaveLocalJobFile(path));
    write(sidecar(S("Docs")), TextFileContent({S("SkipLockedFiles=1"), S("VerifyAfterCopy=1")}));
    TJob_FilesAndFolders loaded(S("Docs"));
    ASSERT_TRUE(loaded.LoadLocalJobFile(path));
    EXPECT_EQ(loaded.OwnOptions.SkipLockedFiles, true);
    EXPECT_TRUE(test::TakeEventTexts().isEmpty());
}
