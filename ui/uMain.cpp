#include "ui/uMain.h"

#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "core/uStartup.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "platform/Platform.h"
#include "settings/translation.h"
#include "settings/uOptions.h"
#include "ui/uPCshutdownDialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace zembra {

namespace {

// The program's icon, drawn rather than shipped: a disc with a "Z".
QIcon appIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2a, 0x7a, 0xb8));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 60, 60);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(40);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Z"));
    return QIcon(pixmap);
}

} // namespace

TfrmMainZembra::TfrmMainZembra(TCommandLine commandLine, QWidget* parent)
    : QMainWindow(parent), m_commandLine(std::move(commandLine)) {
    setObjectName(QStringLiteral("frmMainZembra"));
    setWindowIcon(appIcon());
    resize(900, 600);
    m_schedulerTimer = new QTimer(this);
    m_schedulerTimer->setInterval(1000);
    connect(m_schedulerTimer, &QTimer::timeout, this, &TfrmMainZembra::SchedulerTick);
    BuildMenus();
    BuildEventsPanel();
    BuildTrayIcon();
    for (QLabel*& panel : m_statusPanels) {
        panel = new QLabel(this);
        statusBar()->addWidget(panel);
    }
    m_shutdownDialog = new TfrmPCshutdownDialog(this);
    connect(m_shutdownDialog, &TfrmPCshutdownDialog::ShutdownCancelled, this,
            [this] { m_scheduler->CancelShutdown(); });
    // The system is going down; without the session ending us (a stand-in), we end ourselves.
    connect(m_shutdownDialog, &TfrmPCshutdownDialog::PoweredOff, this, [this] { close(); });
    FormCreate();
}

TfrmMainZembra::~TfrmMainZembra() = default;

void TfrmMainZembra::FormCreate() {
    setWindowTitle(kAppTitle + QLatin1Char(' ') + kAppVersion);
    CreateApplicationDirectories();
    LoadSettingsAndJobs(m_catalogue);
    const bool hidden = m_commandLine.HasSwitch(QStringLiteral("hide"));
    m_scheduler = std::make_unique<TScheduler>(
        m_catalogue, static_cast<ISchedulerHost&>(*this),
        TSchedulerSetup{QCoreApplication::applicationFilePath(), hidden});
    if (hidden)
        EnableSchedulerTimer();
}

void TfrmMainZembra::BuildMenus() {
    QMenu* file = menuBar()->addMenu(Translate(QStringLiteral("File")));
    QAction* minimize = file->addAction(Translate(QStringLiteral("Minimize")));
    minimize->setObjectName(QStringLiteral("ActionMinimize"));
    connect(minimize, &QAction::triggered, this, &TfrmMainZembra::ActionMinimizeExecute);
    QAction* quit = file->addAction(Translate(QStringLiteral("Quit")));
    quit->setObjectName(QStringLiteral("ActionQuit"));
    connect(quit, &QAction::triggered, this, &TfrmMainZembra::ActionQuitExecute);
}

void TfrmMainZembra::BuildEventsPanel() {
    auto* splitter = new QSplitter(Qt::Vertical, this);
    // The job list takes the upper part; it joins with the job catalogue.
    auto* jobArea = new QWidget(splitter);
    jobArea->setObjectName(QStringLiteral("JobPanel"));

    auto* eventsArea = new QWidget(splitter);
    auto* layout = new QVBoxLayout(eventsArea);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* strip = new QHBoxLayout;
    auto* title = new QLabel(Translate(QStringLiteral("Events")), eventsArea);
    title->setObjectName(QStringLiteral("lblEvents"));
    auto* save = new QPushButton(Translate(QStringLiteral("Save to file...")), eventsArea);
    save->setObjectName(QStringLiteral("btnSaveEvents"));
    connect(save, &QPushButton::clicked, this, &TfrmMainZembra::SaveEventsToFile);
    strip->addWidget(title);
    strip->addStretch();
    strip->addWidget(save);
    layout->addLayout(strip);

    m_memoEvents = new QPlainTextEdit(eventsArea);
    m_memoEvents->setObjectName(QStringLiteral("memoEvents"));
    m_memoEvents->setReadOnly(true);
    m_memoEvents->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memoEvents->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_memoEvents);

    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
}

void TfrmMainZembra::BuildTrayIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayIcon = new QSystemTrayIcon(windowIcon(), this);
    m_trayIcon->setToolTip(kAppTitle);
    auto* menu = new QMenu(this);
    connect(menu->addAction(Translate(QStringLiteral("Open"))), &QAction::triggered, this,
            &TfrmMainZembra::ShowWindowProcedure);
    menu->addSeparator();
    connect(menu->addAction(Translate(QStringLiteral("Quit"))), &QAction::triggered, this,
            &TfrmMainZembra::ActionQuitExecute);
    m_trayIcon->setContextMenu(menu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    ShowWindowProcedure();
            });
    m_trayIcon->show();
}

bool PasswordAccepted() {
    if (!Options.General.ProtectConfigurationbyPassword)
        return true;
    const std::optional<QString> entered = UserInterface().EnterPassword();
    if (!entered)
        return false;
    if (entered->trimmed() != Options.General.strProtectConfiguration_Password) {
        TranslatedMessageDlg(Translate(QStringLiteral("Invalid password")), TMsgDlgType::mtError,
                             {TMsgDlgBtn::mbOK});
        return false;
    }
    return true;
}

void TfrmMainZembra::ShowWindowProcedure() {
    // Asked once at a time: a second request while the password is asked changes nothing.
    if (isVisible() || m_askingPassword)
        return;
    m_askingPassword = true;
    const bool accepted = PasswordAccepted();
    m_askingPassword = false;
    if (!accepted)
        return;
    show();
    raise();
    activateWindow();
}

void TfrmMainZembra::RequestImport(const QString& path) {
    m_openJobDefaultPath = path;
    emit ImportJobFileRequested(path);
}

void TfrmMainZembra::HandleInstanceMessage(const InstanceMessage& message) {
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

void TfrmMainZembra::ActionQuitExecute() {
    if (AnyJobActive(m_catalogue)) {
        const QString question = Translate(QStringLiteral("Some jobs are currently running.")) +
                                 QLatin1Char('\n') +
                                 Translate(QStringLiteral("Do you want to cancel them and quit?"));
        if (TranslatedMessageDlg(question, TMsgDlgType::mtConfirmation,
                                 {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == TModalResult::mrNo)
            return;
        m_memoEvents->appendPlainText(question);
    } else {
        const QString question =
            Translate(QStringLiteral("Quit %s?")).replace(QStringLiteral("%s"), kAppTitle);
        if (TranslatedMessageDlg(question, TMsgDlgType::mtConfirmation,
                                 {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == TModalResult::mrNo)
            return;
    }
    AppFlags().Quitting = true;
    close();
}

void TfrmMainZembra::ActionMinimizeExecute() {
    close();
}

void TfrmMainZembra::closeEvent(QCloseEvent* event) {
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

void TfrmMainZembra::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FormShow();
}

void TfrmMainZembra::FormShow() {
    if (!AppFlags().FirstShowDone) {
        AppFlags().FirstShowDone = true;
        RunStartAction();
    }
    EnableSchedulerTimer();
}

void TfrmMainZembra::RunStartAction() {
    const QString name = m_commandLine.JobName();
    switch (StartActionOf(m_commandLine)) {
    case TStartAction::Restore:
        for (const auto& job : m_catalogue.Jobs()) {
            if (job->stJobName != name)
                continue;
            if (job->Kind() == TJobKind::DriveImage)
                static_cast<TJob_DriveImage&>(*job).Restore();
            else
                static_cast<TJob_FilesAndFolders&>(*job).Restore();
        }
        break;
    case TStartAction::Backup:
        // The scheduler's next tick starts them.
        for (const auto& job : m_catalogue.Jobs())
            if (job->stJobName == name && job->JobStatus.load() == jsNone)
                job->JobStatus = jsWaiting;
        break;
    case TStartAction::ImportJobFile:
        RequestImport(m_commandLine.FirstArgument());
        break;
    case TStartAction::Remove: // joins with the job commands
    case TStartAction::None:
        break;
    }
}

void TfrmMainZembra::EnableSchedulerTimer() {
    if (!m_schedulerTimer->isActive())
        m_schedulerTimer->start();
}

bool TfrmMainZembra::SchedulerTimerEnabled() const {
    return m_schedulerTimer->isActive();
}

void TfrmMainZembra::SchedulerTick() {
    m_scheduler->Tick();
}

void TfrmMainZembra::SetTimerEnabled(bool enabled) {
    if (enabled)
        EnableSchedulerTimer();
    else
        m_schedulerTimer->stop();
}

void TfrmMainZembra::Refresh(const TSchedulerCounts& counts) {
    const int values[] = {counts.Jobs, counts.Active, counts.Cancelled};
    static const char* const kCaptions[] = {"Jobs", "Running", "Cancelled"};
    for (int i = 0; i < 3; ++i) {
        const QString text = Translate(QString::fromLatin1(kCaptions[i])) + QStringLiteral(": ") +
                             QString::number(values[i]);
        if (m_statusPanels[i]->text() != text)
            m_statusPanels[i]->setText(text);
    }
    const TEventsPanelChange change =
        FlushEvents(EventsLog(), m_panel, Options.Logging.MaxNumberOfLinesInEventsLog);
    if (change.Appended.isEmpty() && change.RemovedFromTop == 0)
        return;
    QScrollBar* bar = m_memoEvents->verticalScrollBar();
    const int keep = bar->value();
    m_memoEvents->setPlainText(m_panel.Lines().join(QLatin1Char('\n')));
    if (m_memoEvents->hasFocus())
        bar->setValue(keep);
    else
        bar->setValue(bar->maximum());
}

QStringList TfrmMainZembra::StatusTexts() const {
    QStringList texts;
    for (const QLabel* panel : m_statusPanels)
        texts << panel->text();
    return texts;
}

void TfrmMainZembra::ShowShutdownCountdown() {
    if (!m_shutdownDialog->isVisible())
        m_shutdownDialog->ShowCountdown();
}

void TfrmMainZembra::CloseForElevatedRestart() {
    close();
}

void TfrmMainZembra::Notify(const TSchedulerNotice& notice) {
    const bool warning = notice.Kind != TNoticeKind::MissedStartDropped;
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
    if (file.isEmpty())
        return;
    const QString path = Platform::current().toWindows(file);
    if (path.isEmpty() || !m_panel.SaveToFile(path))
        TranslatedMessageDlg(Translate(QStringLiteral("Unable to save the file:")) +
                                 QLatin1Char(' ') + file,
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

} // namespace zembra
