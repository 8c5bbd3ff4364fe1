// zembra-cli check: the job's backup on the storage, and its catalogue rebuilt from the sets.
#include "app/cli/CliSupport.h"

#include "base/uTextFile.h"
#include "engine/uStorageCatalogue.h"
#include "platform/PathDialect.h"

namespace zembra::cli {

int CheckCommand(TJobCatalogue& catalogue, const QStringList& args) {
    QString name;
    bool repair = false;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--repair")) {
            repair = true;
        } else if (name.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
            name = arg;
        } else {
            Err(Tr(QStringLiteral("Unexpected argument: %s"), {arg}));
            return kNotStarted;
        }
    }
    if (name.isEmpty()) {
        Err(Tr(QStringLiteral("check needs a job.")));
        return kNotStarted;
    }
    TJob_FilesAndFolders* job = FindFilesJob(catalogue, name);
    if (!job)
        return kNotStarted;
    // A run of the job would change what is being checked.
    const std::unique_ptr<JobRunLock> lock = LockJob(name);
    if (!lock)
        return kNotStarted;
    const QString jobFolder = ConnectJob(*job);
    if (jobFolder.isEmpty())
        return kNotStarted;
    const QString workingCopy = WorkingCopyOf(*job);
    const TStorageCheck check = CheckStorage(*job, jobFolder, workingCopy);
    Out(Tr(QStringLiteral("Checking %s in %s"), {Quoted(name), HostPath(jobFolder)}));
    for (const QString& finding : check.Findings)
        Out(QStringLiteral("  ") + finding);
    int status = kFinished;
    if (check.Findings.isEmpty()) {
        const qsizetype points =
            std::max<qsizetype>(check.Read.Catalogue.MainBackupList.size() - 1,
                                IsMirror(check.Read.Catalogue.MainBackupList) ? 1 : 0);
        Out(check.Read.Source == TStorageCatalogue::None
                ? Tr(QStringLiteral("The job %s has no backup yet."), {Quoted(name)})
                : Tr(QStringLiteral("The backup is sound: %s restore point(s)."),
                     {QString::number(points)}));
    } else {
        status = kFinishedWithProblems;
        Out(Tr(QStringLiteral("%s finding(s)."), {QString::number(check.Findings.size())}));
        if (repair) {
            // A damaged previous version would only be read instead of the rebuilt catalogue.
            if (check.PreviousDamaged)
                KeepDamagedFileAside(ExtendedLengthPath(PreviousRemoteJobFile(jobFolder), false));
            const TRemoteCatalogue rebuilt = RebuildCatalogue(*job, jobFolder);
            const bool stored =
                job->SaveRemoteJobFile(workingCopy, rebuilt) &&
                StoreRemoteJobFile(*job, jobFolder, workingCopy, check.Read.CurrentDamaged, 0);
            if (stored)
                Out(Tr(QStringLiteral("The backup catalogue is rebuilt from the backup folder: %s "
                                      "restore point(s). The next backup makes a full set."),
                       {QString::number(IsMirror(rebuilt.MainBackupList)
                                            ? 1
                                            : rebuilt.MainBackupList.size() - 1)}));
            else
                Err(Tr(QStringLiteral("The rebuilt catalogue cannot be written: %s"),
                       {HostPath(RemoteJobFilePath(jobFolder))}));
            if (!stored)
                status = kCancelled;
        } else {
            Out(Tr(QStringLiteral("zembra-cli check %s --repair rebuilds the backup catalogue from "
                                  "the backup folder."),
                   {Quoted(name)}));
        }
    }
    job->DisconnectFromStorage();
    RemoveWorkingCopy(*job);
    return status;
}

} // namespace zembra::cli
