#pragma once

#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <array>

namespace zembra {

// The job wizards' controls as plain values: the windows fill themselves from these records and
// give them back, and every mapping and rule works on them, so the tests need no window. Member
// names are the names of the controls they stand for.

// The scheduler page, the same in both wizards.
struct TScheduleControls {
    bool chDaysOfWeek = false;
    bool chDaysOfMonth = false;
    std::array<bool, 7> clDaysOfWeek{};   // item 0 = Monday
    std::array<bool, 31> clDaysOfMonth{}; // item 0 = the 1st
    QStringList lbTimeTable;              // "hh:mm:ss", ascending
    bool RunJobAsSoonAsPossible = true;   // "Run job as soon as possible after ... missed"
    bool ShutdownPCInTheEnd = false;      // "Shut down PC in the end"
    // The job's starting conditions, which need no timetable. cmbOnConnect: 0 "Do not start",
    // 1 every time, 2 once a day, 3 once a week; the numbers 0 for "at any charge" and "off".
    int cmbOnConnect = 0;
    bool chNotOnBattery = false;
    int sedMinCharge = 0;
    bool chNotMetered = false;
    int sedOverdueDays = 0;

    friend bool operator==(const TScheduleControls&, const TScheduleControls&) = default;
};

// The files-and-folders wizard.
struct TFilesWizardControls {
    QStringList SourceEntries; // the source tree's selection, in its order
    int cmbFilterExt = 0;      // 0 "No filters", 1 "Include only extensions:", 2 "Exclude ..."
    QString edExtFilter = QStringLiteral("txt;doc;exe");
    bool rbNetworkStorage = false; // else rbExternalDevice
    QString edExternalPath;
    QString edNetworkPath = QStringLiteral("\\\\");
    QString edNetworkUsername;
    QString strNetworkPassword;
    TBackupType BackupType = btSync; // the backup-type radio chosen
    int sedFullBackupInterval = 5;
    int sedNumberFullCopiesToKeep = 10;
    bool CheckBox1 = false; // "Remove old copies BEFORE starting new backup"
    // The job's own options (the "Options of this job" group): the choices 0 "As in the
    // program's options", 1 "Yes", 2 "No"; the numbers -1 for "as in the program's options".
    int cmbSkipHiddenSystemFiles = 0;
    int cmbSkipLockedFiles = 0;
    int sedRetryTimes = -1;
    int sedRetryWaitSec = -1;
    TScheduleControls Schedule;

    friend bool operator==(const TFilesWizardControls&, const TFilesWizardControls&) = default;
};

// The drive-image wizard.
struct TDriveImageWizardControls {
    QStringList CheckedDrives; // the drive list's checked drives, in the list's order
    bool rbNetwork = false;    // else rbDisk
    QString cbLocalExtDrive;   // the drive picker's selected path; empty: nothing selected
    QString edUNCPath;
    QString edNetworkUsername;
    QString strNetworkPassword;
    bool chKeepBackupVersions = false;
    QString edKeepBackupVersions = QStringLiteral("3");
    TScheduleControls Schedule;

    friend bool operator==(const TDriveImageWizardControls&,
                           const TDriveImageWizardControls&) = default;
};

// Every control at the defaults of a new job.
void ClearControls(TFilesWizardControls& controls);
void ClearControls(TDriveImageWizardControls& controls);

// Fills the controls from a job, after ClearControls. Sources that no longer exist are dropped;
// the kept ones keep their text and order.
void JobToControls(const TJob_FilesAndFolders& job, TFilesWizardControls& controls);
void JobToControls(const TJob_DriveImage& job, TDriveImageWizardControls& controls);

// Copies the controls into the job. The user name and password are written only for a network
// destination. The schedule's modification time becomes now when the schedule changed (a save
// that changed nothing leaves the job file as it was).
void ControlsToJob(const TFilesWizardControls& controls, TJob_FilesAndFolders& job);
void ControlsToJob(const TDriveImageWizardControls& controls, TJob_DriveImage& job);

// The job's own options alone, both ways. A choice or number out of its range counts as "as in
// the program's options".
void OwnOptionsToControls(const TJobOwnOptions& own, TFilesWizardControls& controls);
TJobOwnOptions ControlsToOwnOptions(const TFilesWizardControls& controls);

// The starting conditions of the scheduler page, both ways; the other own options stay as
// they are. Values out of range count as off.
void ConditionsToControls(const TJobOwnOptions& own, TScheduleControls& controls);
void ControlsToConditions(const TScheduleControls& controls, TJobOwnOptions& own);

// The scheduler page alone, both ways.
void ScheduleToControls(const TSchedulingSettings& schedule, TScheduleControls& controls);
void ControlsToSchedule(const TScheduleControls& controls, TSchedulingSettings& schedule);

// "Password is set" when the password (blanks trimmed) is not empty, else "Password is not set";
// translated.
QString PasswordStatusText(const QString& password);

// Adds a time to the timetable in ascending order.
enum class TAddTimeResult { Added, AlreadyExists, NoPlace };
TAddTimeResult AddTimetableEntry(QStringList& timetable, const QTime& time);

// The lines of the list viewer: each entry of the selection, a folder without its "\*" (a drive
// "C:\*" as "C:").
QStringList SourceListViewerLines(const QStringList& entries);

// "View as list (3)": the link under the source tree.
QString ViewAsListCaption(int count);

} // namespace zembra
