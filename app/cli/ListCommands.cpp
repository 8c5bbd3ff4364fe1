// zembra-cli list and log.
#include "app/cli/CliSupport.h"

#include "base/uTextFile.h"
#include "core/uStartConditions.h"
#include "core/uWizardRules.h"
#include "driveimage/uJob_DriveImage.h"
#include "jobs/uJobLogs.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"

namespace zembra::cli {

namespace {

// "mon, fri at 09:00:00, 18:00:00", "days 1, 15 at 10:00:00, catching up missed starts".
QString ScheduleText(const TSchedulingSettings& schedule) {
    // This array is indexed by day minus one, while DaysOfWeek itself runs from 1 (Monday) to 7.
    static const char* const kWeekdays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    QStringList days;
    if (schedule.SchedulingType == stDaysOfWeek) {
        for (int d = 1; d <= 7; ++d)
            if (schedule.DaysOfWeek[d])
                days << QString::fromLatin1(kWeekdays[d - 1]);
        // All seven weekdays collapse to "every day". For example, mon and fri with 09:00:00 and
        // 18:00:00 give "mon, fri at 09:00:00, 18:00:00".
        if (days.size() == 7)
            days = QStringList{Tr(QStringLiteral("every day"))};
    } else {
        for (int d = 1; d <= 31; ++d)
            if (schedule.DaysOfMonth[d])
                days << QString::number(d);
        // Month days are wrapped as "days 1, 15". With no day set, the list stays empty and
        // becomes "no day" below.
        if (!days.isEmpty())
            days = QStringList{Tr(QStringLiteral("days %s"), {days.join(QStringLiteral(", "))})};
    }
    if (days.isEmpty())
        days << Tr(QStringLiteral("no day"));
    // The timetable entries are joined in the order they are stored.
    QString text = Tr(QStringLiteral("%s at %s"), {days.join(QStringLiteral(", ")),
                                                   schedule.TimeTable.join(QStringLiteral(", "))});
    if (schedule.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed)
        text += Tr(QStringLiteral(", catching up missed starts"));
    if (schedule.ShutdownPCInTheEnd)
        text += Tr(QStringLiteral(", then turning the computer off"));
    return text;
}

QString LastResultText(const TJob& job) {
    const TJobResult& r = job.LastJobResult;
    // A zero start time marks a job that has never run. The end time is shown only when it is
    // non-zero.
    if (r.StartTime == 0)
        return Tr(QStringLiteral("never run"));
    QString text = Tr(QStringLiteral("started %s"), {DateTimeOf(r.StartTime)});
    if (r.EndTime != 0)
        text += Tr(QStringLiteral(", ended %s"), {DateTimeOf(r.EndTime)});
    if (r.Cancelled)
        text += Tr(QStringLiteral(", cancelled"));
    return text + Tr(QStringLiteral(", %s errors, %s warnings"),
                     {QString::number(r.ErrorsCount), QString::number(r.WarningsCount)});
}

} // namespace

// Prints a name line and indented detail lines for each job, in catalogue order. It always returns
// kFinished, even when there are no jobs.
int ListCommand(TJobCatalogue& catalogue, const QStringList&) {
    if (catalogue.Jobs().empty())
        Out(Tr(QStringLiteral("There are no jobs.")));
    for (const auto& job : catalogue.Jobs()) {
        Out(job->stJobName);
        // A job whose file is damaged is listed all the same, with what is wrong with it.
        if (job->SettingsDamaged)
            Out(QStringLiteral("    damaged:     ") + job->SettingsDamage + QLatin1Char(' ') +
                Tr(QStringLiteral("It does not run until it is opened and saved again.")));
        // A job of unknown kind gets no further lines, because the casts below only hold for the
        // two known kinds.
        if (job->KindUnknown) {
            Out(QStringLiteral("    kind:        unknown"));
            continue;
        }
        if (job->Kind() == TJobKind::FilesAndFolders) {
            const auto& ff = static_cast<const TJob_FilesAndFolders&>(*job);
            Out(QStringLiteral("    kind:        files and folders"));
            Out(QStringLiteral("    backup type: ") + BackupTypeText(ff));
            for (const QString& source : ff.Settings.Sources.List)
                Out(QStringLiteral("    source:      ") + HostSourcePath(source));
            // An include-only filter prints "only" with the extension list; the other filter type
            // prints "not" with it.
            if (ff.Settings.Sources.FilterType != ftNoFilters)
                Out(QStringLiteral("    filter:      ") +
                    (ff.Settings.Sources.FilterType == ftIncludeOnly
                         ? Tr(QStringLiteral("only %s"), {ff.Settings.Sources.Extensions})
                         : Tr(QStringLiteral("not %s"), {ff.Settings.Sources.Extensions})));
        } else {
            const auto& image = static_cast<const TJob_DriveImage&>(*job);
            Out(QStringLiteral("    kind:        drive image"));
            // The imaging tool always takes the system drive along: say so, with its size.
            Out(QStringLiteral("    drives:      ") +
                DriveImageDrivesText(image.Settings.SourceDrivesList));
        }
        Out(QStringLiteral("    destination: ") + HostPath(job->DestinationPath));
        // The rest follows the program's options.
        if (job->OwnOptions.Any())
            Out(QStringLiteral("    own options: ") + OwnOptionsText(job->OwnOptions));
        // A job whose schedule is disabled gets no schedule line.
        if (job->SchedulingSettings.SchedulingType != stDisabled)
            Out(QStringLiteral("    schedule:    ") + ScheduleText(job->SchedulingSettings));
        Out(QStringLiteral("    last run:    ") + LastResultText(*job));
        // OverdueDaysOf is given the platform clock's current time. A result of zero or fewer days
        // prints nothing.
        if (const int days = OverdueDaysOf(*job, Platform::current().clock->now()); days > 0)
            Out(QStringLiteral("    overdue:     ") +
                Tr(QStringLiteral("Overdue: no run for %s days"), {QString::number(days)}));
    }
    return kFinished;
}

// Prints the job's newest run log line by line. A job with no log, or a log file that cannot be
// read, gives kNotStarted with a message.
int LogCommand(TJobCatalogue& catalogue, const QStringList& args) {
    const QString& name = args.first();
    TJob* job = FindJob(catalogue, name);
    if (!job)
        return kNotStarted;
    if (job->LogList.isEmpty()) {
        Err(Tr(QStringLiteral("The job %s has no run log yet."), {Quoted(name)}));
        return kNotStarted;
    }
    // The log folder comes from the options, as it does for the run that wrote the log.
    job->OptionsToJobOptions();
    // The last entry of LogList is taken as the newest log. Its file is that entry plus ".txt" in
    // the job's log folder.
    const QString path = JoinPath(JobLogFolder(*job), job->LogList.last() + QStringLiteral(".txt"));
    QByteArray content;
    if (Platform::current().fileSystem->readWholeFile(path, content).failed()) {
        Err(Tr(QStringLiteral("The newest run log of the job %s cannot be read: %s"),
               {Quoted(name), HostPath(path)}));
        return kNotStarted;
    }
    // TextFileLines splits the file's raw bytes into lines, and each line is printed through Out.
    for (const QString& line : TextFileLines(content))
        Out(line);
    return kFinished;
}

} // namespace zembra::cli
