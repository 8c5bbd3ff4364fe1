/*
 * Carries out the run commands: queueing a backup, starting a restore, pausing, resuming and
 * cancelling, and opening a job's backup history and run logs. Commands on the selected job first
 * pass a guard (TickGuard, IdleJobTickGuard or IdleJobGuard) through Passes. Passes shows the busy
 * message when the guard says Busy and lets the command act only on Act. A backup is not started
 * here: the job is set to jsWaiting and the scheduler's next tick starts it. A restore takes the
 * job's run lock and keeps it in m_restoreLocks, so no other process runs the job meanwhile.
 */
#include "ui/uMain.h"

#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "base/uFormat.h"
#include "core/uJobCommands.h"
#include "core/uOptionsControls.h"
#include "core/uStartup.h"
#include "core/uWindowState.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJobLogs.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/FileSystem.h"
#include "platform/JobRunLock.h"
#include "platform/Notifications.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/RegistryStore.h"
#include "platform/SingleInstance.h"
#include "settings/uOptions.h"
#include "settings/uTranslation.h"
#include "ui/uJobList.h"
#include "ui/uMainSupport.h"
#include "ui/uOptions.h"
#include "ui/uPCshutdownDialog.h"
#include "ui/uWizard_DriveImageBackup.h"
#include "ui/uWizard_FilesBackup.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zembra {

void TfrmMainZembra::ActionBackupExecute() {
    const TCommandScope scope(m_commandDepth);
    TJob* job = SelectedJob();
    // `job` is used without a null check after this, so a passing guard must mean a job is
    // selected.
    if (!Passes(IdleJobTickGuard(SelectedStatus(), m_scheduler->TickBusy())))
        return;
    // When another process holds the job's run lock, the job is not queued and a message naming it
    // is shown.
    if (RunningElsewhere(*job)) {
        ShowPlainMessage(RunningElsewhereText(*job));
        return;
    }
    // The next tick starts it.
    job->JobStatus = jsWaiting;
    AfterCommand();
}

void TfrmMainZembra::ActionRestoreExecute() {
    const TCommandScope scope(m_commandDepth);
    TJob* job = SelectedJob();
    if (!Passes(IdleJobTickGuard(SelectedStatus(), m_scheduler->TickBusy())))
        return;
    // A drive-image restore is refused while any job in the catalogue is active; a files restore
    // is not held back by this check.
    if (job->Kind() == TJobKind::DriveImage && AnyJobActive(m_catalogue)) {
        TranslatedMessageDlg(Translate(QStringLiteral("Some jobs are currently running.")),
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return;
    }
    StartRestore(*job);
    AfterCommand();
}

void TfrmMainZembra::StartRestore(TJob& job) {
    // A restore holds the job's run lock as a backup does: no other process runs the job
    // meanwhile.
    std::unique_ptr<JobRunLock> lock =
        RunningElsewhere(job) ? nullptr : JobRunLock::tryLock(job.stJobName);
    if (!lock) {
        ShowPlainMessage(RunningElsewhereText(job));
        return;
    }
    // Kept by job name; an earlier entry under the same name is replaced and its lock object
    // destroyed.
    m_restoreLocks[job.stJobName] = std::move(lock);
    // Restore is called on the concrete type matching Kind(), and the lock stays in the map after
    // it returns.
    if (job.Kind() == TJobKind::DriveImage)
        static_cast<TJob_DriveImage&>(job).Restore();
    else
        static_cast<TJob_FilesAndFolders&>(job).Restore();
}

void TfrmMainZembra::OpenRestoreVersions(const QString& hostPath) {
    QString relative;
    // Finds the files job whose sources hold the path and fills `relative` with the path inside
    // those sources.
    TJob_FilesAndFolders* job = JobHoldingPath(m_catalogue, hostPath, relative);
    if (!job) {
        ShowPlainMessage(Format(Translate(QStringLiteral("No backup job holds %s.")), {hostPath}));
        return;
    }
    if (job->JobStatus.load() != jsNone) {
        ShowPlainMessage(BusyMessageText());
        return;
    }
    // Set only for this StartRestore call and cleared after it, so a later restore does not start
    // at this path.
    job->RestoreStartPath = relative;
    StartRestore(*job);
    job->RestoreStartPath.clear();
}

void TfrmMainZembra::ActionPauseExecute() {
    TJob* job = SelectedJob();
    if (!Passes(TickGuard(SelectedStatus(), m_scheduler->TickBusy())))
        return;
    // A paused job is resumed by an atomic swap from jsPaused to jsRunning, which does nothing if
    // the status changed meanwhile; any other status goes to Pause().
    if (job->JobStatus.load() == jsPaused) {
        TJobStatus expected = jsPaused;
        job->JobStatus.compare_exchange_strong(expected, jsRunning);
    } else {
        job->Pause();
    }
    AfterCommand();
}

void TfrmMainZembra::ActionCancelExecute() {
    TJob* job = SelectedJob();
    if (!Passes(TickGuard(SelectedStatus(), m_scheduler->TickBusy())))
        return;
    job->Cancel();
    AfterCommand();
}

void TfrmMainZembra::ActionPauseAllExecute() {
    // TickBusy is asked again for each job, so once a tick is busy the remaining jobs are skipped;
    // AfterCommand runs either way.
    for (const auto& job : m_catalogue.Jobs())
        if (!m_scheduler->TickBusy())
            job->Pause();
    AfterCommand();
}

void TfrmMainZembra::ActionCancelAllExecute() {
    // Same as Pause All: jobs reached while a tick is busy are not cancelled.
    for (const auto& job : m_catalogue.Jobs())
        if (!m_scheduler->TickBusy())
            job->Cancel();
    AfterCommand();
}

void TfrmMainZembra::ActionHistoryExecute() {
    const TCommandScope scope(m_commandDepth);
    const TJob* job = SelectedJob();
    if (!Passes(IdleJobGuard(SelectedStatus())))
        return;
    // An empty path means the history could not be written; the message names the expected file,
    // "history - <job name>.txt", in the log folder.
    const QString path = ExportBackupHistory(*job);
    if (path.isEmpty()) {
        TranslatedMessageDlg(
            Translate(QStringLiteral("Unable to save the file:")) + QLatin1Char(' ') +
                JoinPath(Options.Logging.PathForLogFiles,
                         QStringLiteral("history - ") + job->stJobName + QStringLiteral(".txt")),
            TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return;
    }
    UserInterface().OpenReport(path, false);
}

void TfrmMainZembra::OpenJobLog(const TJob& job, const QString& entry) {
    const QString path = JobLogFilePath(Options.Logging.PathForLogFiles, job.stJobName, entry);
    if (Platform::current().fileSystem->fileExists(path))
        UserInterface().OpenReport(path, true);
    else
        ShowPlainMessage(Translate(QStringLiteral("Log file does not exist:")) + QLatin1Char(' ') +
                         path);
}

void TfrmMainZembra::ActionLogExecute() {
    const TCommandScope scope(m_commandDepth);
    const TJob* job = SelectedJob();
    if (!Passes(IdleJobGuard(SelectedStatus())))
        return;
    // When a job has no logs yet, nothing opens and nothing is said.
    if (job->LogList.isEmpty())
        return;
    // The last entry of LogList is opened as the newest log.
    OpenJobLog(*job, job->LogList.last());
}

void TfrmMainZembra::FillRecentLogs() {
    // Refilled each time the menu opens, so it follows the current selection.
    m_recentLogs->clear();
    const TJob* job = SelectedJob();
    const TGuard guard = IdleJobGuard(SelectedStatus());
    if (guard == TGuard::Busy) {
        // Said once the menu has given up opening.
        QTimer::singleShot(0, this, [] { ShowPlainMessage(BusyMessageText()); });
        return;
    }
    // Any other guard result leaves the menu empty and shows no message.
    if (guard != TGuard::Act)
        return;
    for (const QString& caption : RecentLogCaptions(job->LogList)) {
        QAction* item = m_recentLogs->addAction(caption);
        // Each item keeps its caption. OpenRecentLog maps the caption back to a log entry and
        // checks the guard again, because the selection may change before the item is chosen.
        connect(item, &QAction::triggered, this, [this, caption] { OpenRecentLog(caption); });
    }
}

void TfrmMainZembra::OpenRecentLog(const QString& caption) {
    const TCommandScope scope(m_commandDepth);
    const TJob* job = SelectedJob();
    if (!Passes(IdleJobGuard(SelectedStatus())))
        return;
    OpenJobLog(*job, LogEntryOfCaption(caption));
}

} // namespace zembra
