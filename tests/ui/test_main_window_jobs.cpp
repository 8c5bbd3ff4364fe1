// The main window with jobs in it: the rows, the run commands, the menus and the list's mouse
// and keyboard, driven as a user drives them.
#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "base/uEventsLog.h"
#include "core/uJobRows.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "platform/JobRunLock.h"
#include "settings/uOptions.h"
#include "settings/uTranslation.h"
#include "tests/support/Fakes.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/ui/Screenshot.h"
#include "ui/uDialogs.h"
#include "ui/uJobList.h"
#include "ui/uMain.h"
#include "ui/uWizard_FilesBackup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace zembra::test {
namespace {

class MainWindowJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppFlags().Quitting = false;
        AppFlags().Elevated = false;
        AppFlags().FirstShowDone = false;
        for (const char* folder : {"C:\\src", "C:\\dst", "C:\\run", "C:\\out"})
            QDir().mkpath(platform.host(QString::fromUtf8(folder)));
        writeFile(QStringLiteral("C:\\src\\a.txt"), "a");
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(platform.host(QStringLiteral("C:\\run"))));
        QDir().mkpath(platform.host(ApplicationDirectory()));
    }
    void TearDown() override {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        AppFlags().Quitting = false;
        // A wizard shown reaches the reused dialogs; they go before the application object.
        ReleaseDialogs();
    }

    void writeFile(const QString& path, const QByteArray& content) {
        QFile file(platform.host(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Three jobs on the disk, as the window finds them at start: one that never ran, one
    // whose last run had warnings, one cancelled, to a share.
    void writeThreeJobs() {
        TJobCatalogue catalogue;
        const auto add = [&](const char* name) -> TJob_FilesAndFolders& {
            auto job = std::make_unique<TJob_FilesAndFolders>(QString::fromUtf8(name));
            job->DestinationPath = QStringLiteral("C:\\dst");
            job->Settings.Sources.List = {QStringLiteral("C:\\src\\*")};
            job->Settings.Backup.BackupType = btFull;
            catalogue.Jobs().push_back(std::move(job));
            return static_cast<TJob_FilesAndFolders&>(*catalogue.Jobs().back());
        };
        add("Docs");
        TJob_FilesAndFolders& photos = add("Photos");
        photos.LastJobResult.StartTime = kEnd - 0.01;
        photos.LastJobResult.EndTime = kEnd;
        photos.LastJobResult.WarningsCount = 2;
        TJob_FilesAndFolders& music = add("Music");
        music.DestinationPath = QStringLiteral("\\\\nas\\backup\\Ann");
        music.DestinationType = dtNetwork;
        music.LastJobResult.StartTime = kEnd - 0.01;
        music.LastJobResult.EndTime = kEnd;
        music.LastJobResult.Cancelled = true;
        for (const auto& job : catalogue.Jobs())
            ASSERT_TRUE(job->SaveLocalJobFile(LocalJobFilePath(job->stJobName)));
        ASSERT_TRUE(catalogue.Save());
    }

    static QString cell(TfrmMainZembra& window, int row, int column, int role = Qt::DisplayRole) {
        const TJobListModel& model = window.JobListModel();
        return model.data(model.index(row, column), role).toString();
    }
    static TJob& job(TfrmMainZembra& window, int row) {
        return *window.Catalogue().Jobs()[size_t(row)];
    }
    static void trigger(TfrmMainZembra& window, const char* action) {
        QAction* a = window.Action(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
    }
    // Waits (really) until `done` holds, at most 20 s.
    static bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 4000 && !done(); ++i)
            QThread::msleep(5);
        return done();
    }

    const TDateTime kEnd = ToTDateTime(QDateTime(QDate(2026, 12, 6), QTime(14, 5)));
    TestPlatform platform;

private:
    QByteArray m_runtime;
};

TEST_F(MainWindowJobsTest, ThreeJobsShowTheirRowsCountsAndColours) {
    writeThreeJobs();
    TfrmMainZembra window{TCommandLine(QStringList())};
    window.show();
    window.SchedulerTick();
    ASSERT_EQ(window.JobListModel().rowCount(), 3);
    const QString end = DateTimeText(FromTDateTime(kEnd), QLocale());
    const QStringList expected[] = {
        {QStringLiteral("Docs"), QStringLiteral("Backup to C:\\dst"), QStringLiteral("Ready"),
         QStringLiteral("Never started")},
        {QStringLiteral("Photos"), QStringLiteral("Backup to C:\\dst"), QStringLiteral("Ready"),
         QStringLiteral("Finished with warnings on ") + end},
        {QStringLiteral("Music"), QStringLiteral("Backup to \\\\nas\\backup\\Ann"),
         QStringLiteral("Ready"), QStringLiteral("Cancelled on ") + end},
    };
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(cell(window, row, column), expected[row][column]);
            // What a screen reader reads is what the row shows.
            EXPECT_EQ(cell(window, row, column, Qt::AccessibleTextRole), expected[row][column]);
        }
    const TJobListModel& model = window.JobListModel();
    EXPECT_EQ(model.data(model.index(1, 3), Qt::ForegroundRole).value<QColor>(),
              QColor(173, 128, 40));
    EXPECT_EQ(model.data(model.index(2, 3), Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Last Result"));
    EXPECT_EQ(window.StatusTexts(),
              (QStringList{QStringLiteral("Jobs: 3"), QStringLiteral("Running: 0"),
                           QStringLiteral("Cancelled: 1")}));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("StatusPanel3"))->text(),
              kMakerWebAddress + QStringLiteral("   "));
    EXPECT_EQ(window.JobList().verticalHeader()->defaultSectionSize(),
              TJobListView::RowHeight(&window.JobList()));

    // Nothing selected: no context menu, no run command on a job.
    EXPECT_EQ(window.ContextMenu(), nullptr);
    for (const char* name : {"ActionBackup", "ActionRestore", "ActionPause", "ActionCancel",
                             "ActionLog", "ActionHistory"})
        EXPECT_FALSE(window.Action(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_TRUE(window.Action(QStringLiteral("ActionCancelAll"))->isEnabled());
    // The job commands that need a job are off; New, Import and Options are not.
    for (const char* name : {"ActionProperties", "ActionRemove", "ActionRename"})
        EXPECT_FALSE(window.Action(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_TRUE(window.Action(QStringLiteral("ActionNewJob"))->isEnabled());
    EXPECT_TRUE(window.Action(QStringLiteral("ActionOptions"))->isEnabled());
}

// Backup on a selected job: Waiting, Running with the file and its percentage, then Finished;
// on a long run Pause, Resume and Cancel, each shown in the row and the menus.
TEST_F(MainWindowJobsTest, BackupPauseResumeAndCancelShowInTheRow) {
    writeThreeJobs();
    // Large enough for two chunks of a copy: the first reports 40%.
    writeFile(QStringLiteral("C:\\src\\big.bin"), QByteArray(20 << 20, 'x'));
    std::atomic<bool> reached{false};
    std::atomic<bool> release{false};
    platform.faults().onCopyProgress([&](qint64 done, qint64 total) {
        if (done >= total)
            return;
        reached = true;
        while (!release)
            QThread::msleep(2);
    });
    TfrmMainZembra window{TCommandLine(QStringList())};
    window.show();
    window.JobList().SelectRow(0);
    EXPECT_EQ(window.ContextMenu(), window.IdleJobMenu());
    trigger(window, "ActionBackup");
    EXPECT_EQ(cell(window, 0, 2), QStringLiteral("Waiting"));
    EXPECT_EQ(cell(window, 0, 3), QString());
    EXPECT_TRUE(window.Action(QStringLiteral("ActionPause"))->isEnabled());
    EXPECT_FALSE(window.Action(QStringLiteral("ActionBackup"))->isEnabled());

    window.SchedulerTick(); // starts it
    ASSERT_TRUE(waitFor([&] { return reached.load(); }));
    window.SchedulerTick();
    EXPECT_EQ(cell(window, 0, 1), QStringLiteral("Copying big.bin"));
    EXPECT_EQ(cell(window, 0, 2), QStringLiteral("Running"));
    EXPECT_EQ(cell(window, 0, 3), QStringLiteral("40%"));
    EXPECT_TRUE(cell(window, 0, 3, Qt::ToolTipRole).contains(QStringLiteral("Files: ")));
    EXPECT_EQ(window.ContextMenu(), window.ActiveJobMenu());
    EXPECT_EQ(window.StatusTexts()[1], QStringLiteral("Running: 1"));

    trigger(window, "ActionPause");
    EXPECT_EQ(cell(window, 0, 2), QStringLiteral("Paused"));
    EXPECT_EQ(window.Action(QStringLiteral("ActionPause"))->text(), QStringLiteral("Resume"));
    trigger(window, "ActionPause");
    EXPECT_EQ(cell(window, 0, 2), QStringLiteral("Running"));
    EXPECT_EQ(window.Action(QStringLiteral("ActionPause"))->text(), QStringLiteral("Pause"));

    trigger(window, "ActionCancel");
    EXPECT_EQ(cell(window, 0, 2), QStringLiteral("Cancelling"));
    release = true;
    job(window, 0).WaitForWorker();
    window.SchedulerTick();
    EXPECT_EQ(cell(window, 0, 2), QStringLiteral("Ready"));
    EXPECT_TRUE(cell(window, 0, 3).startsWith(QStringLiteral("Cancelled on ")));

    // A run to its end.
    platform.faults().onCopyProgress({});
    platform.clock().advanceMs(2000);
    trigger(window, "ActionBackup");
    window.SchedulerTick();
    job(window, 0).WaitForWorker();
    window.SchedulerTick();
    // The cancelled run's set is cleaned up with a warning line, or not: either ending shows.
    const QString ended = cell(window, 0, 3);
    EXPECT_TRUE(ended.startsWith(QStringLiteral("Finished on ")) ||
                ended.startsWith(QStringLiteral("Finished with warnings on ")))
        << ended.toStdString();
    const QColor colour = window.JobListModel()
                              .data(window.JobListModel().index(0, 3), Qt::ForegroundRole)
                              .value<QColor>();
    EXPECT_TRUE(colour == QColor(0, 128, 0) || colour == QColor(173, 128, 40));
    EXPECT_TRUE(window.Action(QStringLiteral("ActionBackup"))->isEnabled());
}

// Log opens the newest run log, History the exported history, the recent logs hold the newest
// 30 with ":" for ";", and a missing log file is said.
TEST_F(MainWindowJobsTest, LogHistoryAndRecentLogsOpenTheLogViewer) {
    writeThreeJobs();
    TfrmMainZembra window{TCommandLine(QStringList())};
    window.show();
    window.JobList().SelectRow(0);
    trigger(window, "ActionBackup");
    window.SchedulerTick();
    job(window, 0).WaitForWorker();
    window.SchedulerTick();
    TJob& docs = job(window, 0);
    ASSERT_EQ(docs.LogList.size(), 1);

    ScriptedUserInterface& ui = platform.ui();
    trigger(window, "ActionLog");
    ASSERT_EQ(ui.reportsOpened.size(), 1);
    EXPECT_EQ(ui.reportsOpened[0].first,
              JobLogFilePath(Options.Logging.PathForLogFiles, QStringLiteral("Docs"),
                             docs.LogList.last()));
    EXPECT_TRUE(ui.reportsOpened[0].second);
    trigger(window, "ActionHistory");
    ASSERT_EQ(ui.reportsOpened.size(), 2);
    EXPECT_TRUE(ui.reportsOpened[1].first.endsWith(QStringLiteral("\\history - Docs.txt")));
    EXPECT_FALSE(ui.reportsOpened[1].second);
    EXPECT_TRUE(platform.platform().fileSystem->fileExists(ui.reportsOpened[1].first));

    for (int i = 1; i <= 34; ++i)
        docs.LogList << QStringLiteral("2026-11-%1 10;00;00").arg(i, 2, 10, QLatin1Char('0'));
    window.FillRecentLogs();
    const QList<QAction*> items = window.RecentLogsMenu()->actions();
    ASSERT_EQ(items.size(), 30);
    EXPECT_EQ(items.first()->text(), QStringLiteral("2026-11-05 10:00:00"));
    EXPECT_EQ(items.last()->text(), QStringLiteral("2026-11-34 10:00:00"));
    ui.requests.clear();
    items.first()->trigger();
    ASSERT_EQ(ui.requests.size(), 1);
    EXPECT_EQ(ui.requests[0].Text,
              QStringLiteral("Log file does not exist: ") +
                  JobLogFilePath(Options.Logging.PathForLogFiles, QStringLiteral("Docs"),
                                 QStringLiteral("2026-11-05 10;00;00")));
    EXPECT_EQ(ui.requests[0].Caption, kAppTitle);
    EXPECT_EQ(ui.reportsOpened.size(), 2);
}

// Restore through the chooser: the folder, the point, and the files back.
TEST_F(MainWindowJobsTest, RestoreGoesThroughTheChooser) {
    writeThreeJobs();
    TfrmMainZembra window{TCommandLine(QStringList())};
    window.show();
    window.JobList().SelectRow(0);
    trigger(window, "ActionBackup");
    window.SchedulerTick();
    job(window, 0).WaitForWorker();
    window.SchedulerTick();

    ScriptedUserInterface& ui = platform.ui();
    ui.folderAnswer = QStringLiteral("C:\\out");
    ui.pointAnswer = 0;
    trigger(window, "ActionRestore");
    ASSERT_EQ(ui.shownPoints.size(), 1);
    EXPECT_EQ(ui.shownPoints[0].size(), 1);
    job(window, 0).WaitForWorker();
    window.SchedulerTick();
    EXPECT_TRUE(QFile::exists(platform.host(QStringLiteral("C:\\out\\src\\a.txt"))));
    EXPECT_EQ(cell(window, 0, 2), QStringLiteral("Ready"));
}

// Commands refuse while a tick runs (a modal dialog inside it lets the user act).
TEST_F(MainWindowJobsTest, CommandsDuringATickShowTheBusyMessage) {
    writeThreeJobs();
    TfrmMainZembra window{TCommandLine(QStringList())};
    window.show();
    window.JobList().SelectRow(1);
    bool once = false;
    QObject::connect(&window, &TfrmMainZembra::Refreshed, &window, [&] {
        if (std::exchange(once, true))
            return;
        window.ActionBackupExecute();
    });
    window.SchedulerTick();
    ASSERT_EQ(platform.ui().requests.size(), 1);
    EXPECT_EQ(platform.ui().requests[0].Text, BusyMessageText());
    EXPECT_EQ(job(window, 1).JobStatus.load(), jsNone);
}

// The list from the mouse and the keyboard: a right click on an empty area clears the
// selection (and offers no menu), the arrows and Home/End move, Enter asks for Properties.
TEST_F(MainWindowJobsTest, TheListAnswersTheMouseAndTheKeyboard) {
    writeThreeJobs();
    TfrmMainZembra window{TCommandLine(QStringList())};
    window.resize(900, 600);
    window.show();
    TJobListView& list = window.JobList();
    QWidget* viewport = list.viewport();
    const QRect second = list.visualRect(window.JobListModel().index(1, 1));
    QTest::mousePress(viewport, Qt::RightButton, {}, second.center());
    EXPECT_EQ(list.SelectedRow(), 1);
    EXPECT_EQ(window.ContextMenu(), window.IdleJobMenu());
    QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(10, viewport->height() - 5));
    EXPECT_EQ(list.SelectedRow(), -1);
    EXPECT_EQ(window.ContextMenu(), nullptr);
    EXPECT_FALSE(window.Action(QStringLiteral("ActionBackup"))->isEnabled());

    list.setFocus();
    list.SelectRow(0);
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.SelectedRow(), 1);
    QTest::keyClick(&list, Qt::Key_Up);
    EXPECT_EQ(list.SelectedRow(), 0);
    QTest::keyClick(&list, Qt::Key_End);
    EXPECT_EQ(list.SelectedRow(), 2);
    QTest::keyClick(&list, Qt::Key_Home);
    EXPECT_EQ(list.SelectedRow(), 0);
    int properties = 0;
    int menus = 0;
    QObject::connect(&list, &TJobListView::PropertiesRequested, [&] { ++properties; });
    QObject::connect(&list, &TJobListView::ContextMenuRequested, [&] { ++menus; });
    // Enter opens the job's settings in its wizard.
    bool wizardShown = false;
    QTimer::singleShot(0, &window, [&] {
        wizardShown = window.FilesWizard().isVisible();
        window.FilesWizard().reject();
    });
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_TRUE(wizardShown);
    QTest::keyClick(&list, Qt::Key_F10, Qt::ShiftModifier);
    QTest::keyClick(&list, Qt::Key_Menu);
    EXPECT_EQ(properties, 1);
    EXPECT_EQ(menus, 2);
}

// zembra-cli beside the open window: a job it makes appears, a run another process holds the
// lock for shows as running there (and Backup says so instead of starting a second run), the
// result of its run shows when it ends, and the window's own jobs stay in the list.
TEST_F(MainWindowJobsTest, RunsAndJobsOfZembraCliShowInTheWindow) {
    writeThreeJobs();
    TfrmMainZembra window{TCommandLine(QStringList())};
    window.show();
    window.SchedulerTick();
    const QString root = platform.root();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home/.local/share"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), platform.host(QStringLiteral("C:\\run")));
    env.insert(QStringLiteral("ZEMBRA_DRIVES"), QStringLiteral("C:=") + root);
    const auto cli = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZEMBRA_CLI_EXE), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    cli({QStringLiteral("new"), QStringLiteral("Cli"), QStringLiteral("--source"),
         QStringLiteral("C:\\src"), QStringLiteral("--to"), QStringLiteral("C:\\dst")});
    window.SchedulerTick();
    ASSERT_EQ(window.JobListModel().rowCount(), 4);
    EXPECT_EQ(cell(window, 3, 0), QStringLiteral("Cli"));
    EXPECT_EQ(cell(window, 3, 3), QStringLiteral("Never started"));

    // Another process holds the job's run lock, as a run of zembra-cli does.
    QProcess holder;
    // flock -o: the lock is held by flock alone, not by the command it starts.
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("-o"), JobRunLock::lockPath(QStringLiteral("Cli")),
                  QStringLiteral("sleep"), QStringLiteral("20")});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(
        waitFor([] { return JobRunLock::heldByOtherProcesses({QStringLiteral("Cli")}).value(0); }));
    window.SchedulerTick();
    EXPECT_EQ(cell(window, 3, 1), QStringLiteral("Running in another Zembra Backup process"));
    EXPECT_EQ(cell(window, 3, 2), QStringLiteral("Running"));
    window.JobList().SelectRow(3);
    platform.ui().requests.clear();
    trigger(window, "ActionBackup");
    ASSERT_EQ(platform.ui().requests.size(), 1);
    EXPECT_EQ(platform.ui().requests[0].Text,
              QStringLiteral("The job \"Cli\" is running in another Zembra Backup process."));
    EXPECT_EQ(job(window, 3).JobStatus.load(), jsNone);
    holder.kill();
    holder.waitForFinished();
    // flock's child may not have closed its copy of the lock yet on a busy machine.
    ASSERT_TRUE(waitFor(
        [] { return !JobRunLock::heldByOtherProcesses({QStringLiteral("Cli")}).value(0); }));
    window.SchedulerTick();
    EXPECT_EQ(cell(window, 3, 2), QStringLiteral("Ready"));

    // A whole run of zembra-cli: its result shows at the next tick.
    cli({QStringLiteral("backup"), QStringLiteral("Cli")});
    window.SchedulerTick();
    EXPECT_TRUE(cell(window, 3, 3).startsWith(QStringLiteral("Finished on ")))
        << cell(window, 3, 3).toStdString();
    EXPECT_EQ(job(window, 3).LogList.size(), 1);
    QFile list(platform.host(JobsListFilePath()));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(list.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("Docs"), QStringLiteral("Photos"),
                           QStringLiteral("Music"), QStringLiteral("Cli")}));
}

// A drive image is restored only while nothing runs; quitting while a job runs asks first, and
// the question stays in the events panel.
TEST_F(MainWindowJobsTest, DriveImageRestoreAndQuitWaitForRunningJobs) {
    writeThreeJobs();
    TfrmMainZembra window{TCommandLine(QStringList())};
    auto image = std::make_unique<TJob_DriveImage>(QStringLiteral("System"));
    image->DestinationPath = QStringLiteral("C:\\dst");
    window.Catalogue().Jobs().push_back(std::move(image));
    window.show();
    window.SchedulerTick();
    // A run of another job (its worker is not needed to be counted as running).
    job(window, 0).JobStatus = jsRunning;
    window.JobList().SelectRow(3);
    ScriptedUserInterface& ui = platform.ui();
    trigger(window, "ActionRestore");
    ASSERT_EQ(ui.requests.size(), 1);
    EXPECT_EQ(ui.requests[0].Text, QStringLiteral("Some jobs are currently running."));
    EXPECT_EQ(ui.requests[0].Kind, TMsgDlgType::mtError);
    EXPECT_EQ(ui.restoreGuidesShown, 0);

    ui.requests.clear();
    ui.answers = {TModalResult::mrNo};
    window.ActionQuitExecute();
    ASSERT_EQ(ui.requests.size(), 1);
    EXPECT_EQ(
        ui.requests[0].Text,
        QStringLiteral("Some jobs are currently running.\nDo you want to cancel them and quit?"));
    EXPECT_FALSE(AppFlags().Quitting);
    EXPECT_EQ(job(window, 0).JobStatus.load(), jsRunning);
    job(window, 0).JobStatus = jsNone;
}

// Pictures for the README (scripts/screenshots): the window with jobs in different states, the
// Run menu, a job's context menu and the notification-area menu.
TEST_F(MainWindowJobsTest, Screenshots) {
    if (qEnvironmentVariableIsEmpty("ZEMBRA_SCREENSHOT_DIR"))
        GTEST_SKIP() << "pictures only for scripts/screenshots";
    TJobCatalogue catalogue;
    const auto add = [&](const char* name, const char* destination) -> TJob& {
        auto job = std::make_unique<TJob_FilesAndFolders>(QString::fromUtf8(name));
        job->DestinationPath = QString::fromUtf8(destination);
        job->Settings.Sources.List = {QStringLiteral("C:\\src\\*")};
        catalogue.Jobs().push_back(std::move(job));
        return *catalogue.Jobs().back();
    };
    add("Documents", "E:\\Backups").LastJobResult = {kEnd - 0.01, kEnd, {}, false, 0, 0};
    add("Photos", "C:\\dst");
    add("Music", "E:\\Backups").LastJobResult = {kEnd - 0.02, kEnd - 0.01, {}, false, 0, 3};
    add("Projects", "\\\\nas\\backup\\Ann").LastJobResult = {kEnd - 1, kEnd - 0.9, {}, true, 1, 0};
    add("Archive", "E:\\Backups");
    for (const auto& job : catalogue.Jobs())
        ASSERT_TRUE(job->SaveLocalJobFile(LocalJobFilePath(job->stJobName)));
    ASSERT_TRUE(catalogue.Save());
    writeFile(QStringLiteral("C:\\src\\Holiday 2026.mkv"), QByteArray(20 << 20, 'x'));
    std::atomic<bool> reached{false};
    std::atomic<bool> release{false};
    platform.faults().onCopyProgress([&](qint64 done, qint64 total) {
        if (done >= total)
            return;
        reached = true;
        while (!release)
            QThread::msleep(2);
    });

    TfrmMainZembra window{TCommandLine(QStringList())};
    window.resize(1060, 600);
    window.show();
    window.JobList().SelectRow(1);
    trigger(window, "ActionBackup");
    window.SchedulerTick();
    ASSERT_TRUE(waitFor([&] { return reached.load(); }));
    window.SchedulerTick();
    QApplication::processEvents();
    SaveScreenshotIfAsked(window, "main-window");

    // A menu drawn where it opens, with the window behind it.
    const auto withMenu = [&](QMenu* menu, const QPoint& at, const char* name) {
        menu->popup(at);
        QTest::qWait(200);
        QScreen* screen = window.screen();
        const QRect area = window.frameGeometry().united(menu->geometry());
        const QPixmap picture =
            QGuiApplication::platformName() == QLatin1String("xcb")
                ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                : menu->grab();
        picture.save(QDir(qEnvironmentVariable("ZEMBRA_SCREENSHOT_DIR"))
                         .filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
        menu->hide();
    };
    QMenu* run = window.menuBar()->findChild<QMenu*>(QStringLiteral("RunMenu"));
    ASSERT_NE(run, nullptr);
    window.menuBar()->setActiveAction(run->menuAction());
    QTest::qWait(200);
    {
        const QRect area = window.frameGeometry().united(run->geometry());
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            window.screen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(QDir(qEnvironmentVariable("ZEMBRA_SCREENSHOT_DIR"))
                          .filePath(QStringLiteral("main-window-run-menu.png")));
        else
            run->grab().save(QDir(qEnvironmentVariable("ZEMBRA_SCREENSHOT_DIR"))
                                 .filePath(QStringLiteral("main-window-run-menu.png")));
        run->hide();
    }
    window.JobList().SelectRow(2);
    const QRect row = window.JobList().visualRect(window.JobListModel().index(2, 1));
    withMenu(window.ContextMenu(), window.JobList().viewport()->mapToGlobal(row.center()),
             "main-window-context-menu");
    // The notification area is the desktop's: the menu alone.
    window.TrayMenu()->popup(QPoint(900, 100));
    QTest::qWait(200);
    SaveScreenshotIfAsked(*window.TrayMenu(), "main-window-tray-menu");
    window.TrayMenu()->hide();

    // The window in German and in French, chosen from the language menu as a user does: the
    // longer texts are not cut off.
    QFile shipped(QCoreApplication::applicationDirPath() + QStringLiteral("/transl.dt"));
    if (shipped.open(QIODevice::ReadOnly)) {
        platform.writeProgramFile(QStringLiteral("transl.dt"), shipped.readAll());
        LoadTranslation();
        for (const auto& [code, name] :
             {std::pair{"de", "main-window-de"}, std::pair{"fr", "main-window-fr"}}) {
            const QList<QStringList>& table = Options.Language.Translations;
            for (qsizetype i = 0; i < table.size(); ++i)
                if (table[i].value(1) == QString::fromLatin1(code))
                    window.ChooseLanguage(int(i));
            window.SchedulerTick();
            QApplication::processEvents();
            SaveScreenshotIfAsked(window, name);
        }
        window.ChooseLanguage(0);
    }

    release = true;
    job(window, 1).WaitForWorker();
}

} // namespace
} // namespace zembra::test
