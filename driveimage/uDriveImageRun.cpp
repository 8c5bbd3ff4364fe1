// The drive-image job's run, removal and restore: the imaging tool does the work; the run
// starts it, sorts its output, stops it on cancel and cleans up old versions.
#include "base/uAppFlags.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "base/uUserInterface.h"
#include "driveimage/uDriveImageTool.h"
#include "driveimage/uJob_DriveImage.h"
#include "jobs/uJobLogs.h"
#include "platform/ChildProcesses.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"

namespace zembra {

namespace {

// Longest wait for the tool to end in each round of ReadOutput; this also bounds how soon a cancel
// is noticed there.
constexpr int kWaitMs = 100;
// Largest read per call; a shorter read is taken to mean the pipe is empty for now.
constexpr qint64 kChunkBytes = 2400;

// One run of BackupInThread.
class TDriveImageRun {
public:
    // Holds the job by reference; one object serves a single Execute call.
    explicit TDriveImageRun(TJob_DriveImage& job) : m_job(job) {}
    void Execute();

private:
    QString T(const char* text) const { return m_job.TranslateText(QString::fromUtf8(text)); }
    // Lines go to the run's log held in LastJobResult, which Close saves with SaveRunLog.
    void Log(const QString& line) { m_job.LastJobResult.Log.append(line); }
    // Checked at each decision point; StartTool also sets this status when no tool can be started.
    bool Cancelling() const { return m_job.JobStatus == jsCancelling; }
    void EndAfterFailedConnection(const QString& error);
    void MarkCancelled();
    // Starts the tool from the first place it can be started from; false when none.
    bool StartTool();
    void ReadOutput();
    void StopTool();
    void CleanUpOldVersions();
    void StoreJobFile();
    void Close();

    TJob_DriveImage& m_job;
    // Taken from the platform once per run and used for the log and temp folders.
    IFileSystem& m_fs = *Platform::current().fileSystem;
    // The job's folder on the storage, set after a successful connection and used as the target of
    // the remote job file.
    QString m_jobFolder;
    // Set only by MarkCancelled, so it stays empty on a normal run; Close writes it.
    QString m_closingLine;
    // The place the tool was started from: stop and delete go the same way.
    QString m_tool;
    // Owns the running tool; Execute releases it before Close.
    std::unique_ptr<IPipedProcess> m_process;
};

// Steps run in a fixed order: history entry, storage connection, log folder, then either the early
// end for a failed connection or temp folder, counters, tool run and Close. A failed log folder is
// only reported as an event; a failed temp folder throws, and BackupInThread catches it.
void TDriveImageRun::Execute() {
    m_job.AddEventtoBackupHistory(T("Starting the backup."), false);
    const TStorageConnection connection = m_job.ConnectToStorage();
    const QString logFolder = JobLogFolder(m_job);
    if (!m_fs.directoryExists(ExtendedLengthPath(logFolder, true)) &&
        m_fs.createDirectoryTree(ExtendedLengthPath(logFolder, true)).failed())
        AddEvent(T("Unable to create a folder for the log files:") + QLatin1Char(' ') + logFolder);
    if (!connection.Connected()) {
        // EndAfterFailedConnection does its own saving and status reset, so Close is not called on
        // this path.
        EndAfterFailedConnection(connection.Error);
        return;
    }
    m_jobFolder = connection.JobFolder;
    // Leftover temp files are removed before the temp folder is created under the job's name.
    m_job.DeleteTempFiles();
    const QString temp = CombinePath(m_job.JobOptions.General.PathForTempFiles, m_job.stJobName);
    if (m_fs.createDirectoryTree(ExtendedLengthPath(temp, true)).failed())
        throw std::runtime_error(
            (T("Unable to create the folder for the temporary files:") + QLatin1Char(' ') + temp)
                .toStdString());
    // Counters and the progress display are reset before anything is logged for this run.
    m_job.ResetRunCounters();
    m_job.CurrentFileOperationProgress = 0;
    m_job.CurrentFileOperationPath.Clear();
    // A line of 29 dashes opens this run's part of the log.
    Log(QString(29, QLatin1Char('-')));
    // A cancel that arrived during connection and preparation ends the run without starting the
    // tool.
    if (Cancelling()) {
        MarkCancelled();
    } else {
        m_job.CurrentFileOperationType = atNone;
        // A failed start sets the status to cancelling, so the branch below takes the stop path,
        // and StopTool then only records the cancel because m_tool is empty.
        if (StartTool())
            ReadOutput();
        // On a cancel the tool is stopped and both cleanup and the job file are skipped; otherwise
        // old versions are pruned and the job file is stored.
        if (Cancelling()) {
            StopTool();
        } else {
            CleanUpOldVersions();
            StoreJobFile();
        }
        m_process.reset();
    }
    Close();
}

void TDriveImageRun::EndAfterFailedConnection(const QString& error) {
    // The cancel goes to three places: the run log, the backup history with the connection error,
    // and the events.
    Log(TimedLine(T("Backup is cancelled.")));
    m_job.AddEventtoBackupHistory(T("Backup is cancelled.") + QLatin1Char(' ') + error, false);
    AddEvent(Format(T("\"%s\" backup is cancelled:"), {m_job.stJobName}) + QLatin1Char(' ') +
             error);
    m_job.LastJobResult.Cancelled = true;
    SaveRunLog(m_job);
    m_job.LastJobResult.EndTime = Now();
    // The local job file is not written while the application is quitting.
    if (!AppFlags().Quitting)
        m_job.SaveLocalJobFile(LocalJobFilePath(m_job.stJobName));
    // The status goes back to idle only after everything is saved.
    m_job.JobStatus = jsNone;
}

void TDriveImageRun::MarkCancelled() {
    // Kept for Close, which writes it after the tool's output and before the cleanup line.
    m_closingLine = TimedLine(T("Backup is cancelled."));
    AddEvent(Format(T("\"%s\" backup is cancelled."), {m_job.stJobName}));
    m_job.AddEventtoBackupHistory(T("Backup is cancelled."), false);
    m_job.LastJobResult.Cancelled = true;
}

bool TDriveImageRun::StartTool() {
    // The tool gets "start backup" and then the job's parameters split into separate arguments, so
    // a quoted path with blanks stays one argument.
    const QStringList arguments = QStringList{QStringLiteral("start"), QStringLiteral("backup")} +
                                  SplitParameters(StartBackupParameters(m_job));
    QString error;
    // Candidates are tried in order; error keeps the text of the last failure.
    for (const QString& tool : ToolCandidates()) {
        m_process = Platform::current().children->startPiped(tool, arguments, error);
        if (m_process) {
            m_tool = tool;
            return true;
        }
    }
    // Marks the run as cancelling so that Execute takes the stop path.
    m_job.JobStatus = jsCancelling;
    // The system's text alone ("No such file or directory") does not say which program is
    // missing or where it comes from.
    Log(TimedLine(T("ERROR:") + error + QLatin1Char(' ') +
                  Format(T("The imaging tool %s could not be started. It is built with the "
                           "program (cmake --build build --target wbadmin) and installed beside "
                           "it."),
                         {ToolCandidates().join(QStringLiteral(", "))})));
    return false;
}

void TDriveImageRun::ReadOutput() {
    // The wait comes before the read, so the pipe is drained once more after the tool ended.
    for (;;) {
        // Each round waits up to kWaitMs, then reads whatever has arrived.
        const bool ended = m_process->waitForExit(kWaitMs);
        while (m_process->bytesWaiting() > 0) {
            const QByteArray bytes = m_process->read(kChunkBytes);
            QString text = QString::fromLocal8Bit(bytes);
            // Both CR LF and a lone CR become line breaks, so lines ended by a CR alone are also
            // split apart for SortToolOutput.
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            SortToolOutput(m_job, text.split(QLatin1Char('\n')));
            // A short read means nothing more is waiting; a full 2400-byte read loops to read
            // again.
            if (bytes.size() < kChunkBytes)
                break;
        }
        // Returns after the draining round that saw the exit, or as soon as a cancel is seen,
        // leaving the tool to StopTool.
        if (ended || Cancelling())
            return;
    }
}

void TDriveImageRun::StopTool() {
    // The stop command goes, run elevated, to the same tool path that started the backup; with no
    // started tool only the cancel is recorded.
    if (!m_tool.isEmpty())
        Platform::current().children->startElevated(
            m_tool, {QStringLiteral("stop"), QStringLiteral("job"), QStringLiteral("-quiet")});
    MarkCancelled();
}

void TDriveImageRun::CleanUpOldVersions() {
    // Old images are pruned only when the job asks for it, no errors are counted, and a tool was
    // started.
    if (!m_job.Settings.AutocleanOldBackups || m_job.LastJobResult.ErrorsCount != 0 ||
        m_tool.isEmpty())
        return;
    // "delete backup" with removeAll false keeps the configured number of versions.
    Platform::current().children->startElevated(
        m_tool, QStringList{QStringLiteral("delete"), QStringLiteral("backup")} +
                    SplitParameters(DeleteBackupParameters(m_job, false)));
}

void TDriveImageRun::StoreJobFile() {
    // The job file is first written to the working copy, then copied to the storage with the job's
    // retry count; the copy is skipped when a cancel came in meanwhile.
    const QString workingCopy = m_job.WorkingCopyPath();
    m_job.SaveRemoteJobFile(workingCopy);
    if (!Cancelling())
        m_job.FileOperation(
            atCopyFromLocalToRemoteFile, workingCopy, RemoteJobFilePath(m_jobFolder),
            m_job.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times, true);
}

void TDriveImageRun::Close() {
    // Empty on a normal run; after a cancel, the timed cancel line.
    Log(m_closingLine);
    Log(TimedLine(T("Removing the temporary files.")));
    m_job.DeleteTempFiles();
    // Temp files are deleted and the storage disconnected before the run log is saved and the end
    // time is set.
    m_job.DisconnectFromStorage();
    SaveRunLog(m_job);
    m_job.LastJobResult.EndTime = Now();
    if (!AppFlags().Quitting)
        m_job.SaveLocalJobFile(LocalJobFilePath(m_job.stJobName));
    // The last step, after saving, as in EndAfterFailedConnection.
    m_job.JobStatus = jsNone;
}

} // namespace

void TJob_DriveImage::Backup() {
    // The run goes to a worker only when BeginBackup allows it.
    if (BeginBackup())
        StartWorker([this] { BackupInThread(); });
}

void TJob_DriveImage::BackupInThread() {
    try {
        // Blocks until the run's start time before any work.
        WaitUntil(LastJobResult.StartTime);
        TDriveImageRun(*this).Execute();
    } catch (const std::exception& e) {
        JobStatus = jsNone;
        AddEvent(Format(TranslateText(QStringLiteral("Error occured in job \"%s\": %s")),
                        {stJobName, ExceptionText(e)}));
    }
}

bool TJob_DriveImage::Remove() {
    // Uses the removal connection, not the one a run makes.
    const TStorageConnection connection = ConnectForRemoval();
    if (!connection.Connected())
        return false;
    // The remote job file is removed first; the result is true only when that succeeds and the
    // images are deleted too.
    bool removed = FileOperation(atRemoveRemoteFile, QString(),
                                 RemoteJobFilePath(connection.JobFolder), 0, true) == orSuccess;
    // The images go only when the job cleans up after itself and its last run had no error.
    if (removed && Settings.AutocleanOldBackups && LastJobResult.ErrorsCount == 0) {
        removed = false;
        // removeAll true passes a keep count of 0.
        const QStringList arguments =
            QStringList{QStringLiteral("delete"), QStringLiteral("backup")} +
            SplitParameters(DeleteBackupParameters(*this, true));
        for (const QString& tool : ToolCandidates()) {
            // Each candidate is started elevated in turn; a result above 32 counts as started and
            // ends the search.
            if (Platform::current().children->startElevated(tool, arguments) > 32) {
                removed = true;
                break;
            }
        }
    } else {
        removed = false;
    }
    // Reached on both the success and the failure paths once connected.
    DisconnectFromStorage();
    return removed;
}

void TJob_DriveImage::Restore() {
    // The error count is saved before connecting and put back on failure, so a failed restore
    // attempt leaves the last run's count as it was.
    const int errors = LastJobResult.ErrorsCount;
    const TStorageConnection connection = ConnectToStorage();
    if (!connection.Connected()) {
        LastJobResult.ErrorsCount = errors;
        const QString cancelled =
            Format(TranslateText(QStringLiteral("\"%s\" restore is cancelled.")), {stJobName});
        AddEvent(connection.Error);
        AddEvent(cancelled);
        // The error and the cancel line are shown in one dialog, CR LF between them, after both go
        // to the events.
        TranslatedMessageDlg(connection.Error + QStringLiteral("\r\n") + cancelled,
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return;
    }
    // With the storage reachable, the restore itself is left to the guide the interface shows.
    UserInterface().ShowDriveImageRestoreGuide();
}

} // namespace zembra
