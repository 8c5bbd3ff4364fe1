// The job wizards without their windows: the controls <-> job mapping and every check, as
// tables of cases.
#include "base/uAppInfo.h"
#include "core/uWizardRules.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace zembra;

namespace {

// The line break used by the multi-line messages that the checks return.
const QString kCrLf = QStringLiteral("\r\n");

class WizardRulesTest : public ::testing::Test {
protected:
    // Creates the application folder, the source and backup folders and an empty report.txt on the
    // fake platform, so sources given by these paths exist when a job is loaded.
    void SetUp() override {
        QDir().mkpath(platform.host(ApplicationDirectory()));
        for (const char* folder : {"C:\\Data", "C:\\Photos", "C:\\Backups"})
            QDir().mkpath(platform.host(QString::fromUtf8(folder)));
        QFile file(platform.host(QStringLiteral("C:\\Data\\report.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Saves the job to its local job file and returns the bytes on disk, so the round-trip tests
    // compare the written file as well as the in-memory content.
    QByteArray savedFile(TJob& job) {
        const QString path = LocalJobFilePath(job.stJobName);
        EXPECT_TRUE(job.SaveLocalJobFile(path));
        QFile file(platform.host(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // The file of the job's own options; empty when it has none.
    QByteArray ownOptionsFile(const TJob& job) {
        // A missing file reads as empty, the same as for a job with no own options.
        QFile file(platform.host(JobOwnOptionsPath(LocalJobFilePath(job.stJobName))));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    test::TestPlatform platform;
};

// A schedule of each type, with days and times.
TSchedulingSettings Schedule(TSchedulingType type, bool catchUp, bool shutdown) {
    TSchedulingSettings s;
    s.SchedulingType = type;
    // Weekdays 1 and 5, month days 15 and 31 and two times, so each mapping carries more than one
    // value.
    s.DaysOfWeek[1] = true;
    s.DaysOfWeek[5] = true;
    s.DaysOfMonth[15] = true;
    s.DaysOfMonth[31] = true;
    s.TimeTable = {QStringLiteral("08:00:00"), QStringLiteral("18:30:15")};
    s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = catchUp;
    s.ShutdownPCInTheEnd = shutdown;
    // A fixed modification time, which a round trip must keep while the schedule is unchanged.
    s.LastModificationDateTime = 46000.25;
    return s;
}

// Each case sends a job to the controls and back after the clock has moved on. It expects the
// content, the saved file and the own-options file to be unchanged, and a fresh job filled from
// the same controls must match as well.
TEST_F(WizardRulesTest, AFilesJobGoesThroughTheControlsUnchanged) {
    const struct {
        TBackupType type;
        TSchedulingType schedule;
        TDestinationType destination;
        TFilterType filter;
    } cases[] = {
        {btSync, stDisabled, dtExternalDevice, ftNoFilters},
        {btFull, stDaysOfWeek, dtNetwork, ftIncludeOnly},
        {btInc, stDaysOfMonth, dtExternalDevice, ftExclude},
        {btInc, stDaysOfWeek, dtNetwork, ftNoFilters},
        {btSync, stDaysOfMonth, dtNetwork, ftExclude},
        {btFull, stDisabled, dtExternalDevice, ftIncludeOnly},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("Job %1").arg(++n);
        TJob_FilesAndFolders job(name);
        // Two folders, a file and a whole drive, all of which exist, so loading keeps every one.
        job.Settings.Sources.List = {QStringLiteral("C:\\Data\\*"),
                                     QStringLiteral("C:\\Data\\report.txt"),
                                     QStringLiteral("C:\\Photos\\*"), QStringLiteral("C:\\*")};
        job.Settings.Sources.FilterType = c.filter;
        job.Settings.Sources.Extensions = QStringLiteral("jpg;png");
        job.Settings.Backup.BackupType = c.type;
        job.NewSubfolderIsCreatedForEachBackup = c.type != btSync;
        job.Settings.Backup.PerformFullBackup_EveryCopies = -3; // the spins take any number
        job.Settings.Backup.NumberFullCopiesToKeep = 7;
        job.Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup = c.type == btFull;
        // An even n asks for catch-up and an n divisible by 3 for shutdown, so the six cases mix
        // both flags.
        job.SchedulingSettings = Schedule(c.schedule, n % 2 == 0, n % 3 == 0);
        job.DestinationType = c.destination;
        job.DestinationPath = c.destination == dtNetwork ? QStringLiteral("\\\\nas\\backup\\Ann")
                                                         : QStringLiteral("C:\\Backups");
        if (c.destination == dtNetwork) {
            job.Destination_NetworkUsername = QStringLiteral("ann");
            job.Destination_NetworkPassword = QStringLiteral("s3cret");
        }
        // The job's own options: none, some, every one (0 and "no" are values of their own).
        if (n % 3 != 1) {
            // Cases 2 and 6 set SkipLockedFiles true and cases 3 and 5 false, all four with a zero
            // wait. Cases 3 and 6 also turn hidden files off and take the maximum retries, while
            // cases 1 and 4 keep no own options.
            job.OwnOptions.SkipLockedFiles = n % 2 == 0;
            job.OwnOptions.IfDestinationNotAvailable_Wait_Sec = 0;
        }
        if (n % 3 == 0) {
            job.OwnOptions.SkipHiddenSystemFiles = false;
            job.OwnOptions.IfDestinationNotAvailable_Retry_Times = kMaxOwnRetryTimes;
        }
        const TJobOwnOptions ownBefore = job.OwnOptions;
        const QByteArray before = job.LocalJobFileContent();
        const QByteArray fileBefore = savedFile(job);
        const QByteArray ownFileBefore = ownOptionsFile(job);

        TFilesWizardControls controls;
        ClearControls(controls);
        JobToControls(job, controls);
        // Advancing the fake clock shows that an unchanged schedule keeps its old modification
        // time.
        platform.clock().advanceMs(60'000); // the edit happens later
        ControlsToJob(controls, job);
        EXPECT_EQ(job.LocalJobFileContent(), before) << name.toStdString();
        EXPECT_EQ(savedFile(job), fileBefore) << name.toStdString();
        EXPECT_EQ(job.OwnOptions, ownBefore) << name.toStdString();
        EXPECT_EQ(ownOptionsFile(job), ownFileBefore) << name.toStdString();

        // The same controls make the same job out of a new one.
        TJob_FilesAndFolders copy(name);
        ControlsToJob(controls, copy);
        EXPECT_EQ(copy.OwnOptions, ownBefore) << name.toStdString();
        // The copy's schedule is new to it and takes the current time, so that one field is
        // aligned before the content is compared.
        copy.SchedulingSettings.LastModificationDateTime =
            job.SchedulingSettings.LastModificationDateTime;
        EXPECT_EQ(copy.LocalJobFileContent(), before) << name.toStdString();
    }
}

// Drive image jobs round-trip the same way. The number of versions to keep is a string and is
// stored as typed, even when it is not a number.
TEST_F(WizardRulesTest, ADriveImageJobGoesThroughTheControlsUnchanged) {
    const struct {
        TSchedulingType schedule;
        TDestinationType destination;
        bool autoclean;
        const char* keep;
    } cases[] = {
        {stDisabled, dtExternalDevice, false, "3"},
        {stDaysOfWeek, dtNetwork, true, "5"},
        {stDaysOfMonth, dtExternalDevice, true, "not a number"}, // saved as typed
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("Image %1").arg(++n);
        TJob_DriveImage job(name);
        job.Settings.SourceDrivesList = {QStringLiteral("C:\\"), QStringLiteral("D:\\")};
        job.Settings.AutocleanOldBackups = c.autoclean;
        job.Settings.NumberOfBackupVersionsToKeep = QString::fromUtf8(c.keep);
        job.NewSubfolderIsCreatedForEachBackup = true;
        job.SchedulingSettings = Schedule(c.schedule, true, false);
        job.DestinationType = c.destination;
        job.DestinationPath =
            c.destination == dtNetwork ? QStringLiteral("\\\\nas\\images") : QStringLiteral("E:\\");
        if (c.destination == dtNetwork) {
            job.Destination_NetworkUsername = QStringLiteral("ann");
            job.Destination_NetworkPassword = QStringLiteral("pw");
        }
        const QByteArray before = job.LocalJobFileContent();
        const QByteArray fileBefore = savedFile(job);

        TDriveImageWizardControls controls;
        ClearControls(controls);
        JobToControls(job, controls);
        platform.clock().advanceMs(60'000);
        ControlsToJob(controls, job);
        EXPECT_EQ(job.LocalJobFileContent(), before) << name.toStdString();
        EXPECT_EQ(savedFile(job), fileBefore) << name.toStdString();
    }
}

// Sources whose folder, file or drive does not exist (C:\Gone, gone.txt, Q:) are left out of the
// controls. The rest keep their order and their form.
TEST_F(WizardRulesTest, LoadingAJobDropsSourcesThatAreGoneAndKeepsTheRestAsTheyWere) {
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    job.Settings.Sources.List = {
        QStringLiteral("C:\\Gone\\*"),          QStringLiteral("C:\\Data\\*"),
        QStringLiteral("C:\\Data\\gone.txt"),   QStringLiteral("C:\\*"),
        QStringLiteral("C:\\Data\\report.txt"), QStringLiteral("Q:\\*"),
    };
    TFilesWizardControls controls;
    JobToControls(job, controls);
    EXPECT_EQ(controls.SourceEntries,
              (QStringList{QStringLiteral("C:\\Data\\*"), QStringLiteral("C:\\*"),
                           QStringLiteral("C:\\Data\\report.txt")}));
}

// Choosing the external device writes only the external path. The network user name and password
// of the earlier choice stay on the job.
TEST_F(WizardRulesTest, ControlsToJobWritesTheDestinationOfTheChosenKindOnly) {
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    job.DestinationType = dtNetwork;
    job.DestinationPath = QStringLiteral("\\\\nas\\backup");
    job.Destination_NetworkUsername = QStringLiteral("ann");
    job.Destination_NetworkPassword = QStringLiteral("pw");
    TFilesWizardControls controls;
    JobToControls(job, controls);
    EXPECT_EQ(PasswordStatusText(controls.strNetworkPassword), QStringLiteral("Password is set"));
    controls.rbNetworkStorage = false;
    controls.edExternalPath = QStringLiteral("C:\\Backups");
    ControlsToJob(controls, job);
    EXPECT_EQ(job.DestinationType, dtExternalDevice);
    EXPECT_EQ(job.DestinationPath, QStringLiteral("C:\\Backups"));
    // The previous user name and password stay, though the controls were emptied.
    EXPECT_EQ(job.Destination_NetworkUsername, QStringLiteral("ann"));
    EXPECT_EQ(job.Destination_NetworkPassword, QStringLiteral("pw"));

    // A new job after that starts with no password.
    ClearControls(controls);
    EXPECT_EQ(controls.strNetworkPassword, QString());
    EXPECT_EQ(PasswordStatusText(controls.strNetworkPassword),
              QStringLiteral("Password is not set"));
    EXPECT_EQ(PasswordStatusText(QStringLiteral("  ")), QStringLiteral("Password is not set"));
}

// Sending the unchanged schedule back keeps 46000.25. Adding a time counts as a change, and the
// schedule then takes Now() from the fake clock.
TEST_F(WizardRulesTest, AScheduleSavedUnchangedKeepsItsTimeAChangedOneTakesNow) {
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    job.SchedulingSettings = Schedule(stDaysOfWeek, true, false);
    TFilesWizardControls controls;
    JobToControls(job, controls);
    ControlsToJob(controls, job);
    EXPECT_EQ(job.SchedulingSettings.LastModificationDateTime, 46000.25);
    controls.Schedule.lbTimeTable << QStringLiteral("20:00:00");
    ControlsToJob(controls, job);
    EXPECT_EQ(job.SchedulingSettings.LastModificationDateTime, Now());
    // A new job's schedule is written with the time of the save.
    TJob_DriveImage image(QStringLiteral("Image"));
    TDriveImageWizardControls imageControls;
    ClearControls(imageControls);
    imageControls.CheckedDrives = {QStringLiteral("D:\\")};
    ControlsToJob(imageControls, image);
    EXPECT_EQ(image.SchedulingSettings.LastModificationDateTime, Now());
    EXPECT_TRUE(image.SchedulingSettings.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed);
    EXPECT_TRUE(image.NewSubfolderIsCreatedForEachBackup);
}

// CheckExtensionList edits the text in place: it lowercases, drops blanks around entries and
// removes one leading and one trailing semicolon, then judges the result. An empty result asks for
// extensions and shows the example. Forbidden characters, including a colon, give the characters
// message followed by the example.
TEST(WizardExtensionsTest, TheListIsCleanedInPlaceThenJudged) {
    const QString example = QStringLiteral("Please specify extensions separated by ;") + kCrLf +
                            QStringLiteral("Example: txt;doc;exe");
    const QString characters =
        QStringLiteral("Characters * . , \\ / are not allowed.") + kCrLf + kCrLf + example;
    const struct {
        const char* typed;
        const char* cleaned;
        QString message;
    } cases[] = {
        {";TXT; Doc;", "txt;doc", {}},
        {";;", "", example},
        {";;;", ";", {}}, // one leading and one trailing ";" only
        {"   ", "", example},
        {"*.txt", "*.txt", characters},
        {"txt,doc", "txt,doc", characters},
        {"a/b", "a/b", characters},
        {"c:", "c:", characters},
        {"x\\y", "x\\y", characters},
        {"jpg", "jpg", {}},
    };
    for (const auto& c : cases) {
        QString text = QString::fromUtf8(c.typed);
        EXPECT_EQ(CheckExtensionList(text), c.message) << c.typed;
        EXPECT_EQ(text, QString::fromUtf8(c.cleaned)) << c.typed;
    }
}

// Names compare case-insensitively, folders (entries ending in \*) only with folders and files
// only with files, and a bare drive has no name. The clash text gives the later entry first, then
// the earlier one, joined by CRLF. In the last case C:\c\b meets C:\b before C:\d\a could meet
// C:\a, and only that first clash is reported.
TEST(WizardDuplicatesTest, FoldersClashWithFoldersAndFilesWithFiles) {
    const struct {
        QStringList entries;
        const char* clash;
    } cases[] = {
        {{QStringLiteral("C:\\Data\\Report.txt"), QStringLiteral("D:\\Backup\\report.TXT")},
         "D:\\Backup\\report.TXT\r\nC:\\Data\\Report.txt"},
        {{QStringLiteral("C:\\Data\\*"), QStringLiteral("D:\\Data")}, ""},
        {{QStringLiteral("C:\\Data\\*"), QStringLiteral("E:\\x\\DATA\\*")},
         "E:\\x\\DATA\r\nC:\\Data"},
        {{QStringLiteral("C:\\*"), QStringLiteral("D:\\*")}, ""}, // drives have no name
        {{QStringLiteral("C:\\a\\*"), QStringLiteral("C:\\b\\*"), QStringLiteral("C:\\c\\b\\*"),
          QStringLiteral("C:\\d\\a\\*")},
         "C:\\c\\b\r\nC:\\b"}, // the first clash stops the walk
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetDuplicatedNamesOfFoldersOrFiles(c.entries), QString::fromUtf8(c.clash))
            << c.entries.join(QLatin1Char('|')).toStdString();
}

// The sources page reports the first of four problems: no sources, a bad extension list (only when
// a filter is chosen), duplicate names, or the whole disk. Duplicates are an error that shows the
// list viewer, while the whole disk is a warning that still lets the wizard go on. The destination
// page needs an existing external folder; a one-character network path fails, while the default
// one passes.
TEST_F(WizardRulesTest, EachPageOfTheFilesWizardSaysItsFirstProblem) {
    const QString wholeDisk =
        QStringLiteral("You have selected the whole disk C: for backup.") + kCrLf + kCrLf +
        QStringLiteral("Please note that only the files and folders will be copied. You will not "
                       "be able to restore the entire operating system from this backup.") +
        kCrLf +
        QStringLiteral("If you want to make an exact copy of the operating system with all "
                       "settings, files and applications, exit the Wizard.") +
        kCrLf + QStringLiteral("Then create a new backup job of type \"Drive Image Backup\".");
    const QString duplicate =
        QStringLiteral("Among the items there are files or folders having the same name, "
                       "therefore they could be overwritten by each other and you could have "
                       "incorrect backups.") +
        kCrLf + kCrLf + QStringLiteral("Example:") + kCrLf +
        QStringLiteral("C:\\Photos\\Data\r\nC:\\Data");
    using Edit = std::function<void(TFilesWizardControls&)>;
    const struct {
        const char* what;
        Edit edit;
        std::function<TWizardCheck(TFilesWizardControls&)> check;
        QString message;
        TMsgDlgType kind;
        bool proceed;
    } cases[] = {
        {"no source", [](auto& c) { c.SourceEntries.clear(); }, CheckSourcesPage,
         QStringLiteral("Please add one or more sources to the list"), TMsgDlgType::mtWarning,
         false},
        {"no source before a bad filter",
         [](auto& c) {
             c.SourceEntries.clear();
             c.cmbFilterExt = 1;
             c.edExtFilter = QStringLiteral("*");
         },
         CheckSourcesPage, QStringLiteral("Please add one or more sources to the list"),
         TMsgDlgType::mtWarning, false},
        {"bad filter before duplicates",
         [](auto& c) {
             c.cmbFilterExt = 2;
             c.edExtFilter = QStringLiteral(";;");
             c.SourceEntries << QStringLiteral("C:\\Photos\\Data\\*");
         },
         CheckSourcesPage,
         QStringLiteral("Please specify extensions separated by ;\r\nExample: txt;doc;exe"),
         TMsgDlgType::mtWarning, false},
        {"a bad list does not count while there is no filter",
         [](auto& c) { c.edExtFilter = QStringLiteral("*"); },
         CheckSourcesPage,
         {},
         TMsgDlgType::mtWarning,
         true},
        {"duplicates before the whole disk",
         [](auto& c) {
             c.SourceEntries << QStringLiteral("C:\\Photos\\Data\\*") << QStringLiteral("C:\\*");
         },
         CheckSourcesPage, duplicate, TMsgDlgType::mtError, false},
        {"the whole disk is a warning that moves on",
         [](auto& c) { c.SourceEntries << QStringLiteral("c:\\*"); }, CheckSourcesPage, wholeDisk,
         TMsgDlgType::mtWarning, true},
        {"a missing external folder",
         [](auto& c) { c.edExternalPath = QStringLiteral("C:\\Nowhere"); }, CheckDestinationPage,
         QStringLiteral("Please choose existing folder"), TMsgDlgType::mtWarning, false},
        {"an empty external folder", [](auto& c) { c.edExternalPath.clear(); },
         CheckDestinationPage, QStringLiteral("Please choose existing folder"),
         TMsgDlgType::mtWarning, false},
        {"a network path of one character",
         [](auto& c) {
             c.rbNetworkStorage = true;
             c.edNetworkPath = QStringLiteral("\\");
         },
         CheckDestinationPage, QStringLiteral("Please choose correct UNC-path"),
         TMsgDlgType::mtWarning, false},
        {"the default network path passes",
         [](auto& c) {
             c.rbNetworkStorage = true;
             c.edExternalPath.clear();
         },
         CheckDestinationPage,
         {},
         TMsgDlgType::mtWarning,
         true},
    };
    // Every case starts from one existing source and an existing external folder, so only the
    // edited control can fail the page.
    for (const auto& c : cases) {
        TFilesWizardControls controls;
        controls.SourceEntries = {QStringLiteral("C:\\Data\\*")};
        controls.edExternalPath = QStringLiteral("C:\\Backups");
        c.edit(controls);
        const TWizardCheck check = c.check(controls);
        EXPECT_EQ(check.Message, c.message) << c.what;
        EXPECT_EQ(check.Proceed, c.proceed) << c.what;
        // Kind is compared only when there is a message, and ShowListViewer must be set exactly
        // for the error cases.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(check.Kind, c.kind) << c.what;
        }
        EXPECT_EQ(check.ShowListViewer, c.kind == TMsgDlgType::mtError) << c.what;
    }
}

// With neither schedule type ticked, nothing is needed. Otherwise a day of the chosen type is
// checked before the timetable, so a missing day is reported first.
TEST(WizardScheduleTest, SaveNeedsADayAndATimeOnlyWithAScheduleChosen) {
    const QString day = QStringLiteral("Please specify at least one day.");
    const QString time = QStringLiteral("Please add at least one record to the timetable.");
    using Edit = std::function<void(TScheduleControls&)>;
    const struct {
        const char* what;
        Edit edit;
        QString message;
    } cases[] = {
        {"no schedule needs nothing", [](auto&) {}, {}},
        {"week days without a day",
         [](auto& s) {
             s.chDaysOfWeek = true;
             s.lbTimeTable = {QStringLiteral("08:00:00")};
         },
         day},
        {"no day before no time", [](auto& s) { s.chDaysOfWeek = true; }, day},
        {"a day of the month ticked does not serve the week",
         [](auto& s) {
             s.chDaysOfWeek = true;
             s.clDaysOfMonth[0] = true;
             s.lbTimeTable = {QStringLiteral("08:00:00")};
         },
         day},
        {"a day without a time",
         [](auto& s) {
             s.chDaysOfMonth = true;
             s.clDaysOfMonth[30] = true;
         },
         time},
        {"a day and a time",
         [](auto& s) {
             s.chDaysOfWeek = true;
             s.clDaysOfWeek[6] = true;
             s.lbTimeTable = {QStringLiteral("08:00:00")};
         },
         {}},
    };
    for (const auto& c : cases) {
        TScheduleControls schedule;
        c.edit(schedule);
        const TWizardCheck check = CheckSchedulePage(schedule);
        EXPECT_EQ(check.Message, c.message) << c.what;
        EXPECT_EQ(check.Proceed, c.message.isEmpty()) << c.what;
    }
}

// Each case starts from one drive and a chosen local disk, so only the edit can fail the page.
// Network with the default empty UNC path fails.
TEST(WizardDriveImageTest, EachPageSaysItsFirstProblem) {
    using Edit = std::function<void(TDriveImageWizardControls&)>;
    const struct {
        const char* what;
        Edit edit;
        TWizardCheck (*check)(const TDriveImageWizardControls&);
        QString message;
    } cases[] = {
        {"no drive", [](auto& c) { c.CheckedDrives.clear(); }, CheckDriveSourcesPage,
         QStringLiteral("Please add one or more sources to the list")},
        {"a drive", [](auto&) {}, CheckDriveSourcesPage, {}},
        {"no disk chosen (gone since)", [](auto& c) { c.cbLocalExtDrive.clear(); },
         CheckDriveDestinationPage, QStringLiteral("Please choose a disk")},
        {"a disk", [](auto&) {}, CheckDriveDestinationPage, {}},
        {"network with an empty path (the default)", [](auto& c) { c.rbNetwork = true; },
         CheckDriveDestinationPage, QStringLiteral("Please choose correct UNC-path")},
        {"network with a path",
         [](auto& c) {
             c.rbNetwork = true;
             c.edUNCPath = QStringLiteral("\\\\nas\\images");
         },
         CheckDriveDestinationPage,
         {}},
    };
    for (const auto& c : cases) {
        TDriveImageWizardControls controls;
        controls.CheckedDrives = {QStringLiteral("D:\\")};
        controls.cbLocalExtDrive = QStringLiteral("E:\\");
        c.edit(controls);
        EXPECT_EQ(c.check(controls).Message, c.message) << c.what;
    }
}

// Times are stored as HH:mm:ss and inserted in order. A time already present gives AlreadyExists
// and leaves the table as it was.
TEST(WizardTimetableTest, TimesGoInOrderAndOnlyOnce) {
    QStringList table;
    const auto add = [&table](int h, int m, int s) {
        return AddTimetableEntry(table, QTime(h, m, s));
    };
    EXPECT_EQ(add(8, 0, 0), TAddTimeResult::Added);
    EXPECT_EQ(add(20, 0, 0), TAddTimeResult::Added);
    EXPECT_EQ(add(12, 0, 0), TAddTimeResult::Added);
    EXPECT_EQ(add(7, 5, 9), TAddTimeResult::Added);
    EXPECT_EQ(add(8, 0, 0), TAddTimeResult::AlreadyExists);
    EXPECT_EQ(table, (QStringList{QStringLiteral("07:05:09"), QStringLiteral("08:00:00"),
                                  QStringLiteral("12:00:00"), QStringLiteral("20:00:00")}));
}

// Only a trailing \* is removed, so a file path and a lone * are shown unchanged.
TEST(WizardListViewerTest, FoldersLoseTheirStarFilesStayAsTheyAre) {
    EXPECT_EQ(SourceListViewerLines({QStringLiteral("C:\\Data\\Report.txt"),
                                     QStringLiteral("C:\\Data\\*"), QStringLiteral("C:\\*"),
                                     QStringLiteral("*")}),
              (QStringList{QStringLiteral("C:\\Data\\Report.txt"), QStringLiteral("C:\\Data"),
                           QStringLiteral("C:"), QStringLiteral("*")}));
    EXPECT_EQ(ViewAsListCaption(3), QStringLiteral("View as list (3)"));
}

// An image always takes the system drive C:. The text names the chosen drives without their
// trailing backslash and ends with an in-use figure in parentheses.
TEST_F(WizardRulesTest, AnImageNamesTheSystemDriveItAlwaysTakes) {
    const QString d = DriveImageDrivesText({QStringLiteral("D:\\"), QStringLiteral("E:")});
    EXPECT_TRUE(d.startsWith(QStringLiteral("D:, E: and the system drive C: (")))
        << d.toStdString();
    EXPECT_TRUE(d.endsWith(QStringLiteral(" in use)"))) << d.toStdString();
    const QString c = DriveImageDrivesText({QStringLiteral("C:\\")});
    EXPECT_TRUE(c.startsWith(QStringLiteral("C: (the system drive, "))) << c.toStdString();
}

} // namespace

// A combo index of 0 leaves an option unset, 1 sets it true and 2 false. A spin value of -1 leaves
// the count or wait unset, while values from 0 up to the maxima are kept. Each case also maps back
// to controls and then to the same options again.
TEST(WizardOwnOptionsTest, EachControlSetsItsOptionOrLeavesItToTheProgram) {
    struct Case {
        int hidden, locked, retries, wait;
        std::optional<bool> ownHidden, ownLocked;
        std::optional<int32_t> ownRetries, ownWait;
    };
    const Case cases[] = {
        {0, 0, -1, -1, {}, {}, {}, {}},
        {1, 2, 0, 0, true, false, 0, 0},
        {2, 1, kMaxOwnRetryTimes, kMaxOwnRetryWaitSec, false, true, kMaxOwnRetryTimes,
         kMaxOwnRetryWaitSec},
        // Out of range (never from the window, whose controls hold their ranges): unset.
        {3, -1, kMaxOwnRetryTimes + 1, -5, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        TFilesWizardControls controls;
        controls.cmbSkipHiddenSystemFiles = c.hidden;
        controls.cmbSkipLockedFiles = c.locked;
        controls.sedRetryTimes = c.retries;
        controls.sedRetryWaitSec = c.wait;
        const TJobOwnOptions own = ControlsToOwnOptions(controls);
        EXPECT_EQ(own.SkipHiddenSystemFiles, c.ownHidden);
        EXPECT_EQ(own.SkipLockedFiles, c.ownLocked);
        EXPECT_EQ(own.IfDestinationNotAvailable_Retry_Times, c.ownRetries);
        EXPECT_EQ(own.IfDestinationNotAvailable_Wait_Sec, c.ownWait);
        TFilesWizardControls back;
        OwnOptionsToControls(own, back);
        EXPECT_EQ(ControlsToOwnOptions(back), own);
    }
}

// The schedule page's starting conditions: each control sets its option; off means unset, so
// a job without them keeps no options file; the other own options stay.
TEST(WizardOwnOptionsTest, StartingConditionsBothWays) {
    TScheduleControls controls;
    TJobOwnOptions own;
    own.SkipLockedFiles = true;
    // Default controls set no condition and leave SkipLockedFiles as it was.
    ControlsToConditions(controls, own);
    TJobOwnOptions lockedOnly;
    lockedOnly.SkipLockedFiles = true;
    EXPECT_EQ(own, lockedOnly);
    // Combo index 3 maps to a weekly run when the destination appears.
    controls.cmbOnConnect = 3;
    controls.chNotOnBattery = true;
    controls.sedMinCharge = 25;
    controls.chNotMetered = true;
    controls.sedOverdueDays = 14;
    ControlsToConditions(controls, own);
    EXPECT_EQ(own.RunWhenDestinationAppears, TOnConnectPeriod::Weekly);
    EXPECT_EQ(own.NotOnBattery, true);
    EXPECT_EQ(own.MinBatteryCharge, 25);
    EXPECT_EQ(own.NotOnMeteredNetwork, true);
    EXPECT_EQ(own.OverdueDays, 14);
    EXPECT_EQ(own.SkipLockedFiles, true);
    TScheduleControls back;
    ConditionsToControls(own, back);
    // Mapping the options back yields the same controls.
    EXPECT_EQ(back, controls);
    // A charge without its box, or "at any charge", sets no minimum.
    controls.chNotOnBattery = false;
    ControlsToConditions(controls, own);
    EXPECT_FALSE(own.NotOnBattery);
    EXPECT_FALSE(own.MinBatteryCharge);
    controls.chNotOnBattery = true;
    controls.sedMinCharge = 0;
    ControlsToConditions(controls, own);
    EXPECT_EQ(own.NotOnBattery, true);
    EXPECT_FALSE(own.MinBatteryCharge);
}
