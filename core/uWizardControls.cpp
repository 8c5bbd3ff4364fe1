/*
 * Translates between the two job records and the plain control records the wizards show.
 * JobToControls fills a cleared record from a job, and ControlsToJob writes the record back. Both
 * pass the scheduler page through the schedule helpers and the starting conditions through the
 * condition helpers, and the files wizard also passes its own options. Small helpers turn combo
 * and spin values into optional settings, where 0, -1 or an out-of-range number means unset.
 */
#include "core/uWizardControls.h"

#include "base/uDateTime.h"
#include "engine/uSourceSelection.h"
#include "settings/uTranslation.h"

#include <algorithm>

namespace zembra {

void ClearControls(TFilesWizardControls& controls) {
    // Assigning a value-initialised record gives every member its declared default, such as
    // edExtFilter "txt;doc;exe" and an empty schedule page.
    controls = TFilesWizardControls{};
}

void ClearControls(TDriveImageWizardControls& controls) {
    controls = TDriveImageWizardControls{};
}

namespace {

bool SameSchedule(const TSchedulingSettings& a, const TSchedulingSettings& b) {
    // LastModificationDateTime is left out, so two settings that differ only in that time count as
    // the same.
    return a.SchedulingType == b.SchedulingType && a.DaysOfWeek == b.DaysOfWeek &&
           a.DaysOfMonth == b.DaysOfMonth && a.TimeTable == b.TimeTable &&
           a.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed ==
               b.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed &&
           a.ShutdownPCInTheEnd == b.ShutdownPCInTheEnd;
}

} // namespace

void ScheduleToControls(const TSchedulingSettings& schedule, TScheduleControls& controls) {
    // The job's day arrays are indexed from 1 and the controls' from 0, so DaysOfWeek[1] goes to
    // clDaysOfWeek[0]. Only one box can end up checked, since both come from the same type.
    controls.chDaysOfWeek = schedule.SchedulingType == stDaysOfWeek;
    controls.chDaysOfMonth = schedule.SchedulingType == stDaysOfMonth;
    for (int day = 1; day <= 7; ++day)
        controls.clDaysOfWeek[size_t(day - 1)] = schedule.DaysOfWeek[day];
    for (int day = 1; day <= 31; ++day)
        controls.clDaysOfMonth[size_t(day - 1)] = schedule.DaysOfMonth[day];
    controls.lbTimeTable = schedule.TimeTable;
    controls.RunJobAsSoonAsPossible = schedule.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed;
    controls.ShutdownPCInTheEnd = schedule.ShutdownPCInTheEnd;
}

void ControlsToSchedule(const TScheduleControls& controls, TSchedulingSettings& schedule) {
    // Working on a copy keeps the fields the page does not show and lets the result be compared
    // with the schedule it started from.
    TSchedulingSettings edited = schedule;
    // If both boxes are checked, days of week wins; if neither is checked, scheduling is disabled.
    edited.SchedulingType = controls.chDaysOfWeek    ? stDaysOfWeek
                            : controls.chDaysOfMonth ? stDaysOfMonth
                                                     : stDisabled;
    for (int day = 1; day <= 7; ++day)
        edited.DaysOfWeek[day] = controls.clDaysOfWeek[size_t(day - 1)];
    for (int day = 1; day <= 31; ++day)
        edited.DaysOfMonth[day] = controls.clDaysOfMonth[size_t(day - 1)];
    edited.TimeTable = controls.lbTimeTable;
    edited.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = controls.RunJobAsSoonAsPossible;
    edited.ShutdownPCInTheEnd = controls.ShutdownPCInTheEnd;
    // Starts due before the modification time are not made up: a save that left the schedule
    // as it was must not drop a start that is still to be caught up.
    if (!SameSchedule(edited, schedule))
        edited.LastModificationDateTime = Now();
    schedule = edited;
}

namespace {

int ChoiceOf(const std::optional<bool>& value) {
    // Unset gives 0, true gives 1 and false gives 2; FlagOf reverses this and turns any other
    // number, such as 3 or -1, into unset.
    return !value ? 0 : *value ? 1 : 2;
}

std::optional<bool> FlagOf(int choice) {
    if (choice == 1 || choice == 2)
        return choice == 1;
    return std::nullopt;
}

std::optional<int32_t> NumberOf(int value, int32_t maximum) {
    // Example: -1 or maximum + 1 gives unset, while 0 is kept as a real value.
    if (value < 0 || value > maximum)
        return std::nullopt;
    return value;
}

} // namespace

void OwnOptionsToControls(const TJobOwnOptions& own, TFilesWizardControls& controls) {
    controls.cmbSkipHiddenSystemFiles = ChoiceOf(own.SkipHiddenSystemFiles);
    controls.cmbSkipLockedFiles = ChoiceOf(own.SkipLockedFiles);
    // An unset number shows as -1, which NumberOf turns back into unset when the controls are
    // read.
    controls.sedRetryTimes = own.IfDestinationNotAvailable_Retry_Times.value_or(-1);
    controls.sedRetryWaitSec = own.IfDestinationNotAvailable_Wait_Sec.value_or(-1);
}

TJobOwnOptions ControlsToOwnOptions(const TFilesWizardControls& controls) {
    TJobOwnOptions own;
    own.SkipHiddenSystemFiles = FlagOf(controls.cmbSkipHiddenSystemFiles);
    own.SkipLockedFiles = FlagOf(controls.cmbSkipLockedFiles);
    own.IfDestinationNotAvailable_Retry_Times = NumberOf(controls.sedRetryTimes, kMaxOwnRetryTimes);
    own.IfDestinationNotAvailable_Wait_Sec =
        NumberOf(controls.sedRetryWaitSec, kMaxOwnRetryWaitSec);
    return own;
}

void ConditionsToControls(const TJobOwnOptions& own, TScheduleControls& controls) {
    // The period's value plus one selects the combo item; ControlsToConditions subtracts the one
    // again, so the two stay inverse for items 1 to 3.
    controls.cmbOnConnect =
        own.RunWhenDestinationAppears ? int(*own.RunWhenDestinationAppears) + 1 : 0;
    controls.chNotOnBattery = own.NotOnBattery.value_or(false);
    controls.sedMinCharge = own.MinBatteryCharge.value_or(0);
    controls.chNotMetered = own.NotOnMeteredNetwork.value_or(false);
    controls.sedOverdueDays = own.OverdueDays.value_or(0);
}

void ControlsToConditions(const TScheduleControls& controls, TJobOwnOptions& own) {
    // Each condition is reset before it is set, so a value the controls no longer ask for does not
    // survive from the job.
    own.RunWhenDestinationAppears.reset();
    if (controls.cmbOnConnect >= 1 && controls.cmbOnConnect <= 3)
        own.RunWhenDestinationAppears = TOnConnectPeriod(controls.cmbOnConnect - 1);
    // Unset rather than "no": a job without conditions keeps no file of them.
    own.NotOnBattery = controls.chNotOnBattery ? std::optional<bool>(true) : std::nullopt;
    own.MinBatteryCharge.reset();
    // A charge counts only with the battery box checked and within 1..100; for example, 0 or 150
    // leaves it unset.
    if (controls.chNotOnBattery && controls.sedMinCharge > 0 && controls.sedMinCharge <= 100)
        own.MinBatteryCharge = controls.sedMinCharge;
    own.NotOnMeteredNetwork = controls.chNotMetered ? std::optional<bool>(true) : std::nullopt;
    own.OverdueDays.reset();
    if (controls.sedOverdueDays >= 1 && controls.sedOverdueDays <= kMaxOverdueDays)
        own.OverdueDays = controls.sedOverdueDays;
}

void JobToControls(const TJob_FilesAndFolders& job, TFilesWizardControls& controls) {
    const auto& sources = job.Settings.Sources;
    controls.SourceEntries = ExistingSourceEntries(sources.List);
    controls.edExtFilter = sources.Extensions;
    controls.cmbFilterExt = int(sources.FilterType);

    // For an external device, the network fields are set to their new-job values; for a network
    // destination, edExternalPath keeps whatever the record held before.
    controls.rbNetworkStorage = job.DestinationType == dtNetwork;
    if (controls.rbNetworkStorage) {
        controls.edNetworkPath = job.DestinationPath;
        controls.edNetworkUsername = job.Destination_NetworkUsername;
        controls.strNetworkPassword = job.Destination_NetworkPassword;
    } else {
        controls.edExternalPath = job.DestinationPath;
        controls.edNetworkPath = QStringLiteral("\\\\");
        controls.edNetworkUsername.clear();
        controls.strNetworkPassword.clear();
    }

    const auto& backup = job.Settings.Backup;
    controls.BackupType = backup.BackupType;
    controls.sedFullBackupInterval = backup.PerformFullBackup_EveryCopies;
    controls.sedNumberFullCopiesToKeep = backup.NumberFullCopiesToKeep;
    controls.CheckBox1 = backup.RemoveOldBackupsBeforeStartingNewBackup;
    OwnOptionsToControls(job.OwnOptions, controls);

    ScheduleToControls(job.SchedulingSettings, controls.Schedule);
    ConditionsToControls(job.OwnOptions, controls.Schedule);
}

void ControlsToJob(const TFilesWizardControls& controls, TJob_FilesAndFolders& job) {
    auto& sources = job.Settings.Sources;
    sources.List = controls.SourceEntries;
    // Clamped so that any combo index still yields a filter type; -1 becomes 0 and 5 becomes 2.
    sources.FilterType = TFilterType(std::clamp(controls.cmbFilterExt, 0, 2));
    sources.Extensions = controls.edExtFilter;

    if (controls.rbNetworkStorage) {
        job.DestinationType = dtNetwork;
        job.DestinationPath = controls.edNetworkPath;
        job.Destination_NetworkUsername = controls.edNetworkUsername;
        job.Destination_NetworkPassword = controls.strNetworkPassword;
    } else {
        job.DestinationType = dtExternalDevice;
        job.DestinationPath = controls.edExternalPath;
    }

    auto& backup = job.Settings.Backup;
    backup.BackupType = controls.BackupType;
    job.NewSubfolderIsCreatedForEachBackup = controls.BackupType != btSync;
    backup.PerformFullBackup_EveryCopies = controls.sedFullBackupInterval;
    backup.NumberFullCopiesToKeep = controls.sedNumberFullCopiesToKeep;
    backup.RemoveOldBackupsBeforeStartingNewBackup = controls.CheckBox1;
    // OwnOptions is replaced as a whole here, so ControlsToConditions must run after it; in the
    // other order, the conditions just written would be lost.
    job.OwnOptions = ControlsToOwnOptions(controls);

    ControlsToSchedule(controls.Schedule, job.SchedulingSettings);
    ControlsToConditions(controls.Schedule, job.OwnOptions);
}

void JobToControls(const TJob_DriveImage& job, TDriveImageWizardControls& controls) {
    controls.CheckedDrives = job.Settings.SourceDrivesList;
    controls.rbNetwork = job.DestinationType == dtNetwork;
    if (controls.rbNetwork) {
        controls.edUNCPath = job.DestinationPath;
        controls.edNetworkUsername = job.Destination_NetworkUsername;
        controls.strNetworkPassword = job.Destination_NetworkPassword;
    } else {
        controls.cbLocalExtDrive = job.DestinationPath;
    }
    controls.chKeepBackupVersions = job.Settings.AutocleanOldBackups;
    controls.edKeepBackupVersions = job.Settings.NumberOfBackupVersionsToKeep;
    ScheduleToControls(job.SchedulingSettings, controls.Schedule);
    ConditionsToControls(job.OwnOptions, controls.Schedule);
}

void ControlsToJob(const TDriveImageWizardControls& controls, TJob_DriveImage& job) {
    job.Settings.SourceDrivesList = controls.CheckedDrives;
    job.Settings.AutocleanOldBackups = controls.chKeepBackupVersions;
    job.Settings.NumberOfBackupVersionsToKeep = controls.edKeepBackupVersions;
    if (controls.rbNetwork) {
        job.DestinationType = dtNetwork;
        job.DestinationPath = controls.edUNCPath;
        job.Destination_NetworkUsername = controls.edNetworkUsername;
        job.Destination_NetworkPassword = controls.strNetworkPassword;
    } else {
        job.DestinationType = dtExternalDevice;
        job.DestinationPath = controls.cbLocalExtDrive;
    }
    // A drive-image job always gets a subfolder per backup, since no control changes this.
    job.NewSubfolderIsCreatedForEachBackup = true;
    ControlsToSchedule(controls.Schedule, job.SchedulingSettings);
    ControlsToConditions(controls.Schedule, job.OwnOptions);
}

// The password is trimmed first, so one made only of blanks shows as not set.
QString PasswordStatusText(const QString& password) {
    return Translate(password.trimmed().isEmpty() ? QStringLiteral("Password is not set")
                                                  : QStringLiteral("Password is set"));
}

// Entries the editors write are "hh:mm:ss", whose text order is their time order.
TAddTimeResult AddTimetableEntry(QStringList& timetable, const QTime& time) {
    const QString entry = TimetableEntryText(time);
    // A time already listed is refused before any insertion, so the list never holds it twice.
    if (timetable.contains(entry))
        return TAddTimeResult::AlreadyExists;
    // Appending and prepending cover a time after the last entry or before the first; the loop
    // handles the middle.
    if (timetable.isEmpty() || entry > timetable.last()) {
        timetable.append(entry);
        return TAddTimeResult::Added;
    }
    if (entry < timetable.first()) {
        timetable.prepend(entry);
        return TAddTimeResult::Added;
    }
    // Example: adding 10:00:00 to 08:00:00, 12:00:00 stops at j = 1 and inserts the new time
    // between them.
    for (qsizetype j = 1; j < timetable.size(); ++j) {
        if (entry > timetable[j - 1] && entry < timetable[j]) {
            timetable.insert(j, entry);
            return TAddTimeResult::Added;
        }
    }
    // Reached only when no neighbouring pair brackets the entry, and an ascending list without
    // duplicates always has such a pair.
    return TAddTimeResult::NoPlace;
}

QStringList SourceListViewerLines(const QStringList& entries) {
    QStringList lines;
    lines.reserve(entries.size());
    for (const QString& entry : entries)
        lines << (entry.size() >= 3 && entry.endsWith(QLatin1Char('*')) ? entry.chopped(2) : entry);
    return lines;
}

QString ViewAsListCaption(int count) {
    // The count is added untranslated after the translated words.
    return Translate(QStringLiteral("View as list")) + QStringLiteral(" (") +
           QString::number(count) + QLatin1Char(')');
}

} // namespace zembra
