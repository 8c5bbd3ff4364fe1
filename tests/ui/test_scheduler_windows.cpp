// The scheduler in the desktop program: a hidden start runs a due job without showing a
// window, and the power-off countdown window counts, powers off or gives way.
#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "engine/uJob_FilesAndFolders.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"
#include "ui/uMain.h"
#include "ui/uPCshutdownDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zembra::test {
namespace {

// Each test builds a main window started with /hide, adds a job that is due at once to its
// catalogue, and steps the scheduler by hand through SchedulerTick.
class SchedulerWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These flags are global; the countdown test sets Quitting, so they are reset before each
        // test and Quitting again after.
        AppFlags().Quitting = false;
        AppFlags().Elevated = false;
        for (const char* folder : {"C:\\src", "C:\\dst", "C:\\run"})
            QDir().mkpath(platform.host(QString::fromUtf8(folder)));
        QFile file(platform.host(QStringLiteral("C:\\src\\a.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a");
        // XDG_RUNTIME_DIR points into the test's host tree for the test; TearDown puts back the
        // saved value.
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(platform.host(QStringLiteral("C:\\run"))));
        // The clock is one second past the job's 18:00:00 slot.
        platform.clock().set(QDateTime(QDate(2027, 3, 2), QTime(18, 0, 1)));
    }
    void TearDown() override {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        AppFlags().Quitting = false;
    }

    // A job due at the clock's 18:00:00, added to the window's catalogue.
    TJob_FilesAndFolders& addDueJob(TfrmMainZembra& window, bool powerOff = false) {
        auto job = std::make_unique<TJob_FilesAndFolders>(QStringLiteral("Evening"));
        job->DestinationPath = QStringLiteral("C:\\dst");
        job->Settings.Sources.List = {QStringLiteral("C:\\src\\*")};
        job->Settings.Backup.BackupType = btSync;
        TSchedulingSettings& s = job->SchedulingSettings;
        s.SchedulingType = stDaysOfWeek;
        // All seven days, indexed 1 to 7, are enabled, so the slot is due whatever weekday the
        // clock falls on.
        for (int d = 1; d <= 7; ++d)
            s.DaysOfWeek[d] = true;
        s.TimeTable = {QStringLiteral("18:00:00")};
        s.ShutdownPCInTheEnd = powerOff;
        // The last start is a day before the clock, so today's 18:00:00 slot has not run yet and
        // is due.
        job->LastJobResult.StartTime = ToTDateTime(QDateTime(QDate(2027, 3, 1), QTime(18, 0, 1)));
        // The reference is taken before the move. The unique_ptr keeps the object at the same
        // address, so the reference stays valid while the catalogue owns the job.
        TJob_FilesAndFolders& ref = *job;
        window.Catalogue().Jobs().push_back(std::move(job));
        return ref;
    }
    // The scheduler's timer fires: one tick, and the run it starts ends.
    void tickAndFinish(TfrmMainZembra& window, TJob& job) {
        window.SchedulerTick();
        job.WaitForWorker();
        // The clock is moved forward one second so the next tick sees a later time than the run
        // did.
        platform.clock().advanceMs(1000);
    }

    TestPlatform platform;

private:
    QByteArray m_runtime;
};

TEST_F(SchedulerWindowsTest, AHiddenStartRunsADueJobWithoutShowingAWindow) {
    TfrmMainZembra window(TCommandLine({QStringLiteral("/hide")}));
    ASSERT_TRUE(window.SchedulerTimerEnabled());
    TJob& job = addDueJob(window);
    tickAndFinish(window, job);
    // A second tick after the run has finished must still show no window.
    window.SchedulerTick();
    EXPECT_TRUE(QFile::exists(platform.host(QStringLiteral("C:\\dst\\Evening\\src\\a.txt"))));
    EXPECT_FALSE(job.LastJobResult.Cancelled);
    // Every top-level widget is checked, not just the main window.
    for (const QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible()) << widget->objectName().toStdString();
    EXPECT_EQ(window.StatusTexts(),
              (QStringList{QStringLiteral("Jobs: 1"), QStringLiteral("Running: 0"),
                           QStringLiteral("Cancelled: 0")}));
    EXPECT_TRUE(window.EventsPanel()
                    .Lines()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Starting the \"Evening\" backup.")));
}

TEST_F(SchedulerWindowsTest, TheCountdownPowersOffOrGivesWay) {
    TfrmMainZembra window(TCommandLine({QStringLiteral("/hide")}));
    TJob& job = addDueJob(window, true);
    TfrmPCshutdownDialog& dialog = window.ShutdownDialog();
    tickAndFinish(window, job); // the day's last run
    // Every job idle: the countdown, at the latest at the next tick (a run that ends within its
    // own tick is seen idle by that tick).
    window.SchedulerTick();
    ASSERT_TRUE(dialog.isVisible());
    // The scheduler timer is stopped while the countdown is shown.
    EXPECT_FALSE(window.SchedulerTimerEnabled());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Warning!"));
    auto* message = dialog.findChild<QLabel*>(QStringLiteral("lblMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().contains(QStringLiteral("after 60 seconds")));
    // Each call counts down one second: 60 − 15 = 45.
    for (int i = 0; i < 15; ++i)
        dialog.Timer1Timer();
    EXPECT_TRUE(message->text().contains(QStringLiteral("after 45 seconds")));
    // The repository's screenshot script asks for a picture of the window.
    if (const QString dir = qEnvironmentVariable("ZEMBRA_SCREENSHOT_DIR"); !dir.isEmpty())
        dialog.grab().save(QDir(dir).filePath(QStringLiteral("shutdown-countdown.png")));

    // Cancel: no power-off, scheduling resumes, a later showing starts from the full minute.
    dialog.findChild<QPushButton*>(QStringLiteral("btCancel"))->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(window.Scheduler().ShutdownPending());
    EXPECT_TRUE(window.SchedulerTimerEnabled());
    EXPECT_FALSE(AppFlags().Quitting);
    // The slot has already run today, so this tick finds nothing due and no countdown is shown.
    window.SchedulerTick();
    EXPECT_FALSE(dialog.isVisible());

    // The last start is set back to the day before and the clock moved to 18:00:02, so the slot is
    // due again.
    job.LastJobResult.StartTime = ToTDateTime(QDateTime(QDate(2027, 3, 1), QTime(18, 0, 1)));
    platform.clock().set(QDateTime(QDate(2027, 3, 2), QTime(18, 0, 2)));
    tickAndFinish(window, job);
    window.SchedulerTick();
    ASSERT_TRUE(dialog.isVisible());
    // The countdown restarts from 60, not from the 45 it had reached before Cancel.
    EXPECT_EQ(dialog.Countdown().Remaining(), 60);
    // "Shutdown": the next second powers off, and the program ends.
    QSignalSpy poweredOff(&dialog, &TfrmPCshutdownDialog::PoweredOff);
    dialog.findChild<QPushButton*>(QStringLiteral("btDone"))->click();
    // btDone does not power off at once; the next Timer1Timer call does.
    EXPECT_TRUE(platform.power().requests.isEmpty());
    dialog.Timer1Timer();
    EXPECT_EQ(platform.power().requests, QStringList{QStringLiteral("power off")});
    EXPECT_EQ(poweredOff.count(), 1);
    EXPECT_TRUE(AppFlags().Quitting);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SchedulerWindowsTest, ARefusedPowerOffActsAsCancel) {
    TfrmMainZembra window(TCommandLine({QStringLiteral("/hide")}));
    TJob& job = addDueJob(window, true);
    // The fake platform refuses the power-off request that the countdown will make.
    platform.power().powerOffAnswer = false;
    tickAndFinish(window, job);
    window.SchedulerTick();
    TfrmPCshutdownDialog& dialog = window.ShutdownDialog();
    ASSERT_TRUE(dialog.isVisible());
    dialog.findChild<QPushButton*>(QStringLiteral("btDone"))->click();
    dialog.Timer1Timer();
    // After the refusal the window closes as on Cancel: no quitting flag, scheduling resumes and
    // nothing is left pending.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(AppFlags().Quitting);
    EXPECT_TRUE(window.SchedulerTimerEnabled());
    EXPECT_FALSE(window.Scheduler().ShutdownPending());
}

} // namespace
} // namespace zembra::test
