/*
 * Tests how options pass into the dialog's controls and back, how the excluded-folders memo splits
 * into lines, which message CheckOptions gives first, and what ApplyOptionsDialog does to autorun,
 * process priority and the saved file. Tests that touch files or process state build a
 * test::TestPlatform first, so drive-letter paths map to host folders through platform.host.
 * SetDefaultOptions and LoadOptions fill the global Options, which the dialog functions read and
 * write.
 */
#include "base/uAppInfo.h"
#include "core/uOptionsControls.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Two option sets count as equal when their WriteOptions output matches, with ExcludedDirs
// compared directly as well.
bool SameOptions(const TOptions& a, const TOptions& b) {
    return WriteOptions(a) == WriteOptions(b) && a.ExcludedDirs == b.ExcludedDirs;
}

// Edge values that a round trip that trims, clamps or drops anything would change: a password with
// outer blanks and a non-ASCII letter, the int maximum and minimum, zero, -1, a log path with a
// trailing blank, and an empty folder between two excluded folders.
TOptions Varied() {
    TOptions o;
    o.Language.LanguageOfInterface = QStringLiteral("de");
    o.General.RunProgramAtLogon = true;
    o.General.ProtectConfigurationbyPassword = true;
    o.General.strProtectConfiguration_Password = QStringLiteral(" pass wört ");
    o.General.ProcessPriority = 3;
    o.General.PathForTempFiles = QStringLiteral("C:\\tmp\\ZembraBackupTmp");
    o.Logging.MaxNumberOfLogsForEachJob = -1;
    o.Logging.MaxNumberOfLinesInHistory = 2147483647;
    o.Logging.MaxNumberOfLinesInEventsLog = 0;
    o.Logging.DontLogCopyingInternalFiles = true;
    o.Logging.PathForLogFiles = QStringLiteral("D:\\Logs ");
    o.Processing.RunOnlyOneJobAtATime = true;
    // Written as -2147483647 - 1 to get the int minimum, since the literal 2147483648 does not fit
    // in int.
    o.Processing.IfDestinationNotAvailable_Retry_Times = -2147483647 - 1;
    o.Processing.IfDestinationNotAvailable_Wait_Sec = 9;
    o.Processing.IfDestinationNotAvailable_Then = 1;
    o.Processing.PreventOtherAppsFromWritingDuringZipping = true;
    o.Processing.DontUseBufferingForCopyOperations = true;
    o.Processing.SkipHiddenSystemFiles = true;
    o.Processing.SkipLockedFiles = true;
    o.ExcludedDirs = {QStringLiteral("c:\\proc"), QString(), QStringLiteral("D:\\Data")};
    return o;
}

} // namespace

TEST(OptionsControlsTest, ControlsGiveBackTheOptionsTheyWereFilledWith) {
    test::TestPlatform platform;
    SetDefaultOptions();
    TOptions priorityOutOfList = Varied();
    priorityOutOfList.General.ProcessPriority = 7; // no item, passes through
    priorityOutOfList.ExcludedDirs.clear();
    // The sets are a default-constructed record, the globals after SetDefaultOptions, the varied
    // set, and one whose priority has no list item.
    const TOptions sets[] = {TOptions{}, Options, Varied(), priorityOutOfList};
    for (const TOptions& options : sets) {
        TOptions back;
        // Language is copied ahead of the round trip, so the comparison checks only what passes
        // through the controls.
        back.Language = options.Language;
        ControlsToOptions(OptionsToControls(options), back);
        // The failure message shows the temp path so the sets can be told apart.
        EXPECT_TRUE(SameOptions(back, options)) << options.General.PathForTempFiles.toStdString();
    }
}

// An empty text gives no lines, a trailing newline adds no empty last line, CRLF splits like LF,
// and a lone newline gives one empty line.
TEST(OptionsControlsTest, ExcludedFoldersAreTheMemoLines) {
    const struct {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"C:\\a", {QStringLiteral("C:\\a")}},
        {"C:\\a\nD:\\b\n", {QStringLiteral("C:\\a"), QStringLiteral("D:\\b")}},
        {"C:\\a\r\n\r\nD:\\b", {QStringLiteral("C:\\a"), QString(), QStringLiteral("D:\\b")}},
        {"\n", {QString()}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoLines(QString::fromUtf8(c.text)), c.lines) << c.text;
}

TEST(OptionsControlsTest, OkRulesInTheirOrder) {
    test::TestPlatform platform;
    // Only these folders exist on the host, so "C:\missing" and "C:\both" without the blank fail
    // the existence checks.
    for (const char* folder : {"C:\\tmp", "C:\\TMP", "C:\\logs", "C:\\both "})
        QDir().mkpath(platform.host(QString::fromUtf8(folder)));
    const QString protection =
        QStringLiteral("Please specify a password for configuration protection.");
    const QString temp = QStringLiteral("Please choose a correct path for the temporary files.");
    const QString log = QStringLiteral("Please choose a correct path for the log files.");
    const QString same =
        QStringLiteral("Unable to set the same path for temporary files and log files.");
    // The rules apply in this order: a password when protection is on, then the temp path, then
    // the log path, then different paths. The first rule that fails gives the message, and an
    // empty message means the controls pass.
    const struct {
        bool protect;
        const char* password;
        const char* tempPath;
        const char* logPath;
        QString message;
    } cases[] = {
        {false, "", "C:\\tmp", "C:\\logs", QString()},
        {true, "pw", "C:\\tmp", "C:\\logs", QString()},
        {true, "", "C:\\tmp", "C:\\logs", protection},
        {true, "", "", "", protection}, // the first rule wins over wrong paths
        {false, "", "", "C:\\logs", temp},
        {false, "", "C:\\missing", "C:\\logs", temp},
        {false, "", "C:\\tmp", "", log},
        {false, "", "C:\\tmp", "C:\\missing", log},
        {false, "", "C:\\tmp", "C:\\tmp", same},
        {false, "", "C:\\both ", "C:\\both", log},    // "C:\both" does not exist as typed
        {false, "", "C:\\tmp", "C:\\TMP", QString()}, // compared with its case
    };
    for (const auto& c : cases) {
        // A fresh TOptionsControls for each case, so only the four fields set here differ between
        // cases.
        TOptionsControls controls;
        controls.chProtectConfiguration = c.protect;
        controls.Password = QString::fromUtf8(c.password);
        controls.edTempPath = QString::fromUtf8(c.tempPath);
        controls.edLogPath = QString::fromUtf8(c.logPath);
        EXPECT_EQ(CheckOptions(controls), c.message) << c.tempPath << " / " << c.logPath;
    }
    // Paths that differ only by outer blanks are the same, when both exist as typed.
    QDir().mkpath(platform.host(QStringLiteral("C:\\both")));
    TOptionsControls blanks;
    blanks.edTempPath = QStringLiteral("C:\\both ");
    blanks.edLogPath = QStringLiteral("C:\\both");
    EXPECT_EQ(CheckOptions(blanks), same);
}

// Unchanged controls must leave the file's bytes alone and make no process or UI requests. Changed
// controls must remove the autorun entry, set a new nice value and save the new values.
TEST(OptionsControlsTest, AcceptingChangesAutorunPriorityAndTheFile) {
    test::TestPlatform platform;
    QDir().mkpath(platform.host(ApplicationDirectory()));
    SetDefaultOptions();
    // The defaults leave an autorun entry on the host, which the change below must remove.
    ASSERT_TRUE(QFileInfo::exists(AutorunEntryHostPath()));
    ASSERT_TRUE(SaveOptions());
    QFile file(platform.host(OptionsFilePath()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // Nothing changed: the same bytes, no autorun or priority change.
    ApplyOptionsDialog(OptionsToControls(Options));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    EXPECT_TRUE(platform.process().niceValues.isEmpty());
    EXPECT_TRUE(platform.ui().requests.isEmpty());

    TOptionsControls changed = OptionsToControls(Options);
    changed.chRunAtLogon = false;
    changed.cbProcessPriority = 0;
    changed.chProtectConfiguration = false;
    changed.Password = QStringLiteral("kept");
    ApplyOptionsDialog(changed);
    EXPECT_FALSE(QFileInfo::exists(AutorunEntryHostPath()));
    // Priority item 0 reaches the fake process as nice value 19, and only once.
    EXPECT_EQ(platform.process().niceValues, QList<int>{19});
    // Options is reset before loading, so the checks read what was saved, not what stayed in
    // memory.
    Options = TOptions{};
    ASSERT_TRUE(LoadOptions());
    EXPECT_FALSE(Options.General.RunProgramAtLogon);
    EXPECT_EQ(Options.General.ProcessPriority, 0);
    // Protection off keeps the password in the file.
    EXPECT_EQ(Options.General.strProtectConfiguration_Password, QStringLiteral("kept"));
}

// When the autorun entry cannot be written, exactly one error is shown and RunProgramAtLogon stays
// false. Other changed fields still take effect and are saved.
TEST(OptionsControlsTest, RefusedAutorunChangeKeepsTheOldValueAndSaysSo) {
    test::TestPlatform platform;
    QDir().mkpath(platform.host(ApplicationDirectory()));
    SetDefaultOptions();
    Options.General.RunProgramAtLogon = false;
    // The autostart folder cannot be made: a file stands in its place.
    const QString autostart = QFileInfo(AutorunEntryHostPath()).absolutePath();
    QDir(autostart).removeRecursively();
    QFile blocker(autostart);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    TOptionsControls changed = OptionsToControls(Options);
    changed.chRunAtLogon = true;
    changed.sedLogsToKeep = 3;
    ApplyOptionsDialog(changed);
    // The refused autorun change is rolled back in memory, while the new log count is kept. The
    // reload below shows that the count also reached the file.
    EXPECT_FALSE(Options.General.RunProgramAtLogon);
    EXPECT_EQ(Options.Logging.MaxNumberOfLogsForEachJob, 3);
    ASSERT_EQ(platform.ui().requests.size(), 1);
    EXPECT_EQ(platform.ui().requests[0].Kind, TMsgDlgType::mtError);
    EXPECT_TRUE(platform.ui().requests[0].Text.startsWith(
        QStringLiteral("Unable to change the autorun option.")));
    Options = TOptions{};
    ASSERT_TRUE(LoadOptions());
    EXPECT_EQ(Options.Logging.MaxNumberOfLogsForEachJob, 3);
}
