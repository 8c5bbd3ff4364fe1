#include "ui/uMain.h"

#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "core/uStartup.h"
#include "platform/Platform.h"
#include "settings/translation.h"
#include "settings/uOptions.h"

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
    statusBar();
    FormCreate();
}

TfrmMainZembra::~TfrmMainZembra() = default;

void TfrmMainZembra::FormCreate() {
    setWindowTitle(kAppTitle + QLatin1Char(' ') + kAppVersion);
    CreateApplicationDirectories();
    LoadSettingsAndJobs(m_catalogue);
    if (m_commandLine.HasSwitch(QStringLiteral("hide")))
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

void TfrmMainZembra::ShowWindowProcedure() {
    if (isVisible())
        return;
    // The start-up password joins here with the password dialog.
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
    // With no job catalogue yet there is no active job to cancel.
    const QString question =
        Translate(QStringLiteral("Quit %s?")).replace(QStringLiteral("%s"), kAppTitle);
    if (TranslatedMessageDlg(question, TMsgDlgType::mtConfirmation,
                             {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == TModalResult::mrNo)
        return;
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
    event->accept();
    QApplication::quit();
}

void TfrmMainZembra::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FormShow();
}

void TfrmMainZembra::FormShow() {
    if (!AppFlags().FirstShowDone) {
        AppFlags().FirstShowDone = true;
        // Backup, restore and remove of a named job join with the job catalogue.
        if (StartActionOf(m_commandLine) == TStartAction::ImportJobFile)
            RequestImport(m_commandLine.FirstArgument());
    }
    EnableSchedulerTimer();
}

void TfrmMainZembra::EnableSchedulerTimer() {
    if (!m_schedulerTimer->isActive())
        m_schedulerTimer->start();
}

bool TfrmMainZembra::SchedulerTimerEnabled() const {
    return m_schedulerTimer->isActive();
}

void TfrmMainZembra::SchedulerTick() {
    if (AppFlags().Quitting)
        return;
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
