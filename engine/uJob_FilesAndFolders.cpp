#include "engine/uJob_FilesAndFolders.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "engine/uBackupRun.h"
#include "engine/uStorageCatalogue.h"
#include "jobs/uFileOperations.h"
#include "jobs/uJob.h"
#include "jobs/uJobLogs.h"
#include "platform/Platform.h"

namespace zembra {

void TJob_FilesAndFolders::Backup() {
    JobStatus = jsRunning;
    JobOperation = joBackup;
    OptionsToJobOptions();
    // A run that follows another of this job within the same second starts with the next one.
    LastJobResult.StartTime = RunStartTime(*this);
    LastJobResult.EndTime = 0;
    LastJobResult.Cancelled = false;
    LastJobResult.ErrorsCount = 0;
    LastJobResult.WarningsCount = 0;
    LastJobResult.Log.clear();
    if (SettingsDamaged) {
        // Settings read only in part would back up the wrong sources to the wrong place; the
        // job file is not saved either, so the damaged one stays as it is.
        LastJobResult.Log.append(TimedLine(TranslateText(QStringLiteral("ERROR:")) +
                                           QLatin1Char(' ') + SettingsDamagedMessage(*this)));
        ++LastJobResult.ErrorsCount;
        LastJobResult.Cancelled = true;
        LastJobResult.EndTime = Now();
        AddEvent(SettingsDamagedMessage(*this));
        JobStatus = jsNone;
        return;
    }
    AddEvent(Format(TranslateText(QStringLiteral("Starting the \"%s\" backup.")), {stJobName}));
    StartWorker([this] { BackupInThread(); });
}

void TJob_FilesAndFolders::BackupInThread() {
    try {
        // Execute hands the job back idle as its last act; nothing may touch JobStatus after
        // that, since the main thread may already have started the next run.
        TBackupRun(*this).Execute();
        return;
    } catch (...) {
        // The run reports its own failures; whatever escapes must still free the job.
    }
    JobStatus = jsNone;
}

bool TJob_FilesAndFolders::Remove() {
    if (SettingsDamaged) {
        AddEvent(SettingsDamagedMessage(*this));
        return false;
    }
    OptionsToJobOptions();
    JobOperation = joRemove;
    const TStorageConnection connection = ConnectToStorage();
    if (!connection.Connected()) {
        AddEvent(connection.Error);
        return false;
    }
    const QString& jobFolder = connection.JobFolder;
    bool removed = FileOperation(atRemoveRemoteFile, QString(), RemoteJobFilePath(jobFolder), 0,
                                 true) == orSuccess;
    if (removed)
        removed =
            FileOperation(atRemoveRemoteNotEmptyFolder, QString(), jobFolder, 0, true) == orSuccess;
    // The previous version of the catalogue goes with the backups it lists.
    const QString previous = PreviousRemoteJobFile(jobFolder);
    if (removed && Platform::current().fileSystem->fileExists(ExtendedLengthPath(previous, false)))
        removed = FileOperation(atRemoveRemoteFile, QString(), previous, 0, true) == orSuccess;
    DisconnectFromStorage();
    return removed;
}

} // namespace zembra
