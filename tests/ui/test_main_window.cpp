/*
 * Tests the main window built from a command line, with a fake platform whose scripted user
 * interface records each message request and answers from a queue. The window, AppFlags(), Options
 * and EventsLog() are used together: construction makes folders and queues events, showing or the
 * hide switch starts the scheduler timer, and each SchedulerTick moves pending events into the
 * events panel. Instance messages from a second start show the window and may hand a job file over
 * through ImportJobFileRequested. Options and AppFlags are global, so a test that changes them can
 * affect later tests.
 */
#include "base/uAppFlags.h"
#include "base/uEventsLog.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"
#include "ui/uMain.h"

#include <QPlainTextEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    // Builds a TCommandLine from the given arguments, empty by default.
    static TCommandLine args(QStringList list = {}) { return TCommandLine(std::move(list)); }

    // Each test gets its own TestPlatform; platform.ui() gives the scripted dialogs' answers and
    // recorded requests.
    test::TestPlatform platform;
};

} // namespace

TEST_F(MainWindowTest, CreationMakesTheFoldersAndCaption) {
    TfrmMainZembra window(args());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zembra Backup 2.5"));
    EXPECT_FALSE(AppFlags().Quitting);
    // The scheduler timer does not run until the window is shown or the hide switch is given.
    EXPECT_FALSE(window.SchedulerTimerEnabled());
    // Application, common application, temporary and log folders.
    EXPECT_EQ(EventsLog().TakePending().size(), 4);
}

TEST_F(MainWindowTest, HideSwitchStartsTheSchedulerAtOnce) {
    TfrmMainZembra window(args({QStringLiteral("/HIDE")}));
    // The hide switch starts the timer without showing the window.
    EXPECT_TRUE(window.SchedulerTimerEnabled());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, ClosingOnlyHidesUntilQuitIsConfirmed) {
    TfrmMainZembra window(args());
    window.show();
    EXPECT_TRUE(window.SchedulerTimerEnabled());
    // Closing only hides; the application keeps running and Quitting stays false.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(AppFlags().Quitting);

    window.show();
    // The scripted dialog answers No, so the window stays and nothing quits.
    platform.ui().answers = {TModalResult::mrNo};
    window.ActionQuitExecute();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(AppFlags().Quitting);
    ASSERT_EQ(platform.ui().requests.size(), 1);
    EXPECT_EQ(platform.ui().requests[0].Text, QStringLiteral("Quit Zembra Backup?"));
    EXPECT_EQ(platform.ui().requests[0].Kind, TMsgDlgType::mtConfirmation);

    platform.ui().answers = {TModalResult::mrYes};
    // A Yes sets Quitting and hides the window.
    window.ActionQuitExecute();
    EXPECT_TRUE(AppFlags().Quitting);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, InstanceMessagesShowTheWindowAndHandOverJobFiles) {
    TfrmMainZembra window(args());
    QSignalSpy imports(&window, &TfrmMainZembra::ImportJobFileRequested);

    // This path and the one at 216 differ only in the case of the extension; here the window is
    // shown but nothing is handed over.
    window.HandleInstanceMessage(InstanceMessage::copyData(QStringLiteral("C:\\jobs\\a.BMJ")));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(imports.count(), 0);

    window.hide();
    InstanceMessage wrong = InstanceMessage::showWindow();
    // A show-window message with lParam 1 is ignored and the window stays hidden.
    wrong.lParam = 1;
    window.HandleInstanceMessage(wrong);
    EXPECT_FALSE(window.isVisible());
    window.HandleInstanceMessage(InstanceMessage::showWindow());
    EXPECT_TRUE(window.isVisible());

    window.hide();
    window.HandleInstanceMessage(InstanceMessage::copyData(QStringLiteral("C:\\jobs\\a.bmj")));
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(imports.count(), 1);
    EXPECT_EQ(imports[0][0].toString(), QStringLiteral("C:\\jobs\\a.bmj"));
    // The handed-over path is also kept as the default for the open-job dialog.
    EXPECT_EQ(window.OpenJobDefaultPath(), QStringLiteral("C:\\jobs\\a.bmj"));
}

// A second start's "--restore-versions PATH" shows the window; a path no job's sources hold is
// said so, and nothing else happens.
TEST_F(MainWindowTest, RestoreVersionsOfAPathNoJobHolds) {
    TfrmMainZembra window(args());
    InstanceMessage message = InstanceMessage::copyData(QStringLiteral("/nowhere/a.txt"));
    // dwData marks the copied path as a restore-versions request instead of a job file.
    message.dwData = kRestoreVersionsData;
    window.HandleInstanceMessage(message);
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(platform.ui().requests.size(), 1);
    EXPECT_EQ(platform.ui().requests[0].Text,
              QStringLiteral("No backup job holds /nowhere/a.txt."));
}

TEST_F(MainWindowTest, JobFileOnTheCommandLineIsImportedAtFirstShowOnly) {
    TfrmMainZembra window(args({QStringLiteral("C:\\a.bmj")}));
    QSignalSpy imports(&window, &TfrmMainZembra::ImportJobFileRequested);
    window.show();
    // Hiding and showing again must not import the command-line job a second time.
    window.hide();
    window.show();
    EXPECT_EQ(imports.count(), 1);
}

TEST_F(MainWindowTest, TickMovesEventsIntoThePanelWithinTheLimit) {
    TfrmMainZembra window(args());
    window.show();
    // With a limit of 3 lines, five events leave only events 2 to 4 in the panel.
    Options.Logging.MaxNumberOfLinesInEventsLog = 3;
    for (int i = 0; i < 5; ++i)
        AddEvent(QStringLiteral("event %1").arg(i));
    window.SchedulerTick();
    auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("memoEvents"));
    ASSERT_NE(memo, nullptr);
    const QStringList shown = memo->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown.last().endsWith(QStringLiteral(": event 4")));
    // The memo's text and the panel's line list must agree.
    EXPECT_EQ(shown, window.EventsPanel().Lines());

    // While quitting no tick runs: events wait in the pending list.
    AppFlags().Quitting = true;
    AddEvent(QStringLiteral("late"));
    window.SchedulerTick();
    EXPECT_EQ(window.EventsPanel().Lines().size(), 3);
    EXPECT_FALSE(window.EventsPanel().Lines().last().endsWith(QStringLiteral("late")));
    EXPECT_EQ(EventsLog().TakePending().size(), 1);
}

// With a protected configuration the window opens only with its password, blanks around it
// forgiven; a wrong one says so, a dismissed dialog says nothing.
TEST_F(MainWindowTest, AProtectedConfigurationOpensOnlyWithItsPassword) {
    TfrmMainZembra window(args({QStringLiteral("/hide")}));
    Options.General.ProtectConfigurationbyPassword = true;
    Options.General.strProtectConfiguration_Password = QStringLiteral("Secret");
    test::ScriptedUserInterface& ui = platform.ui();

    // A reset answer stands for a dismissed password dialog: window stays hidden and no message is
    // shown.
    ui.enteredPassword.reset();
    window.ShowWindowProcedure();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(ui.requests.isEmpty());

    // The case differs from the stored password, so it is refused with an error.
    ui.enteredPassword = QStringLiteral("secret");
    window.ShowWindowProcedure();
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(ui.requests.size(), 1);
    EXPECT_EQ(ui.requests[0].Text, QStringLiteral("Invalid password"));
    EXPECT_EQ(ui.requests[0].Kind, TMsgDlgType::mtError);

    // Blanks around the password are forgiven; the dialog has now been shown once per call, three
    // times.
    ui.enteredPassword = QStringLiteral("  Secret ");
    window.ShowWindowProcedure();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(ui.enterPasswordShown, 3);
    // Options is global, so protection is switched off again for later tests.
    Options.General.ProtectConfigurationbyPassword = false;
}
