// zembra-cli backup.
#include "app/cli/CliSupport.h"

#include "driveimage/uJob_DriveImage.h"
#include "platform/PathDialect.h"

namespace zembra::cli {

namespace {

// The line of the log that tells how the run ended: the one after the last separator, which
// the run writes just before it; a run that could not connect has no separator and ends with it.
QString ClosingLine(const TJob& job) {
    const TRunLog& log = job.LastJobResult.Log;
    const QString separator(29, QLatin1Char('-'));
    const qsizetype last = log.lastIndexOf(separator);
    if (last >= 0 && last + 1 < log.size())
        return log[last + 1];
    return log.isEmpty() ? QString() : log.last();
}

// A drive-image job: the imaging tool does the work; its own lines are in the log.
int ImageCommand(TJob_DriveImage& job) {
    if (job.SettingsDamaged) {
        Err(SettingsDamagedMessage(job));
        return kNotStarted;
    }
    const std::unique_ptr<JobRunLock> lock = LockJob(job.stJobName);
    if (!lock)
        return kNotStarted;
    Out(Tr(QStringLiteral("Imaging %s of %s to %s"),
           {job.Settings.SourceDrivesList.join(QStringLiteral(", ")), Quoted(job.stJobName),
            HostPath(job.DestinationPath)}));
    return RunToTheEnd(
        job,
        [&job] {
            job.JobStatus = jsWaiting;
            job.Backup();
        },
        [](const TJob& ended) {
            const TJobResult& result = ended.LastJobResult;
            if (result.Cancelled) {
                const QString cancelled =
                    ended.TranslateText(QStringLiteral("Backup is cancelled."));
                for (qsizetype i = result.Log.size() - 1; i >= 0; --i)
                    if (result.Log[i].endsWith(cancelled))
                        return result.Log[i];
                return cancelled;
            }
            return result.ErrorsCount > 0
                       ? Tr(QStringLiteral("The drive image of %s ended with %s error(s)."),
                            {Quoted(ended.stJobName), QString::number(result.ErrorsCount)})
                       : Tr(QStringLiteral("The drive image of %s is finished."),
                            {Quoted(ended.stJobName)});
        });
}

} // namespace

int BackupCommand(TJobCatalogue& catalogue, const QStringList& args) {
    const QString& name = args.first();
    TJob* found = FindJob(catalogue, name);
    if (!found)
        return kNotStarted;
    if (found->Kind() == TJobKind::DriveImage)
        return ImageCommand(static_cast<TJob_DriveImage&>(*found));
    TJob_FilesAndFolders* job = FindFilesJob(catalogue, name);
    if (!job)
        return kNotStarted;
    const std::unique_ptr<JobRunLock> lock = LockJob(name);
    if (!lock)
        return kNotStarted;
    Out(Tr(QStringLiteral("Backing up %s to %s"), {Quoted(name), HostPath(job->DestinationPath)}));
    const int status = RunToTheEnd(
        *job,
        [job] {
            job->JobStatus = jsWaiting;
            job->Backup();
        },
        ClosingLine);
    Out(Tr(QStringLiteral("Backup folder: %s"), {HostPath(JoinPath(job->DestinationPath, name))}));
    return status;
}

} // namespace zembra::cli
