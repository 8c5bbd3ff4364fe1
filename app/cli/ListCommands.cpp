// zembra-cli list and log.
#include "app/cli/CliSupport.h"

#include "base/uTextFile.h"
#include "core/uWizardRules.h"
#include "driveimage/uJob_DriveImage.h"
#include "jobs/uJobLogs.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"

namespace zembra::cli {

namespace {

// "mon, fri at 09:00:00, 18:00:00", "days 1, 15 at 10:00:00, catching up missed starts".
QString ScheduleText(const TSchedulingSettings& schedule) {
    static const char* const kWeekdays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    QStringList days;
    if (schedule.SchedulingType == stDaysOfWeek) {
        for (int d = 1; d <= 7; ++d)
            if (schedule.DaysOfWeek[d])
                days << QString::fromLatin1(kWeekdays[d - 1]);
        if (days.size() == 7)
            days = QStringList{QStringLiteral("every day")};
    } else {
        for (int d = 1; d <= 31; ++d)
            if (schedule.DaysOfMonth[d])
                days << QString::number(d);
        if (!days.isEmpty())
            days.first().prepend(QStringLiteral("days "));
    }
    if (days.isEmpty())
        days << QStringLiteral("no day");
    QString text = days.join(QStringLiteral(", ")) + QStringLiteral(" at ") +
                   schedule.TimeTable.join(QStringLiteral(", "));
    if (schedule.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed)
        text += QStringLiteral(", catching up missed starts");
    if (schedule.ShutdownPCInTheEnd)
        text += QStringLiteral(", then turning the computer off");
    return text;
}

QString LastResultText(const TJob& job) {
    const TJobResult& r = job.LastJobResult;
    if (r.StartTime == 0)
        return QStringLiteral("never run");
    QString text = QStringLiteral("started ") + DateTimeOf(r.StartTime);
    if (r.EndTime != 0)
        text += QStringLiteral(", ended ") + DateTimeOf(r.EndTime);
    if (r.Cancelled)
        text += QStringLiteral(", cancelled");
    return text +
           QStringLiteral(", %1 errors, %2 warnings").arg(r.ErrorsCount).arg(r.WarningsCount);
}

} // namespace

int ListCommand(TJobCatalogue& catalogue, const QStringList&) {
    if (catalogue.Jobs().empty())
        Out(QStringLiteral("There are no jobs."));
    for (const auto& job : catalogue.Jobs()) {
        Out(job->stJobName);
        // A job whose file is damaged is listed all the same, with what is wrong with it.
        if (job->SettingsDamaged)
            Out(QStringLiteral("    damaged:     ") + job->SettingsDamage +
                QStringLiteral(" It does not run until it is opened and saved again."));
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
            if (ff.Settings.Sources.FilterType != ftNoFilters)
                Out(QStringLiteral("    filter:      ") +
                    (ff.Settings.Sources.FilterType == ftIncludeOnly ? QStringLiteral("only ")
                                                                     : QStringLiteral("not ")) +
                    ff.Settings.Sources.Extensions);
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
        if (job->SchedulingSettings.SchedulingType != stDisabled)
            Out(QStringLiteral("    schedule:    ") + ScheduleText(job->SchedulingSettings));
        Out(QStringLiteral("    last run:    ") + LastResultText(*job));
    }
    return kFinished;
}

int LogCommand(TJobCatalogue& catalogue, const QStringList& args) {
    const QString& name = args.first();
    TJob* job = FindJob(catalogue, name);
    if (!job)
        return kNotStarted;
    if (job->LogList.isEmpty()) {
        Err(QStringLiteral("The job %1 has no run log yet.").arg(Quoted(name)));
        return kNotStarted;
    }
    // The log folder comes from the options, as it does for the run that wrote the log.
    job->OptionsToJobOptions();
    const QString path = JoinPath(JobLogFolder(*job), job->LogList.last() + QStringLiteral(".txt"));
    QByteArray content;
    if (Platform::current().fileSystem->readWholeFile(path, content).failed()) {
        Err(QStringLiteral("The newest run log of the job %1 cannot be read: %2")
                .arg(Quoted(name), HostPath(path)));
        return kNotStarted;
    }
    for (const QString& line : TextFileLines(content))
        Out(line);
    return kFinished;
}

} // namespace zembra::cli
