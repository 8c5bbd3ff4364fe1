/*
 * Builds the main window (actions, menus, toolbar, job list over an events panel, status bar and
 * tray icon), then loads settings and jobs and runs a one-second timer whose ticks drive the
 * scheduler. The scheduler is given the window as its host and the window in turn refreshes
 * counts, the events text and the job rows from it. Every command is a QAction kept in m_actions
 * under its object name: menus, toolbar and context menus share the same actions, so enabling or
 * renaming one shows everywhere. Which commands are enabled follows the selected job's status
 * through CommandStates and JobCommandStates. A close hides the window unless AppFlags().Quitting
 * is set; only then are running jobs cancelled and the application ended.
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

namespace {

// The program's icon where no icon theme is there at all: a disc with a "Z".
QIcon appIcon() {
    // A transparent 64 by 64 pixmap, so the corners outside the disc stay see-through.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2a, 0x7a, 0xb8));
    p.setPen(Qt::NoPen);
    // The disc starts 2 pixels in and is 60 wide, ending at 62 of 64, so its antialiased edge is
    // not cut off.
    p.drawEllipse(2, 2, 60, 60);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(40);
    p.setFont(font);
    // The letter is centred in the whole pixmap rectangle, which is also the disc's centre.
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Z"));
    return QIcon(pixmap);
}

// A picture of the desktop's icon theme; the shipped theme's symbolic one when the desktop's
// theme has none.
// `name` may list alternatives, "|" between them, the first the desktop's usual name.
QIcon ThemeIcon(const char* name) {
    // Alternatives are tried left to right, each plain and then symbolic:
    // "edit-rename|insert-text" tries edit-rename, edit-rename-symbolic, insert-text,
    // insert-text-symbolic, and the first found wins.
    for (const QString& themed : QString::fromLatin1(name).split(QLatin1Char('|'))) {
        QIcon icon = QIcon::fromTheme(themed);
        if (icon.isNull())
            icon = QIcon::fromTheme(themed + QStringLiteral("-symbolic"));
        if (!icon.isNull())
            return icon;
    }
    // A null icon when no alternative exists, so the caller gets no picture rather than a wrong
    // one.
    return {};
}

} // namespace

// The order of the Build steps matters: menus, toolbar and job list look actions up by name, so
// BuildActions comes first, and FormCreate comes last because it uses the job list, the actions
// and both dialogs.
TfrmMainZembra::TfrmMainZembra(TCommandLine commandLine, QWidget* parent)
    : QMainWindow(parent), m_commandLine(std::move(commandLine)) {
    setObjectName(QStringLiteral("frmMainZembra"));
    // Pictures come from the desktop's icon theme; where it lacks one, from the theme the
    // program's packages install.
    if (QIcon::fallbackThemeName().isEmpty() ||
        QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // A session without a desktop (a bare window manager) names no theme at all, and Qt then
    // looks in no theme, the fallback included.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    // The desktop entry names the same picture of the icon theme.
    const QIcon themed = QIcon::fromTheme(QStringLiteral("drive-harddisk"));
    // The drawn disc is used only when the theme has no drive-harddisk picture; the tray icon
    // later takes this same window icon.
    setWindowIcon(themed.isNull() ? appIcon() : themed);
    resize(900, 600);
    m_schedulerTimer = new QTimer(this);
    // The timer is made here but not started; FormShow, or FormCreate for a hidden start, starts
    // it.
    m_schedulerTimer->setInterval(1000);
    connect(m_schedulerTimer, &QTimer::timeout, this, &TfrmMainZembra::SchedulerTick);
    BuildActions();
    BuildMenus();
    BuildToolBar();
    BuildCentralArea();
    BuildStatusBar();
    BuildTrayIcon();
    // Both dialogs are created once with the window as parent and reused.
    m_shutdownDialog = new TfrmPCshutdownDialog(this);
    m_frmOptions = new TfrmOptions(this);
    // Cancelling the countdown is passed on to the scheduler, which is created in FormCreate,
    // before any countdown can be shown.
    connect(m_shutdownDialog, &TfrmPCshutdownDialog::ShutdownCancelled, this,
            [this] { m_scheduler->CancelShutdown(); });
    // The system is going down; without the session ending us (a stand-in), we end ourselves.
    connect(m_shutdownDialog, &TfrmPCshutdownDialog::PoweredOff, this, [this] { close(); });
    FormCreate();
}

TfrmMainZembra::~TfrmMainZembra() = default;

// Loads the settings and jobs, wires the job list to the model, the scheduler and the commands,
// and brings captions and command states up to date.
void TfrmMainZembra::FormCreate() {
    setWindowTitle(kAppTitle + QLatin1Char(' ') + kAppVersion);
    CreateApplicationDirectories();
    // The catalogue must be filled before the model and the scheduler below are built over it.
    LoadSettingsAndJobs(m_catalogue);
    // With the "hide" switch the window may never be shown, so no showEvent would start the timer;
    // it is started here instead.
    const bool hidden = m_commandLine.HasSwitch(QStringLiteral("hide"));
    m_model = new TJobListModel(m_catalogue, this);
    // The scheduler shares the catalogue and is given this window as host, the program's own path
    // and whether it started hidden.
    m_scheduler = std::make_unique<TScheduler>(
        m_catalogue, static_cast<ISchedulerHost&>(*this),
        TSchedulerSetup{QCoreApplication::applicationFilePath(), hidden});
    if (hidden)
        EnableSchedulerTimer();
    m_jobList->setModel(m_model);
    m_jobList->SetColumnWidths();
    // Each selection change recomputes the enabled commands and the selected job's line in the
    // progress panel.
    connect(m_jobList, &TJobListView::SelectionChanged, this, [this] {
        UpdateCommandStates();
        UpdateSelectionStatus();
    });
    connect(m_jobList, &TJobListView::ContextMenuRequested, this, &TfrmMainZembra::ShowContextMenu);
    // Double click and Enter are Properties, Delete is Remove, when they are offered.
    connect(m_jobList, &TJobListView::PropertiesRequested, this, [this] {
        // Double click, Enter and Delete go through the action only when it is enabled, so they
        // cannot run a command the current selection forbids.
        if (QAction* action = Action(QStringLiteral("ActionProperties")); action->isEnabled())
            action->trigger();
    });
    connect(m_jobList, &TJobListView::RemoveRequested, this, [this] {
        if (QAction* action = Action(QStringLiteral("ActionRemove")); action->isEnabled())
            action->trigger();
    });
    // The first fill of the rows; no RefreshJobs has filled m_runningElsewhere yet, so no row
    // shows as run by another process until a refresh that looks at the disk.
    m_model->Reset([this](const TJob& job) { return RunningElsewhere(job); });
    // The language menu and translated captions come after the window geometry; the command states
    // are computed last, for the selection as it then is.
    LoadWindowPosition();
    BuildLanguageMenu();
    ApplyCaptions();
    UpdateCommandStates();
    // Queued: a hand-over at first show or from a second start opens its dialog once the
    // window is up.
    connect(this, &TfrmMainZembra::ImportJobFileRequested, this,
            &TfrmMainZembra::ActionImportExecute, Qt::QueuedConnection);
}

// Creates an action owned by the window and registers it in m_actions under its object name, which
// is how Action() finds it later; with a null icon name no theme lookup is made.
QAction* TfrmMainZembra::MakeAction(const char* objectName, const QString& text, const char* icon) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(objectName));
    if (icon)
        action->setIcon(ThemeIcon(icon));
    m_actions.insert(action->objectName(), action);
    return action;
}

void TfrmMainZembra::BuildActions() {
    // The key is translated and the suffix appended as is: tr("Import", "...") gives the
    // translated "Import" followed by "...".
    const auto tr = [](const char* key, const char* suffix = "") {
        return Translate(QString::fromLatin1(key)) + QString::fromLatin1(suffix);
    };
    // Connects an action's triggered signal to a member slot of the window.
    const auto bind = [this](QAction* action, void (TfrmMainZembra::*slot)()) {
        connect(action, &QAction::triggered, this, slot);
    };
    // The job commands.
    bind(MakeAction("ActionNewJob", tr("New Job", "..."), "document-new"),
         &TfrmMainZembra::ActionNewJobExecute);
    // Create... runs the same slot as New Job; it carries no icon and appears only in the New
    // button's drop-down.
    bind(MakeAction("ActionCreate", tr("Create..."), nullptr),
         &TfrmMainZembra::ActionNewJobExecute);
    bind(MakeAction("ActionImport", tr("Import", "..."), "document-open"),
         &TfrmMainZembra::ActionImportExecute);
    bind(MakeAction("ActionProperties", tr("Settings", "..."), "document-properties"),
         &TfrmMainZembra::ActionPropertiesExecute);
    bind(MakeAction("ActionRename", tr("Rename", "..."), "edit-rename|insert-text"),
         &TfrmMainZembra::ActionRenameExecute);
    bind(MakeAction("ActionDuplicate", tr("Duplicate"), "edit-copy"),
         &TfrmMainZembra::ActionDuplicateExecute);
    bind(MakeAction("ActionRemove", tr("Remove"), "edit-delete"),
         &TfrmMainZembra::ActionRemoveExecute);
    bind(MakeAction("ActionMoveUp", tr("Move Up"), "go-up"), &TfrmMainZembra::ActionMoveUpExecute);
    bind(MakeAction("ActionMoveDown", tr("Move Down"), "go-down"),
         &TfrmMainZembra::ActionMoveDownExecute);
    bind(MakeAction("ActionMinimize", tr("Minimize"), nullptr),
         &TfrmMainZembra::ActionMinimizeExecute);
    bind(MakeAction("ActionQuit", tr("Quit"), "application-exit"),
         &TfrmMainZembra::ActionQuitExecute);
    bind(MakeAction("ActionBackup", tr("Backup"), "document-save"),
         &TfrmMainZembra::ActionBackupExecute);
    bind(MakeAction("ActionRestore", tr("Restore", "..."), "document-revert"),
         &TfrmMainZembra::ActionRestoreExecute);
    bind(MakeAction("ActionPause", tr("Pause"), "media-playback-pause"),
         &TfrmMainZembra::ActionPauseExecute);
    bind(MakeAction("ActionCancel", tr("Cancel"), "process-stop"),
         &TfrmMainZembra::ActionCancelExecute);
    bind(MakeAction("ActionPauseAll", tr("Pause All"), nullptr),
         &TfrmMainZembra::ActionPauseAllExecute);
    bind(MakeAction("ActionCancelAll", tr("Cancel All"), nullptr),
         &TfrmMainZembra::ActionCancelAllExecute);
    bind(MakeAction("ActionHistory", tr("History", "..."), "document-open-recent"),
         &TfrmMainZembra::ActionHistoryExecute);
    bind(MakeAction("ActionLog", tr("Log", "..."), "text-x-generic"),
         &TfrmMainZembra::ActionLogExecute);
    bind(MakeAction("ActionAbout", tr("About"), "help-about"), &TfrmMainZembra::ActionAboutExecute);
    bind(MakeAction("ActionOptions", tr("Options", "..."), "preferences-system"),
         &TfrmMainZembra::ActionOptionsExecute);
    bind(MakeAction("ActionUserGuide", tr("User Guide"), "help-contents"),
         &TfrmMainZembra::ActionUserGuideExecute);
    bind(MakeAction("ActionSupport", tr("Support"), nullptr),
         &TfrmMainZembra::ActionSupportExecute);
    bind(MakeAction("ActionWebsite", tr("Website"), nullptr),
         &TfrmMainZembra::ActionWebsiteExecute);
    // The recent-logs list is rebuilt each time the menu is about to open, so it lists the logs
    // present at that moment.
    m_recentLogs = new QMenu(this);
    m_recentLogs->setObjectName(QStringLiteral("RecentLogsMenu"));
    connect(m_recentLogs, &QMenu::aboutToShow, this, &TfrmMainZembra::FillRecentLogs);
}

void TfrmMainZembra::BuildMenus() {
    // In a name list a null entry stands for a separator; any other name is looked up with
    // Action().
    const auto add = [this](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (!name)
                menu->addSeparator();
            else
                menu->addAction(Action(QString::fromLatin1(name)));
        }
    };
    // Each top menu is kept in m_menus with its untranslated title as well as the menu itself.
    const auto menu = [this](const char* title, const char* objectName) {
        QMenu* m = menuBar()->addMenu(Translate(QString::fromLatin1(title)));
        m->setObjectName(QString::fromLatin1(objectName));
        m_menus.push_back({m, title});
        return m;
    };
    add(menu("File", "FileMenu"),
        {"ActionNewJob", "ActionImport", nullptr, "ActionMinimize", "ActionQuit"});
    // The Edit menu is kept so that ApplyCommandStates can enable or disable it as a whole.
    m_editMenu = menu("Edit", "EditMenu");
    add(m_editMenu,
        {"ActionProperties", nullptr, "ActionRename", "ActionDuplicate", "ActionRemove"});
    add(menu("Run", "RunMenu"), {"ActionBackup", "ActionRestore", nullptr, "ActionPause",
                                 "ActionCancel", nullptr, "ActionPauseAll", "ActionCancelAll"});
    QMenu* tools = menu("Tools", "ToolsMenu");
    add(tools, {"ActionOptions", nullptr, "ActionHistory", nullptr});
    // The Language submenu is recorded in m_menus like the top menus, with its untranslated title.
    m_languageMenu = tools->addMenu(Translate(QStringLiteral("Language")));
    m_languageMenu->setObjectName(QStringLiteral("LanguageMenu"));
    m_menus.push_back({m_languageMenu, "Language"});
    tools->addSeparator();
    add(menu("Help", "HelpMenu"),
        {"ActionUserGuide", nullptr, "ActionSupport", "ActionWebsite", nullptr, "ActionAbout"});

    // Two right-click menus: one for an idle job, one for a running job; ContextMenu picks between
    // them by the current command states.
    m_idleJobMenu = new QMenu(this);
    m_idleJobMenu->setObjectName(QStringLiteral("IdleJobMenu"));
    add(m_idleJobMenu,
        {"ActionProperties", nullptr, "ActionDuplicate", "ActionRename", "ActionRemove", nullptr,
         "ActionBackup", "ActionRestore", nullptr, "ActionLog"});
    m_activeJobMenu = new QMenu(this);
    m_activeJobMenu->setObjectName(QStringLiteral("ActiveJobMenu"));
    // m_contextPause is the same ActionPause the Run menu holds, so the Pause/Resume text set in
    // ApplyCommandStates shows in both.
    m_contextPause = Action(QStringLiteral("ActionPause"));
    add(m_activeJobMenu,
        {"ActionPause", "ActionCancel", nullptr, "ActionPauseAll", "ActionCancelAll"});
}

// A fixed toolbar with large icons and text under them; it cannot be moved, floated or hidden.
void TfrmMainZembra::BuildToolBar() {
    m_toolBar = addToolBar(Translate(QStringLiteral("Toolbar")));
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(48, 48));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The toggle action is disabled and the window's own context menu is switched off, so the user
    // has no way to hide the toolbar.
    m_toolBar->toggleViewAction()->setEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);

    // New with its drop-down: Create... and Import.
    auto* newMenu = new QMenu(this);
    newMenu->setObjectName(QStringLiteral("NewJobMenu"));
    newMenu->addAction(Action(QStringLiteral("ActionCreate")));
    newMenu->addAction(Action(QStringLiteral("ActionImport")));
    // The New button triggers ActionNewJob; its caption is set after the default action so it
    // reads "New Job" without the action's "...".
    auto* newButton = m_newButton = new QToolButton(m_toolBar);
    newButton->setObjectName(QStringLiteral("btnNewJob"));
    newButton->setDefaultAction(Action(QStringLiteral("ActionNewJob")));
    newButton->setText(Translate(QStringLiteral("New Job")));
    newButton->setMenu(newMenu);
    // A click on the button runs New Job; its arrow opens Create... and Import.
    newButton->setPopupMode(QToolButton::MenuButtonPopup);
    newButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    newButton->setIconSize(QSize(48, 48));
    m_toolBar->addWidget(newButton);
    m_toolBar->addAction(Action(QStringLiteral("ActionRemove")));
    m_toolBar->addAction(Action(QStringLiteral("ActionProperties")));
    m_toolBar->addAction(Action(QStringLiteral("ActionRename")));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(QStringLiteral("ActionBackup")));
    m_toolBar->addAction(Action(QStringLiteral("ActionRestore")));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(QStringLiteral("ActionHistory")));
    // Log with the recent logs under its arrow.
    m_logButton = new QToolButton(m_toolBar);
    m_logButton->setObjectName(QStringLiteral("btnLog"));
    m_logButton->setDefaultAction(Action(QStringLiteral("ActionLog")));
    m_logButton->setMenu(m_recentLogs);
    m_logButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_logButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_logButton->setIconSize(QSize(48, 48));
    m_toolBar->addWidget(m_logButton);
    // The expanding spacer pushes Options and About to the right end of the toolbar.
    auto* spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    m_toolBar->addAction(Action(QStringLiteral("ActionOptions")));
    m_toolBar->addAction(Action(QStringLiteral("ActionAbout")));
    // Only the toolbar caption gets "..."; menus use the action's text, which stays "About".
    Action(QStringLiteral("ActionAbout"))
        ->setIconText(Translate(QStringLiteral("About")) + QStringLiteral("..."));
}

// A vertical splitter with the job list above the events panel; the job list gets three parts of
// any extra height to the events panel's one.
void TfrmMainZembra::BuildCentralArea() {
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    // Neither pane can be dragged down to nothing.
    m_splitter->setChildrenCollapsible(false);
    auto* jobArea = new QWidget(m_splitter);
    jobArea->setObjectName(QStringLiteral("JobPanel"));
    auto* jobLayout = new QVBoxLayout(jobArea);
    jobLayout->setContentsMargins(0, 0, 0, 0);
    m_jobList = new TJobListView(jobArea);
    m_jobList->setAccessibleName(Translate(QStringLiteral("Backup jobs")));
    // The move buttons carry the move actions, so they are enabled and disabled along with
    // ActionMoveUp and ActionMoveDown.
    m_jobList->MoveUpButton()->setDefaultAction(Action(QStringLiteral("ActionMoveUp")));
    m_jobList->MoveDownButton()->setDefaultAction(Action(QStringLiteral("ActionMoveDown")));
    m_jobList->MoveUpButton()->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_jobList->MoveDownButton()->setToolButtonStyle(Qt::ToolButtonIconOnly);
    jobLayout->addWidget(m_jobList);

    auto* eventsArea = new QWidget(m_splitter);
    eventsArea->setObjectName(QStringLiteral("EventsPanel"));
    auto* layout = new QVBoxLayout(eventsArea);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* strip = new QHBoxLayout;
    m_lblEvents = new QLabel(Translate(QStringLiteral("Events")), eventsArea);
    m_lblEvents->setObjectName(QStringLiteral("lblEvents"));
    m_btnSaveEvents = new QPushButton(Translate(QStringLiteral("Save to file...")), eventsArea);
    m_btnSaveEvents->setObjectName(QStringLiteral("btnSaveEvents"));
    connect(m_btnSaveEvents, &QPushButton::clicked, this, &TfrmMainZembra::SaveEventsToFile);
    strip->addWidget(m_lblEvents);
    strip->addStretch();
    strip->addWidget(m_btnSaveEvents);
    layout->addLayout(strip);

    // The events text is read-only and rewritten in full by Refresh, which also sets its scroll
    // position.
    m_memoEvents = new QPlainTextEdit(eventsArea);
    m_memoEvents->setObjectName(QStringLiteral("memoEvents"));
    m_memoEvents->setAccessibleName(Translate(QStringLiteral("Events")));
    m_memoEvents->setReadOnly(true);
    // Lines stay unwrapped, one event per line, and the vertical scroll bar is always shown.
    m_memoEvents->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memoEvents->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_memoEvents);

    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 1);
    setCentralWidget(m_splitter);
}

// Three count panels, a progress panel taking the remaining width and a permanent panel at the
// right with the maker's web address.
void TfrmMainZembra::BuildStatusBar() {
    static const char* const kCaptions[] = {"Jobs", "Running", "Cancelled"};
    for (int i = 0; i < 3; ++i) {
        // A reference into m_statusPanels, so the label created next is stored in the array that
        // StatusTexts reads.
        QLabel*& panel = m_statusPanels[i];
        panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // Room for a four-digit count.
        panel->setMinimumWidth(
            panel->fontMetrics().horizontalAdvance(Translate(QString::fromLatin1(kCaptions[i])) +
                                                   QStringLiteral(": 1000")) +
            8);
        // The width rests on the translated caption: "Jobs: 1000" measured plus 8 pixels.
        statusBar()->addWidget(panel);
    }
    m_progressPanel = new QLabel(this);
    m_progressPanel->setObjectName(QStringLiteral("StatusProgress"));
    statusBar()->addWidget(m_progressPanel, 1);
    m_webPanel = new QLabel(kMakerWebAddress + QStringLiteral("   "), this);
    m_webPanel->setObjectName(QStringLiteral("StatusPanel3"));
    m_webPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->addPermanentWidget(m_webPanel);
}

// The tray menu with Open and Quit is built even when the desktop has no system tray; the tray
// icon itself is made only when one is there, and m_trayIcon otherwise stays null, which Notify
// checks.
void TfrmMainZembra::BuildTrayIcon() {
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("TrayMenu"));
    QAction* open = m_trayOpen = m_trayMenu->addAction(Translate(QStringLiteral("Open")));
    open->setObjectName(QStringLiteral("ActionOpen"));
    connect(open, &QAction::triggered, this, &TfrmMainZembra::ShowWindowProcedure);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(Action(QStringLiteral("ActionQuit")));
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayIcon = new QSystemTrayIcon(windowIcon(), this);
    m_trayIcon->setToolTip(kAppTitle);
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A single or double click on the tray icon opens the window; the right-click menu
                // comes from setContextMenu.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    ShowWindowProcedure();
            });
    m_trayIcon->show();
}

// True when the configuration is not protected; false when the user cancels the password prompt or
// enters a wrong password, the latter after an error message.
bool PasswordAccepted() {
    if (!Options.General.ProtectConfigurationbyPassword)
        return true;
    const std::optional<QString> entered = UserInterface().EnterPassword();
    if (!entered)
        return false;
    // Only the entered text is trimmed: " secret " matches a stored "secret", but the stored
    // password is compared exactly as it is.
    if (entered->trimmed() != Options.General.strProtectConfiguration_Password) {
        TranslatedMessageDlg(Translate(QStringLiteral("Invalid password")), TMsgDlgType::mtError,
                             {TMsgDlgBtn::mbOK});
        return false;
    }
    return true;
}

// Shows, raises and activates the hidden window once the password, if one is required, is
// accepted; nothing happens when the window is already visible.
void TfrmMainZembra::ShowWindowProcedure() {
    // Asked once at a time: a second request while the password is asked changes nothing.
    if (isVisible() || m_askingPassword)
        return;
    // The flag is set around the password prompt, so a second request arriving while it is asked
    // returns at the check above.
    m_askingPassword = true;
    const bool accepted = PasswordAccepted();
    m_askingPassword = false;
    if (!accepted)
        return;
    show();
    raise();
    activateWindow();
}

// The path is kept as the default for the import dialog before the signal is emitted; the queued
// connection made in FormCreate opens the dialog later, from the event loop.
void TfrmMainZembra::RequestImport(const QString& path) {
    m_openJobDefaultPath = path;
    emit ImportJobFileRequested(path);
}

// Handles a message from a second start: copied data tagged for restore versions opens them, other
// copied data is imported only when it names a job file, and a show request with the expected
// parameters opens the hidden window.
void TfrmMainZembra::HandleInstanceMessage(const InstanceMessage& message) {
    if (message.message == InstanceMessage::kCopyData && message.dwData == kRestoreVersionsData) {
        if (!isVisible())
            ShowWindowProcedure();
        // Restore versions open whatever the result of ShowWindowProcedure, and the rows are
        // refreshed afterwards without looking at the disk.
        OpenRestoreVersions(message.text);
        AfterCommand();
        return;
    }
    if (message.message == InstanceMessage::kCopyData) {
        if (!isVisible())
            ShowWindowProcedure();
        if (HasJobFileExtension(message.text))
            RequestImport(message.text);
        return;
    }
    if (message.message == InstanceMessage::kShowWindow &&
        message.wParam == InstanceMessage::kShowWParam &&
        message.lParam == InstanceMessage::kShowLParam && !isVisible())
        ShowWindowProcedure();
}

// Asks before quitting, with a different question when jobs are running; No leaves everything as
// it was.
void TfrmMainZembra::ActionQuitExecute() {
    if (AnyJobActive(m_catalogue)) {
        const QString question = Translate(QStringLiteral("Some jobs are currently running.")) +
                                 QLatin1Char('\n') +
                                 Translate(QStringLiteral("Do you want to cancel them and quit?"));
        if (TranslatedMessageDlg(question, TMsgDlgType::mtConfirmation,
                                 {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == TModalResult::mrNo)
            return;
        // With jobs running, the question is also written to the events panel once the user agreed
        // to cancel them.
        m_memoEvents->appendPlainText(question);
    } else {
        // "%s" in the translated text is replaced by the program's title.
        const QString question =
            Translate(QStringLiteral("Quit %s?")).replace(QStringLiteral("%s"), kAppTitle);
        if (TranslatedMessageDlg(question, TMsgDlgType::mtConfirmation,
                                 {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == TModalResult::mrNo)
            return;
    }
    // The flag has to be set before close(), because closeEvent only ends the program when it is
    // set.
    AppFlags().Quitting = true;
    close();
}

// With the Quitting flag unset, closeEvent turns this close into hiding the window.
void TfrmMainZembra::ActionMinimizeExecute() {
    close();
}

// The window position is saved on every close, hidden or quitting; a close without the Quitting
// flag is refused and only hides the window.
void TfrmMainZembra::closeEvent(QCloseEvent* event) {
    SaveWindowPosition();
    if (!AppFlags().Quitting) {
        event->ignore();
        if (isVisible())
            hide();
        return;
    }
    // Running jobs are cancelled and given a few seconds to stop cleanly.
    if (AnyJobActive(m_catalogue))
        CancelAllAndWait(m_catalogue, 5000);
    event->accept();
    m_shutdownDialog->hide();
    QApplication::quit();
}

// Base handling first, then FormShow on every show, including each reopen from the tray.
void TfrmMainZembra::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FormShow();
}

void TfrmMainZembra::FormShow() {
    // AppFlags is shared by the whole program, so the command-line start action runs only at the
    // first show.
    if (!AppFlags().FirstShowDone) {
        AppFlags().FirstShowDone = true;
        RunStartAction();
    }
    // Called on every show; EnableSchedulerTimer starts the timer only when it is stopped.
    EnableSchedulerTimer();
}

// Carries out the command line's start action; for Restore and Backup every job with exactly that
// name and no status takes part, so duplicate names all run.
void TfrmMainZembra::RunStartAction() {
    const QString name = m_commandLine.JobName();
    switch (StartActionOf(m_commandLine)) {
    case TStartAction::Restore: {
        // The scope holds m_commandDepth while restores start; RefreshJobs looks at the disk only
        // when m_commandDepth is zero.
        const TCommandScope scope(m_commandDepth);
        for (const auto& job : m_catalogue.Jobs())
            if (job->stJobName == name && job->JobStatus.load() == jsNone)
                StartRestore(*job);
        break;
    }
    case TStartAction::Backup:
        // The scheduler's next tick starts them.
        for (const auto& job : m_catalogue.Jobs())
            if (job->stJobName == name && job->JobStatus.load() == jsNone)
                job->JobStatus = jsWaiting;
        break;
    case TStartAction::ImportJobFile:
        RequestImport(m_commandLine.FirstArgument());
        break;
    case TStartAction::RestoreVersions: {
        const TCommandScope scope(m_commandDepth);
        OpenRestoreVersions(m_commandLine.RestoreVersionsPath());
        break;
    }
    case TStartAction::Remove: {
        const TCommandScope scope(m_commandDepth);
        // The rows are rebuilt whenever the remove found a job of that name, whatever else the
        // result says.
        if (RemoveJobAtStart(m_catalogue, name) != TRemoveResult::NoSuchJob)
            ResetJobRows(-1);
        break;
    }
    case TStartAction::None:
        break;
    }
    // Every start action, None included, ends with a refresh that does not look at the disk.
    AfterCommand();
}

void TfrmMainZembra::EnableSchedulerTimer() {
    // The check matters because QTimer::start on a running timer restarts its one-second interval.
    if (!m_schedulerTimer->isActive())
        m_schedulerTimer->start();
}

bool TfrmMainZembra::SchedulerTimerEnabled() const {
    return m_schedulerTimer->isActive();
}

void TfrmMainZembra::SchedulerTick() {
    m_scheduler->Tick();
}

// Lets the scheduler stop and restart its own ticks.
void TfrmMainZembra::SetTimerEnabled(bool enabled) {
    if (enabled)
        EnableSchedulerTimer();
    else
        m_schedulerTimer->stop();
}

// Stores the counts for ShowCounts, moves new events into m_panel (trimmed to the configured line
// limit) and rewrites the events text only when lines were added or dropped from the top.
void TfrmMainZembra::Refresh(const TSchedulerCounts& counts) {
    m_counts = counts;
    ShowCounts();
    const TEventsPanelChange change =
        FlushEvents(EventsLog(), m_panel, Options.Logging.MaxNumberOfLinesInEventsLog);
    if (!change.Appended.isEmpty() || change.RemovedFromTop != 0) {
        QScrollBar* bar = m_memoEvents->verticalScrollBar();
        // The whole text is replaced, which moves the scroll bar, so its position is read first.
        const int keep = bar->value();
        m_memoEvents->setPlainText(m_panel.Lines().join(QLatin1Char('\n')));
        // While the user has focus in the events text the reading position is kept; otherwise it
        // jumps to the newest line at the bottom.
        if (m_memoEvents->hasFocus())
            bar->setValue(keep);
        else
            bar->setValue(bar->maximum());
    }
    // Each refresh from the scheduler also looks at the disk for job changes, and only then is
    // Refreshed emitted.
    RefreshJobs(true);
    emit Refreshed();
}

// Names are compared case-folded, so "Daily" and "DAILY" count as the same job.
bool TfrmMainZembra::RunningElsewhere(const TJob& job) const {
    return m_runningElsewhere.contains(job.stJobName.toCaseFolded());
}

// First drops restore locks whose job has no status any more; then, with lookAtDisk and no command
// running, picks up job changes from disk and which idle jobs other processes hold; last updates
// the rows and command states.
void TfrmMainZembra::RefreshJobs(bool lookAtDisk) {
    // Restores started here end on their own: their locks go with them.
    for (auto it = m_restoreLocks.begin(); it != m_restoreLocks.end();) {
        const bool ended = std::none_of(
            m_catalogue.Jobs().cbegin(), m_catalogue.Jobs().cend(), [&](const auto& job) {
                return job->stJobName == it->first && job->JobStatus.load() != jsNone;
            });
        // erase returns the following entry, so the loop advances on both branches.
        it = ended ? m_restoreLocks.erase(it) : std::next(it);
    }
    if (lookAtDisk && m_commandDepth == 0) {
        // The selected job is remembered by name because PickUpDiskChanges may change the rows.
        const QString selected = SelectedJob() ? SelectedJob()->stJobName : QString();
        const auto inUse = [this](const TJob& job) {
            return job.JobStatus.load() != jsNone || m_restoreLocks.count(job.stJobName) > 0;
        };
        // Jobs that are running or restore-locked here are passed as in use for PickUpDiskChanges.
        const TJobCatalogue::TDiskChanges changes = m_catalogue.PickUpDiskChanges(inUse);
        // Which idle jobs another process runs: they show so, and Backup says so.
        QStringList idle;
        for (const auto& job : m_catalogue.Jobs())
            if (!inUse(*job))
                idle << job->stJobName;
        // held is parallel to idle: held[i] answers for idle[i]; the set is rebuilt on each pass,
        // so a job released elsewhere stops showing as running.
        const QList<bool> held = JobRunLock::heldByOtherProcesses(idle);
        m_runningElsewhere.clear();
        for (qsizetype i = 0; i < idle.size(); ++i)
            if (held[i])
                m_runningElsewhere.insert(idle[i].toCaseFolded());
        if (changes.Any()) {
            m_model->Reset([this](const TJob& job) { return RunningElsewhere(job); });
            int row = -1;
            // The previously selected job is found again by name; with duplicates the last match
            // wins, and row stays -1 when the job is gone.
            for (size_t i = 0; i < m_catalogue.Jobs().size(); ++i)
                if (m_catalogue.Jobs()[i]->stJobName == selected)
                    row = int(i);
            m_jobList->SelectRow(row);
        }
    }
    m_model->Refresh([this](const TJob& job) { return RunningElsewhere(job); });
    UpdateCommandStates();
    UpdateSelectionStatus();
}

// The job of the selected row as the model's JobAt gives it; SelectedStatus treats a null job as
// no selection.
TJob* TfrmMainZembra::SelectedJob() const {
    return m_model->JobAt(m_jobList->SelectedRow());
}

std::optional<TJobStatus> TfrmMainZembra::SelectedStatus() const {
    const TJob* job = SelectedJob();
    if (!job)
        return std::nullopt;
    return job->JobStatus.load();
}

void TfrmMainZembra::UpdateCommandStates() {
    // CommandStates is given the previous states as well as the selected job's status.
    m_states = CommandStates(SelectedStatus(), m_states);
    ApplyCommandStates();
}

// Pushes m_states onto the run actions and JobCommandStates onto the job-editing actions; History,
// Log, the Log button and the whole Edit menu follow IdleSelection.
void TfrmMainZembra::ApplyCommandStates() {
    const bool idle = m_states.IdleSelection;
    Action(QStringLiteral("ActionBackup"))->setEnabled(m_states.Backup);
    Action(QStringLiteral("ActionRestore"))->setEnabled(m_states.Restore);
    Action(QStringLiteral("ActionHistory"))->setEnabled(idle);
    Action(QStringLiteral("ActionLog"))->setEnabled(idle);
    m_logButton->setEnabled(idle);
    m_editMenu->menuAction()->setEnabled(idle);
    QAction* pause = Action(QStringLiteral("ActionPause"));
    pause->setEnabled(m_states.Pause);
    const QString pauseText =
        Translate(m_states.PauseIsResume ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    // Text and icon change only when the text differs, so the theme icon is not looked up again on
    // every refresh.
    if (pause->text() != pauseText) {
        pause->setText(pauseText);
        pause->setIcon(
            ThemeIcon(m_states.PauseIsResume ? "media-playback-start" : "media-playback-pause"));
    }
    Action(QStringLiteral("ActionCancel"))->setEnabled(m_states.Cancel);
    const TJob* job = SelectedJob();
    // The job-editing states depend on the status, on whether the job is a drive image, and on the
    // selected row and the row count.
    const TJobCommandStates jobStates =
        JobCommandStates(SelectedStatus(), job && job->Kind() == TJobKind::DriveImage,
                         m_jobList->SelectedRow(), m_model->rowCount());
    Action(QStringLiteral("ActionProperties"))->setEnabled(jobStates.Properties);
    Action(QStringLiteral("ActionDuplicate"))->setEnabled(jobStates.Duplicate);
    Action(QStringLiteral("ActionRename"))->setEnabled(jobStates.Rename);
    Action(QStringLiteral("ActionRemove"))->setEnabled(jobStates.Remove);
    Action(QStringLiteral("ActionMoveUp"))->setEnabled(jobStates.MoveUp);
    Action(QStringLiteral("ActionMoveDown"))->setEnabled(jobStates.MoveDown);
}

// The progress panel shows "first cell: tooltip" for the selected row when the tooltip is not
// empty, and is emptied otherwise; the label is set only when its text changes.
void TfrmMainZembra::UpdateSelectionStatus() {
    const int row = m_jobList->SelectedRow();
    QString text;
    if (row >= 0 && row < m_model->rowCount()) {
        const TJobRowTexts& texts = m_model->RowTexts(row);
        if (!texts.ToolTip.isEmpty())
            text = texts.Cells[0] + QStringLiteral(": ") + texts.ToolTip;
    }
    if (m_progressPanel->text() != text)
        m_progressPanel->setText(text);
}

// The menu matching the current states; null for TContextMenuKind::None, in which case
// ShowContextMenu shows nothing.
QMenu* TfrmMainZembra::ContextMenu() const {
    switch (m_states.ContextMenu) {
    case TContextMenuKind::IdleJob:
        return m_idleJobMenu;
    case TContextMenuKind::ActiveJob:
        return m_activeJobMenu;
    case TContextMenuKind::None:
        break;
    }
    return nullptr;
}

void TfrmMainZembra::ShowContextMenu(const QPoint& globalPos) {
    if (QMenu* menu = ContextMenu())
        menu->popup(globalPos);
}

// After a command the rows and states are refreshed without looking at the disk.
void TfrmMainZembra::AfterCommand() {
    RefreshJobs(false);
}

// The three count panels' texts in order: jobs, running, cancelled.
QStringList TfrmMainZembra::StatusTexts() const {
    QStringList texts;
    for (const QLabel* panel : m_statusPanels)
        texts << panel->text();
    return texts;
}

void TfrmMainZembra::ShowShutdownCountdown() {
    // A countdown already on screen is left running instead of being started again.
    if (!m_shutdownDialog->isVisible())
        m_shutdownDialog->ShowCountdown();
}

void TfrmMainZembra::CloseForElevatedRestart() {
    // Goes through closeEvent like any close, so the program ends only when AppFlags().Quitting is
    // set; otherwise the window is hidden.
    close();
}

void TfrmMainZembra::Notify(const TSchedulerNotice& notice) {
    // Every notice is a warning except a dropped missed start and a held-back job.
    const bool warning =
        notice.Kind != TNoticeKind::MissedStartDropped && notice.Kind != TNoticeKind::HeldBack;
    // A tray balloon when the tray icon is shown and supports messages; otherwise the platform's
    // notification service.
    if (m_trayIcon && m_trayIcon->isVisible() && QSystemTrayIcon::supportsMessages()) {
        m_trayIcon->showMessage(kAppTitle, notice.Text,
                                warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
        return;
    }
    Platform::current().notifications->notify(kAppTitle, notice.Text, warning);
}

void TfrmMainZembra::SaveEventsToFile() {
    const QString file = QFileDialog::getSaveFileName(
        this, QString(), QString(), Translate(QStringLiteral("Text Files (*.txt)")));
    // An empty name means the dialog was cancelled.
    if (file.isEmpty())
        return;
    // The chosen file is converted to a Windows path for m_panel; an empty result and a failed
    // save both give the same error naming the file as chosen.
    const QString path = Platform::current().toWindows(file);
    if (path.isEmpty() || !m_panel.SaveToFile(path))
        TranslatedMessageDlg(Translate(QStringLiteral("Unable to save the file:")) +
                                 QLatin1Char(' ') + file,
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

} // namespace zembra
