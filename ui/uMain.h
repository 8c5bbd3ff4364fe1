#pragma once

#include "base/uEventsLog.h"
#include "core/uCommandLine.h"
#include "core/uJobCatalogue.h"
#include "core/uJobRows.h"
#include "core/uScheduler.h"
#include "platform/SingleInstance.h"

#include <QMainWindow>

#include <QHash>
#include <QSet>

#include <map>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QPushButton;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QToolButton;

namespace zembra {

class TfrmOptions;
class TfrmPCshutdownDialog;
class TfrmWizard_DriveImageBackup;
class TfrmWizard_FilesBackup;
class TJobListModel;
class TJobListView;

// The start-up password, when the configuration is protected: asked in the password dialog;
// false when it is dismissed or wrong ("Invalid password" shown for a wrong one).
bool PasswordAccepted();

// The main window: the toolbar, the job list with its header, the events panel under a
// splitter, the menus, the status bar and the notification-area icon; it runs the scheduler's
// tick, which redraws the rows and recomputes which commands are offered. Closing it only
// hides it; Quit ends the program.
class TfrmMainZembra : public QMainWindow, private ISchedulerHost {
    Q_OBJECT

public:
    explicit TfrmMainZembra(TCommandLine commandLine, QWidget* parent = nullptr);
    ~TfrmMainZembra() override;

    // Shows the hidden window (the notification icon and both instance messages come here).
    void ShowWindowProcedure();
    // A message from a second start of the program.
    void HandleInstanceMessage(const InstanceMessage& message);
    void ActionQuitExecute();
    void ActionMinimizeExecute();
    // The scheduler's once-a-second tick (the timer's handler).
    void SchedulerTick();
    void EnableSchedulerTimer();
    bool SchedulerTimerEnabled() const;

    // The run commands, each on the selected job unless it says all.
    void ActionBackupExecute();
    void ActionRestoreExecute();
    // Pause, or Resume for a paused job.
    void ActionPauseExecute();
    void ActionCancelExecute();
    void ActionPauseAllExecute();
    void ActionCancelAllExecute();
    void ActionHistoryExecute();
    void ActionLogExecute();
    void ActionAboutExecute();
    // The job commands: New (and the New button's Create...), Import, Settings (Properties),
    // Duplicate, Rename, Remove, Move Up and Move Down.
    void ActionNewJobExecute();
    void ActionImportExecute();
    void ActionPropertiesExecute();
    void ActionDuplicateExecute();
    void ActionRenameExecute();
    void ActionRemoveExecute();
    void ActionMoveUpExecute();
    void ActionMoveDownExecute();
    // The job wizards, made on first use and reused.
    TfrmWizard_FilesBackup& FilesWizard();
    TfrmWizard_DriveImageBackup& DriveImageWizard();
    // Options: the dialog filled from the options; when accepted, the options taken back,
    // applied and saved.
    void ActionOptionsExecute();
    // Help: the maker's pages in the desktop's browser.
    void ActionUserGuideExecute();
    void ActionSupportExecute();
    void ActionWebsiteExecute();
    // Tools > Language: makes row `index` the interface language, remembers it and writes
    // every caption of every open window again.
    void ChooseLanguage(int index);
    QMenu* LanguageMenu() const { return m_languageMenu; }
    // The window's place, size, state and events panel height, kept in the registry stand-in.
    void SaveWindowPosition();
    void LoadWindowPosition();
    TfrmOptions& OptionsDialog() { return *m_frmOptions; }
    // The recent-logs menu, filled as it opens; choosing an item opens that log.
    void FillRecentLogs();
    void OpenRecentLog(const QString& caption);

    const TEventsPanel& EventsPanel() const { return m_panel; }
    TJobListView& JobList() const { return *m_jobList; }
    TJobListModel& JobListModel() const { return *m_model; }
    QMenu* RecentLogsMenu() const { return m_recentLogs; }
    QMenu* IdleJobMenu() const { return m_idleJobMenu; }
    QMenu* ActiveJobMenu() const { return m_activeJobMenu; }
    QMenu* TrayMenu() const { return m_trayMenu; }
    const TCommandStates& CommandStatesShown() const { return m_states; }
    // A command by its object name ("ActionBackup", "ActionLog" ...), or null.
    QAction* Action(const QString& objectName) const { return m_actions.value(objectName); }
    // The context menu the list offers now (null: none), and showing it at a global position.
    QMenu* ContextMenu() const;
    void ShowContextMenu(const QPoint& globalPos);
    // Jobs another process runs at the moment, by their case-folded names.
    bool RunningElsewhere(const TJob& job) const;
    TJobCatalogue& Catalogue() { return m_catalogue; }
    TScheduler& Scheduler() { return *m_scheduler; }
    TfrmPCshutdownDialog& ShutdownDialog() { return *m_shutdownDialog; }
    // The texts of the status bar's count panels.
    QStringList StatusTexts() const;
    // The job file the next Import command opens by default (set by a ".bmj" hand-over).
    const QString& OpenJobDefaultPath() const { return m_openJobDefaultPath; }

signals:
    // A job file was handed over for import (command line or a second start).
    void ImportJobFileRequested(const QString& path);
    // The tick has redrawn the window (it still runs when this is emitted).
    void Refreshed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    QAction* MakeAction(const char* objectName, const QString& text, const char* icon);
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildCentralArea();
    void BuildStatusBar();
    void BuildTrayIcon();
    void BuildLanguageMenu();
    // Every caption of the window in the interface language.
    void ApplyCaptions();
    void OpenWebPage(const QString& address);
    void ShowCounts();
    TJob* SelectedJob() const;
    std::optional<TJobStatus> SelectedStatus() const;
    // Recomputes and applies which commands are offered.
    void UpdateCommandStates();
    void ApplyCommandStates();
    // The selected job's run progress in the status bar.
    void UpdateSelectionStatus();
    // Reads the rows again (and the jobs other processes run or changed).
    void RefreshJobs(bool lookAtDisk);
    // Restore of either kind, holding the job's run lock until it ends.
    void StartRestore(TJob& job);
    // The restore window of the job whose sources hold `hostPath`, opened on that path.
    void OpenRestoreVersions(const QString& hostPath);
    // Opens a run log of `job` by its name, or says the file is not there.
    void OpenJobLog(const TJob& job, const QString& entry);
    // Rows and states after a command changed a job.
    void AfterCommand();
    void SaveEventsToFile();
    void RequestImport(const QString& path);
    // The rows read again after the jobs changed, with `selectRow` selected (-1: none).
    void ResetJobRows(int selectRow);
    int RowOf(const TJob& job) const;
    // New and Duplicate's end: the job added, saved and shown; `tag` 2 queues it.
    void AddJobFromWizard(std::unique_ptr<TJob> job, const QString& entered, int tag);
    void MoveSelected(int delta);
    void RunStartAction();

    // What the scheduler asks of the window.
    void Refresh(const TSchedulerCounts& counts) override;
    void SetTimerEnabled(bool enabled) override;
    void ShowShutdownCountdown() override;
    void CloseForElevatedRestart() override;
    void Notify(const TSchedulerNotice& notice) override;

    TCommandLine m_commandLine;
    TEventsPanel m_panel;
    TJobCatalogue m_catalogue;
    QString m_openJobDefaultPath;
    QPlainTextEdit* m_memoEvents = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QTimer* m_schedulerTimer = nullptr;
    QLabel* m_statusPanels[3] = {};
    QLabel* m_progressPanel = nullptr;
    QLabel* m_webPanel = nullptr;
    QSplitter* m_splitter = nullptr;
    QToolBar* m_toolBar = nullptr;
    TJobListView* m_jobList = nullptr;
    TJobListModel* m_model = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_recentLogs = nullptr;
    QMenu* m_idleJobMenu = nullptr;
    QMenu* m_activeJobMenu = nullptr;
    QMenu* m_trayMenu = nullptr;
    QToolButton* m_logButton = nullptr;
    // Commands by object name ("ActionBackup" ...).
    QHash<QString, QAction*> m_actions;
    // The context menus' own Pause items (Pause or Resume).
    QAction* m_contextPause = nullptr;
    TCommandStates m_states;
    // Jobs whose run lock another process holds, case-folded.
    QSet<QString> m_runningElsewhere;
    // Restores started here hold their job's run lock until they end.
    std::map<QString, std::unique_ptr<JobRunLock>> m_restoreLocks;
    // A command is between its first step and its end (a modal dialog may be open): the jobs
    // are not replaced by what the disk holds meanwhile.
    int m_commandDepth = 0;
    TfrmPCshutdownDialog* m_shutdownDialog = nullptr;
    TfrmWizard_FilesBackup* m_filesWizard = nullptr;
    TfrmWizard_DriveImageBackup* m_driveImageWizard = nullptr;
    TfrmOptions* m_frmOptions = nullptr;
    QMenu* m_languageMenu = nullptr;
    QActionGroup* m_languageGroup = nullptr;
    // The menus of the bar with their English titles.
    std::vector<std::pair<QMenu*, const char*>> m_menus;
    QLabel* m_lblEvents = nullptr;
    QPushButton* m_btnSaveEvents = nullptr;
    QToolButton* m_newButton = nullptr;
    QAction* m_trayOpen = nullptr;
    // The events panel's height as last loaded, for a window closed before it was laid out.
    int m_eventsHeight = 0;
    // The counts of the last tick, shown in the status bar.
    TSchedulerCounts m_counts;
    bool m_askingPassword = false;
    std::unique_ptr<TScheduler> m_scheduler;
};

} // namespace zembra
