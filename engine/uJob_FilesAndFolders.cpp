#include "engine/uJob_FilesAndFolders.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "engine/uBackupRun.h"
#include "engine/uStorageCatalogue.h"
#include "jobs/uJob.h"
#include "jobs/uJobLogs.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"

namespace zembra {

void TJob_FilesAndFolders::Backup() {
    if (BeginBackup())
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
    const TStorageConnection connection = ConnectForRemoval();
    if (!connection.Connected())
        return false;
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
