/*
 * Carries out the main window's job commands: New, Duplicate, Settings, Rename, Remove, Move Up,
 * Move Down and Import, all working on the job catalogue. Most of them first open a TCommandScope
 * on m_commandDepth, so the jobs are not replaced from disk while their dialogs are open. Free
 * functions (AddNewJob, RenameJob, RemoveJob, MoveJob, ImportJobFile) change the catalogue. When
 * one reports a change, ResetJobRows rebuilds the model's rows, selects a row and recomputes the
 * offered commands. The two job wizards are made on first use with the window as parent and then
 * reused, so each use clears and refills their controls.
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

// The rows are rebuilt with each job's running-elsewhere flag before the selection is set, and
// AfterCommand comes last so the offered commands follow the new selection.
void TfrmMainZembra::ResetJobRows(int selectRow) {
    m_model->Reset([this](const TJob& job) { return RunningElsewhere(job); });
    m_jobList->SelectRow(selectRow);
    AfterCommand();
}

// Finds the job by identity, not by name, in catalogue order, and returns -1 when it is not in the
// catalogue; Rename relies on this because the name has just changed.
int TfrmMainZembra::RowOf(const TJob& job) const {
    for (size_t i = 0; i < m_catalogue.Jobs().size(); ++i)
        if (m_catalogue.Jobs()[i].get() == &job)
            return int(i);
    return -1;
}

TfrmWizard_FilesBackup& TfrmMainZembra::FilesWizard() {
    // Made once and kept as a child of the window; later calls return the same wizard, still
    // holding its last controls.
    if (!m_filesWizard)
        m_filesWizard = new TfrmWizard_FilesBackup(this);
    return *m_filesWizard;
}

TfrmWizard_DriveImageBackup& TfrmMainZembra::DriveImageWizard() {
    if (!m_driveImageWizard)
        m_driveImageWizard = new TfrmWizard_DriveImageBackup(this);
    return *m_driveImageWizard;
}

void TfrmMainZembra::AddJobFromWizard(std::unique_ptr<TJob> job, const QString& entered, int tag) {
    // Taken before the add: when the catalogue had no jobs and nothing was selected, the new job
    // becomes row 0. For example, with Count 0 and selection -1, Count is 1 after the add, so row
    // 0 is selected; otherwise the current row number is kept.
    const bool wasEmpty = m_catalogue.Count() == 0 && m_jobList->SelectedRow() < 0;
    TJob& added = AddNewJob(m_catalogue, std::move(job), entered);
    // The next tick starts it.
    if (tag == 2)
        added.JobStatus = jsWaiting;
    const int selected = m_jobList->SelectedRow();
    ResetJobRows(wasEmpty && m_catalogue.Count() == 1 ? 0 : selected);
}

void TfrmMainZembra::ActionNewJobExecute() {
    // Held until the method returns, so every early return also ends the command.
    const TCommandScope scope(m_commandDepth);
    const std::optional<TNewJobAnswer> answer = UserInterface().NewJob();
    if (!answer)
        return;
    // The name is checked before any wizard opens, so a refused name ends the command without one.
    const TNameCheck check = CheckJobName(answer->Name, m_catalogue);
    if (!NameAccepted(check))
        return;
    // The job is made under the checked name, while the text as entered goes separately to
    // AddNewJob.
    std::unique_ptr<TJob> job = CreateJob(answer->DriveImage, check.Name);
    // The answer's DriveImage flag picks both the type CreateJob makes and the wizard, and the
    // static_casts rely on the two matching.
    const int tag =
        answer->DriveImage
            ? RunDriveImageWizard(DriveImageWizard(), static_cast<TJob_DriveImage&>(*job), false)
            : RunFilesWizard(FilesWizard(), static_cast<TJob_FilesAndFolders&>(*job), false);
    // A tag of 0 ends here: the unique_ptr drops the unsaved job and the catalogue is untouched.
    if (tag == 0)
        return;
    AddJobFromWizard(std::move(job), answer->Name, tag);
}

void TfrmMainZembra::ActionDuplicateExecute() {
    const TCommandScope scope(m_commandDepth);
    const TJob* source = SelectedJob();
    // Only a files-and-folders job can be duplicated; with a drive-image job or no selection,
    // nothing happens and no message is shown.
    if (!source || source->Kind() != TJobKind::FilesAndFolders)
        return;
    const std::optional<QString> entered = UserInterface().InputQuery(
        Translate(QStringLiteral("Duplicate")), Translate(QStringLiteral("Duplicate name:")),
        DuplicateProposal(*source));
    if (!entered)
        return;
    const TNameCheck check = CheckJobName(*entered, m_catalogue);
    if (!NameAccepted(check))
        return;
    // The wizard starts from the job's settings, as a new job; nothing of a job shown before
    // stays in it.
    TfrmWizard_FilesBackup& wizard = FilesWizard();
    wizard.ClearControls();
    wizard.JobToControls(static_cast<const TJob_FilesAndFolders&>(*source));
    // Cleared as for New, because the wizard's result becomes a separate job and not the source.
    wizard.EditingJob = false;
    wizard.setWindowTitle(QLatin1Char(' ') + Translate(QStringLiteral("New Job")) +
                          QStringLiteral(" - ") + *entered);
    const int tag = wizard.Execute();
    if (tag == 0)
        return;
    // The copy is a fresh job under the checked name, and only the wizard's controls carry the
    // source's settings into it; tag 1 is passed whatever the wizard returned, so a duplicate is
    // never queued.
    auto copy = std::make_unique<TJob_FilesAndFolders>(check.Name);
    wizard.ControlsToJob(*copy);
    AddJobFromWizard(std::move(copy), *entered, 1);
}

void TfrmMainZembra::ActionPropertiesExecute() {
    const TCommandScope scope(m_commandDepth);
    TJob* job = SelectedJob();
    if (!job)
        return;
    // Only a job whose status is jsNone can be edited.
    if (job->JobStatus.load() != jsNone) {
        ShowPlainMessage(BusyMessageText());
        return;
    }
    const bool files = job->Kind() == TJobKind::FilesAndFolders;
    // `wizard` is the one matching the job's kind, used for the flags and title; filling goes
    // through the concrete accessors because JobToControls takes the concrete job type.
    TWizardBase& wizard = files ? static_cast<TWizardBase&>(FilesWizard())
                                : static_cast<TWizardBase&>(DriveImageWizard());
    if (files) {
        FilesWizard().ClearControls();
        FilesWizard().JobToControls(static_cast<const TJob_FilesAndFolders&>(*job));
    } else {
        DriveImageWizard().ClearControls();
        DriveImageWizard().JobToControls(static_cast<const TJob_DriveImage&>(*job));
    }
    wizard.EditingJob = true;
    wizard.setWindowTitle(
        QLatin1Char(' ') +
        Translate(files ? QStringLiteral("Settings") : QStringLiteral("Properties")) +
        QStringLiteral(" - ") + job->stJobName);
    // The wizard reopens after each refused save. The loop ends when the wizard returns 0, or when
    // the job is still idle as it closes; the status is read again because a scheduler tick can
    // start the job while the modal wizard is open.
    for (int tag = wizard.Execute(); tag != 0; tag = wizard.Execute()) {
        if (job->JobStatus.load() == jsNone) {
            if (files)
                FilesWizard().ControlsToJob(static_cast<TJob_FilesAndFolders&>(*job));
            else
                DriveImageWizard().ControlsToJob(static_cast<TJob_DriveImage&>(*job));
            // The catalogue records the save only when writing the job file succeeded; the edits
            // stay in the job in memory either way.
            if (job->SaveLocalJobFile(LocalJobFilePath(job->stJobName)))
                m_catalogue.NoteJobFileSaved(*job);
            if (tag == 2)
                job->JobStatus = jsWaiting;
            break;
        }
        // A tick started the job meanwhile: the edits wait in the wizard for another try.
        TranslatedMessageDlg(JobRunningText(), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
        wizard.EditingJob = true;
    }
    // Runs however the loop ended, including when the wizard was dismissed at once.
    AfterCommand();
}

void TfrmMainZembra::ActionRenameExecute() {
    const TCommandScope scope(m_commandDepth);
    TJob* job = SelectedJob();
    // Only an idle job can be renamed; otherwise the command does nothing and shows no message.
    if (!job || job->JobStatus.load() != jsNone)
        return;
    const std::optional<QString> entered =
        UserInterface().InputQuery(Translate(QStringLiteral("Rename Job")),
                                   Translate(QStringLiteral("New job name:")), job->stJobName);
    if (!entered)
        return;
    // Only a Renamed result redraws the rows, and the row is found again by identity because the
    // job object stays the same.
    if (RenameJob(m_catalogue, *job, *entered, m_scheduler->TickBusy()) == TRenameResult::Renamed)
        ResetJobRows(RowOf(*job));
}

void TfrmMainZembra::ActionRemoveExecute() {
    const TCommandScope scope(m_commandDepth);
    TJob* job = SelectedJob();
    if (!job || job->JobStatus.load() != jsNone)
        return;
    // The hooks let RemoveJob check the tick, ask Yes/No and start an elevated instance, while the
    // dialogs and the process start stay in this window.
    TRemoveHooks hooks;
    hooks.TickBusy = [this] { return m_scheduler->TickBusy(); };
    hooks.Confirm = [](const QString& question) {
        return TranslatedMessageDlg(question, TMsgDlgType::mtConfirmation,
                                    {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == TModalResult::mrYes;
    };
    // The elevated instance removes the drive image at its first show.
    hooks.RestartElevated = [](const TJob& removed) {
        return Platform::current().children->startElevated(
                   QCoreApplication::applicationFilePath(),
                   {QStringLiteral("/remove"), removed.stJobName}) > 32;
    };
    switch (RemoveJob(m_catalogue, *job, hooks)) {
    // The window is closed and the rows are not redrawn.
    case TRemoveResult::Restarting:
        close();
        return;
    case TRemoveResult::Removed:
    case TRemoveResult::BackupsKept:
        // After a removal, no row is selected.
        ResetJobRows(-1);
        return;
    // These results leave the rows as they were, and only the command states are recomputed below.
    case TRemoveResult::NotConfirmed:
    case TRemoveResult::Busy:
    case TRemoveResult::RecordKept:
    case TRemoveResult::NoSuchJob:
        break;
    }
    AfterCommand();
}

void TfrmMainZembra::MoveSelected(int delta) {
    const TCommandScope scope(m_commandDepth);
    // A negative result means nothing moved, and the rows stay as they are.
    const int moved = MoveJob(m_catalogue, m_jobList->SelectedRow(), delta);
    if (moved >= 0)
        ResetJobRows(moved);
}

void TfrmMainZembra::ActionMoveUpExecute() {
    MoveSelected(-1);
}

void TfrmMainZembra::ActionMoveDownExecute() {
    MoveSelected(1);
}

void TfrmMainZembra::ActionImportExecute() {
    const TCommandScope scope(m_commandDepth);
    // The dialog empties its default path as it closes, whatever the answer.
    QString defaultPath = std::exchange(m_openJobDefaultPath, QString());
    // A path from the command line is the host's; the dialog shows the program's own.
    if (defaultPath.startsWith(QLatin1Char('/'))) {
        const QString windows = Platform::current().toWindows(defaultPath);
        // An empty conversion keeps the host path as the default.
        if (!windows.isEmpty())
            defaultPath = windows;
    }
    const std::optional<QString> path = UserInterface().OpenJobFile(defaultPath);
    if (!path)
        return;
    // Only a completed import rereads the rows, keeping the selected row number.
    if (ImportJobFile(m_catalogue, *path) == TImportResult::Imported)
        ResetJobRows(m_jobList->SelectedRow());
}

} // namespace zembra
