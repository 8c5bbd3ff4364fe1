#pragma once

#include "base/uEventsLog.h"
#include "core/uCommandLine.h"
#include "core/uJobCatalogue.h"
#include "core/uScheduler.h"
#include "platform/SingleInstance.h"

#include <QMainWindow>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QSystemTrayIcon;
class QTimer;

namespace zembra {

class TfrmPCshutdownDialog;

// The start-up password, when the configuration is protected: asked in the password dialog;
// false when it is dismissed or wrong ("Invalid password" shown for a wrong one).
bool PasswordAccepted();

// The main window: for now the events panel, the File menu with Minimize and Quit, the status
// bar's counts and the notification-area icon; it runs the scheduler's tick. Closing it only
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

    const TEventsPanel& EventsPanel() const { return m_panel; }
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

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void BuildMenus();
    void BuildEventsPanel();
    void BuildTrayIcon();
    void SaveEventsToFile();
    void RequestImport(const QString& path);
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
    TfrmPCshutdownDialog* m_shutdownDialog = nullptr;
    bool m_askingPassword = false;
    std::unique_ptr<TScheduler> m_scheduler;
};

} // namespace zembra
