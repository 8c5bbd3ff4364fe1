/*
 * Tests the options dialog by driving it directly, without its modal loop. Each test turns the
 * global Options into a TOptionsControls value, loads that into a TfrmOptions and shows the
 * dialog. It then clicks buttons and reads the widgets, or reads the whole value back through
 * ControlsToOptions. The fake platform's ui() records every message request and folder-dialog
 * caption, and gives back scripted password and folder answers. SetUp resets Options and creates
 * the temp and log folders first, so each test starts from the same valid settings.
 */
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"
#include "tests/ui/Screenshot.h"
#include "ui/uOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// The dialog is driven without its modal loop: shown, clicked, and read.
class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Options is global, so it is reset first; otherwise changes made by an earlier test would
        // carry into this one.
        SetDefaultOptions();
        // The folders are created in the fake host tree so the dialog's path checks on OK find
        // them; C:\elsewhere is never created, and the third test relies on that.
        for (const char* folder : {"C:\\tmp", "C:\\logs"})
            QDir().mkpath(platform.host(QString::fromUtf8(folder)));
        Options.General.PathForTempFiles = QStringLiteral("C:\\tmp");
        Options.Logging.PathForLogFiles = QStringLiteral("C:\\logs");
    }

    // A new fake platform for each test, so recorded requests and scripted answers never carry
    // over between tests.
    test::TestPlatform platform;
};

} // namespace

TEST_F(OptionsDialogTest, ControlsGiveBackWhatTheyWereGiven) {
    TfrmOptions dialog;
    TOptionsControls given = OptionsToControls(Options);
    // The combo has 4 items (indexes 0–3), so 9 matches none; the round trip at the EXPECT_EQ
    // below still returns 9 unchanged.
    given.cbProcessPriority = 9; // no item for it: passes through
    given.cbThen = 1;
    // A negative retry count must also come back as -4, not be clamped to a spin box minimum.
    given.sedRetryTimes = -4;
    given.Password = QStringLiteral("pw");
    // Excluded folders are one per line; the two lines must come back joined by the same newline.
    given.memoExcludedDirs = QStringLiteral("C:\\a\nD:\\b");
    dialog.OptionsToControls(given);
    dialog.show();
    // The comparison covers the whole struct, so any field the dialog loses or changes fails here.
    EXPECT_EQ(dialog.ControlsToOptions(), given);
    EXPECT_EQ(dialog.cbThen->currentText(), QStringLiteral("Pause and wait for your action"));
    // The priority combo is filled with its 4 items but stays hidden.
    EXPECT_FALSE(dialog.cbProcessPriority->isVisible());
    EXPECT_EQ(dialog.cbProcessPriority->count(), 4);
    // The exact texts, including the leading and trailing spaces, are pinned.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Options"));
    EXPECT_EQ(dialog.PageControl1->tabText(2), QStringLiteral("Backup "));
    EXPECT_EQ(dialog.chDontLogInternalFiles->text(),
              QStringLiteral("Do not log copying of the internal database files (*.bmj, *.kwl)"));
}

TEST_F(OptionsDialogTest, PasswordButtonFollowsProtectionAndSetsThePassword) {
    TfrmOptions dialog;
    dialog.OptionsToControls(OptionsToControls(Options));
    dialog.show();
    // Defaults leave protection off, so the button and the password label both start disabled.
    EXPECT_FALSE(dialog.btnSetPassword->isEnabled());
    EXPECT_FALSE(dialog.lblPasswordState->isEnabled());
    EXPECT_EQ(dialog.lblPasswordState->text(), QStringLiteral("Password is not set"));

    dialog.chProtectConfiguration->click();
    EXPECT_TRUE(dialog.btnSetPassword->isEnabled());
    // OK with protection and no password: the first rule, the dialog stays open.
    dialog.btnOK->click();
    // Only one request is raised, so a failing rule stops the checks that come after it.
    ASSERT_EQ(platform.ui().requests.size(), 1);
    EXPECT_EQ(platform.ui().requests[0].Text,
              QStringLiteral("Please specify a password for configuration protection."));
    EXPECT_EQ(platform.ui().requests[0].Caption, QStringLiteral("Error"));
    EXPECT_TRUE(dialog.isVisible());
    // Tag stays 0 while the dialog is open and becomes 1 only on an OK that passes every check.
    EXPECT_EQ(dialog.Tag, 0);

    // Scripted before the click, so the password prompt opened by btnSetPassword returns "secret".
    platform.ui().passwordAnswer = QStringLiteral("secret");
    dialog.btnSetPassword->click();
    EXPECT_EQ(dialog.lblPasswordState->text(), QStringLiteral("Password is set"));
    dialog.btnOK->click();
    EXPECT_EQ(dialog.Tag, 1);
    EXPECT_FALSE(dialog.isVisible());
    const TOptionsControls back = dialog.ControlsToOptions();
    EXPECT_TRUE(back.chProtectConfiguration);
    EXPECT_EQ(back.Password, QStringLiteral("secret"));
}

TEST_F(OptionsDialogTest, SelectButtonsPutTheChosenFolderIntoTheirEdit) {
    TfrmOptions dialog;
    dialog.OptionsToControls(OptionsToControls(Options));
    dialog.show();
    // The next folder dialog answers with a folder that does not exist in the host tree.
    platform.ui().folderAnswer = QStringLiteral("C:\\elsewhere");
    dialog.btnSelectLogPath->click();
    EXPECT_EQ(dialog.edLogPath->text(), QStringLiteral("C:\\elsewhere"));
    EXPECT_EQ(platform.ui().folderCaptions, QStringList{QStringLiteral("Choose a folder")});
    // An empty answer acts as a cancelled folder dialog, so the temp edit keeps its earlier
    // C:\tmp.
    platform.ui().folderAnswer.reset();
    dialog.btnSelectTempPath->click();
    EXPECT_EQ(dialog.edTempPath->text(), QStringLiteral("C:\\tmp"));
    // The missing log folder stops OK; Cancel closes with the tag at 0 on the first page.
    dialog.PageControl1->setCurrentIndex(1);
    // This OK fails because C:\elsewhere was never created.
    dialog.btnOK->click();
    EXPECT_EQ(platform.ui().requests.at(0).Text,
              QStringLiteral("Please choose a correct path for the log files."));
    dialog.btnCancel->click();
    EXPECT_EQ(dialog.Tag, 0);
    EXPECT_EQ(dialog.PageControl1->currentIndex(), 0);
}

// Pictures of every page for the README (scripts/screenshots).
TEST_F(OptionsDialogTest, Screenshots) {
    // Without the variable the test is skipped, so normal runs save no pictures.
    if (qEnvironmentVariableIsEmpty("ZEMBRA_SCREENSHOT_DIR"))
        GTEST_SKIP() << "pictures only for scripts/screenshots";
    TfrmOptions dialog;
    // Set before OptionsToControls so the excluded-folders memo has content in the pictures.
    Options.ExcludedDirs = {QStringLiteral("C:\\home\\ann\\.cache"),
                            QStringLiteral("C:\\home\\ann\\Downloads")};
    dialog.OptionsToControls(OptionsToControls(Options));
    dialog.show();
    for (int page = 0; page < dialog.PageControl1->count(); ++page) {
        dialog.PageControl1->setCurrentIndex(page);
        // Lets the new page lay out and paint before it is grabbed.
        QApplication::processEvents();
        test::SaveScreenshotIfAsked(
            dialog, QStringLiteral("options-%1").arg(page + 1).toLatin1().constData());
    }
}
