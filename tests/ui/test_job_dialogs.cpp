/*
 * Each job dialog is shown, filled through QTest key and mouse events or direct setters, and then
 * read back through Tag, Answer(), Password(), Apply() or visibility. Each test checks that
 * showing a dialog again resets what that dialog resets. The TestPlatform fixture collects the
 * message boxes a dialog asks for in platform.ui().requests, where wrong input is checked.
 * Pictures are taken only when ZEMBRA_SCREENSHOT_DIR is set. The last test covers the shared
 * dialogs made by TQtUserInterface and their release.
 */
#include "settings/uTranslation.h"
#include "tests/support/Fakes.h"
#include "tests/ui/Screenshot.h"
#include "ui/uAddTime.h"
#include "ui/uDialogs.h"
#include "ui/uMyQueryInput.h"
#include "ui/uNewJob.h"
#include "ui/uOpenJob.h"
#include "ui/uPasswordInput.h"
#include "ui/uPasswordSet.h"
#include "ui/uQtUserInterface.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <functional>

namespace zembra::test {
namespace {

// The windows are driven without their modal loops: shown, clicked, and read.
class JobDialogsTest : public ::testing::Test {
protected:
    // German has the longest texts: the picture shows that nothing is cut off. The dialog sets
    // its captions when shown, so it is shown again in German.
    void ScreenshotInGerman(QDialog& dialog, const char* name, const std::function<void()>& fill) {
        // Nothing happens unless pictures are asked for, and nothing happens either when the
        // translation table is not beside the test program.
        if (qEnvironmentVariableIsEmpty("ZEMBRA_SCREENSHOT_DIR"))
            return;
        QFile table(QCoreApplication::applicationDirPath() + QStringLiteral("/transl.dt"));
        if (!table.open(QIODevice::ReadOnly))
            return;
        // The table is put among the fake platform's program files before LoadTranslation runs.
        // Language 1 is set only for the picture, and 0 is set again afterwards.
        platform.writeProgramFile(QStringLiteral("transl.dt"), table.readAll());
        LoadTranslation();
        SetInterfaceLanguage(1);
        dialog.hide();
        dialog.show();
        // fill runs after show(), because showing clears the fields, as the reuse checks show.
        fill();
        SaveScreenshotIfAsked(dialog, name);
        SetInterfaceLanguage(0);
        dialog.hide();
    }

    // Fake platform that records the message requests the dialogs make.
    TestPlatform platform;
};

TEST_F(JobDialogsTest, NewJobStartsEmptyAndGivesNameAndKind) {
    TfrmNewBackupJob dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Backup Job"));
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("Specify name for backup job:"));
    EXPECT_EQ(dialog.Label2->text(), QStringLiteral("Select backup type:"));
    EXPECT_EQ(dialog.rbDriveBackup->text(),
              QStringLiteral("Drive image (backup everything including Windows, files, system "
                             "settings etc)."));
    EXPECT_TRUE(dialog.rbFilesAndFolders->isChecked());
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()); // a fixed size
    QTest::keyClicks(dialog.Edit1, QStringLiteral("  Photos "));
    dialog.rbDriveBackup->setChecked(true);
    SaveScreenshotIfAsked(dialog, "new-job");
    // Button1 confirms: the window hides and Answer() holds the name exactly as typed and the
    // chosen kind.
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(dialog.Answer());
    EXPECT_EQ(dialog.Answer()->Name, QStringLiteral("  Photos ")); // the caller trims
    EXPECT_TRUE(dialog.Answer()->DriveImage);

    // Reused: the next showing starts over; Enter in the name field confirms, Cancel does not.
    dialog.show();
    // show() sets Tag back to 0, empties the name and selects files and folders again.
    EXPECT_EQ(dialog.Tag, 0);
    EXPECT_TRUE(dialog.Edit1->text().isEmpty());
    EXPECT_TRUE(dialog.rbFilesAndFolders->isChecked());
    QTest::keyClicks(dialog.Edit1, QStringLiteral("Docs"));
    QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    ASSERT_TRUE(dialog.Answer());
    EXPECT_FALSE(dialog.Answer()->DriveImage);
    dialog.show();
    // Button2 cancels, and Answer() is then empty.
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    EXPECT_EQ(dialog.Answer(), std::nullopt);
    ScreenshotInGerman(dialog, "new-job-de", [&] {
        dialog.Edit1->setText(QStringLiteral("Fotos"));
        dialog.rbDriveBackup->setChecked(true);
    });
}

TEST_F(JobDialogsTest, ImportTakesOnlyAJobFilePath) {
    TfrmOpenJobDialog dialog;
    dialog.DefaultPath = QStringLiteral("E:\\Backups\\Daily.BMJ");
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import"));
    EXPECT_EQ(dialog.Label1->text(),
              QStringLiteral("You can import job directly from the storage. Click \"Browse...\" "
                             "and find the job file (*.bmj) on your storage."));
    EXPECT_EQ(dialog.Button1->text(), QStringLiteral("Import"));
    EXPECT_EQ(dialog.edLocalExtDiskPath->text(), QStringLiteral("E:\\Backups\\Daily.BMJ"));
    SaveScreenshotIfAsked(dialog, "import-job");

    // This first path is refused with one error message, and the dialog stays open with Tag 0.
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Tag, 0);
    ASSERT_EQ(platform.ui().requests.size(), 1);
    EXPECT_EQ(platform.ui().requests[0].Text,
              QStringLiteral("Click \"Browse...\" and find the job file *.bmj."));
    EXPECT_EQ(platform.ui().requests[0].Kind, TMsgDlgType::mtError);

    dialog.edLocalExtDiskPath->setText(QStringLiteral("E:\\Backups\\Daily.bmj.old"));
    // This path is accepted: the window hides and Tag becomes 1.
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Tag, 1);
    EXPECT_TRUE(dialog.DefaultPath.isEmpty()); // emptied however the dialog closes

    dialog.show();
    // The field is empty because DefaultPath was emptied when the dialog closed.
    EXPECT_TRUE(dialog.edLocalExtDiskPath->text().isEmpty());
    // Closing without confirming leaves Tag at 0.
    dialog.close();
    EXPECT_EQ(dialog.Tag, 0);
}

TEST_F(JobDialogsTest, SetPasswordWantsTwoMatchingEntries) {
    TfrmPassword dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Set Password"));
    EXPECT_EQ(dialog.Label2->text(), QStringLiteral("Confirm password"));
    EXPECT_EQ(dialog.Edit1->echoMode(), QLineEdit::Password);
    // Edit1 " s3cret " and Edit2 "s3cret!" differ even after trimming, so the first Enter is
    // refused.
    QTest::keyClicks(dialog.Edit1, QStringLiteral(" s3cret "));
    QTest::keyClicks(dialog.Edit2, QStringLiteral("s3cret!"));
    SaveScreenshotIfAsked(dialog, "set-password");
    // The one check box shows the text of both fields.
    dialog.CheckBox1->setChecked(true);
    EXPECT_EQ(dialog.Edit1->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog.Edit2->echoMode(), QLineEdit::Normal);

    QTest::keyClick(dialog.Edit2, Qt::Key_Return); // Enter anywhere is OK
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(platform.ui().requests.size(), 1);
    EXPECT_EQ(platform.ui().requests[0].Text, QStringLiteral("Passwords do not match."));

    // After Backspace, Edit2 is "s3cret", which equals Edit1 trimmed, so Enter confirms and
    // Password() gives "s3cret".
    QTest::keyClick(dialog.Edit2, Qt::Key_Backspace);
    QTest::keyClick(dialog.Edit2, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Tag, 1);
    EXPECT_EQ(dialog.Password(), QStringLiteral("s3cret")); // trimmed

    // Showing again clears both fields and Tag.
    dialog.show();
    EXPECT_EQ(dialog.Tag, 0);
    EXPECT_TRUE(dialog.Edit1->text().isEmpty() && dialog.Edit2->text().isEmpty());
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    EXPECT_EQ(dialog.Tag, 0);
}

TEST_F(JobDialogsTest, EnterPasswordStartsEmptyAndHidden) {
    TfrmEnterPassword dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Enter Password"));
    EXPECT_EQ(dialog.CheckBox1->text(), QStringLiteral("Show password"));
    QTest::keyClicks(dialog.Edit1, QStringLiteral("secret "));
    SaveScreenshotIfAsked(dialog, "enter-password");
    dialog.CheckBox1->setChecked(true);
    EXPECT_EQ(dialog.Edit1->echoMode(), QLineEdit::Normal);
    // Enter confirms with Tag 1, and the text is left untrimmed.
    QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    EXPECT_EQ(dialog.Tag, 1);
    EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("secret ")); // the caller trims

    // Showing again clears the text, unchecks the box and hides the input again.
    dialog.show();
    EXPECT_EQ(dialog.Tag, 0);
    EXPECT_TRUE(dialog.Edit1->text().isEmpty());
    EXPECT_FALSE(dialog.CheckBox1->isChecked());
    EXPECT_EQ(dialog.Edit1->echoMode(), QLineEdit::Password);
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    EXPECT_EQ(dialog.Tag, 0);
}

TEST_F(JobDialogsTest, InputDialogGivesTheTextOnlyWhenConfirmed) {
    QString value = QStringLiteral("Docs");
    {
        // Setup gives the title, the label and the starting text. The title is shown with a
        // leading space.
        TfrmQueryInput dialog;
        dialog.Setup(QStringLiteral("Rename Job"), QStringLiteral("New job name:"), value);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Rename Job"));
        EXPECT_TRUE(dialog.Label1->wordWrap());
        EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("Docs"));
        QTest::keyClicks(dialog.Edit1, QStringLiteral("Papers"));
        SaveScreenshotIfAsked(dialog, "query-input");
        // Closing without confirming makes Apply() return false and leave value as it was.
        dialog.close(); // the window's close box
        EXPECT_FALSE(dialog.Apply(value));
        EXPECT_EQ(value, QStringLiteral("Docs"));
    }
    TfrmQueryInput dialog;
    dialog.Setup(QStringLiteral("Duplicate"), QStringLiteral("Duplicate name:"), value);
    dialog.show();
    dialog.Edit1->setText(QStringLiteral("Docs 2"));
    // Enter confirms, and Apply() then writes the new text into value.
    QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    EXPECT_TRUE(dialog.Apply(value));
    EXPECT_EQ(value, QStringLiteral("Docs 2"));
}

TEST_F(JobDialogsTest, AddTimeKeepsTheLastTimeChosen) {
    TfrmAddTime dialog;
    // The window is a tool window.
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::Tool));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add..."));
    // The time starts at midnight on the first showing.
    EXPECT_EQ(dialog.DateTimePicker1->time(), QTime(0, 0, 0));
    dialog.DateTimePicker1->setTime(QTime(20, 15, 30));
    SaveScreenshotIfAsked(dialog, "add-time");
    QTest::keyClick(dialog.DateTimePicker1, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Tag, 1);

    // A second showing clears Tag but keeps 20:15:30, the last time chosen.
    dialog.show();
    EXPECT_EQ(dialog.Tag, 0);
    EXPECT_EQ(dialog.DateTimePicker1->time(), QTime(20, 15, 30));
    dialog.close();
    EXPECT_EQ(dialog.Tag, 0);
}

TEST_F(JobDialogsTest, TheDesktopInterfaceMakesTheDialogsOnceAtStart) {
    {
        // Making the interface fills Dialogs().frmAddTime. A second interface must find it and
        // keep the same object.
        TQtUserInterface ui;
        TfrmAddTime* addTime = Dialogs().frmAddTime.get();
        ASSERT_NE(addTime, nullptr);
        TQtUserInterface again;
        EXPECT_EQ(Dialogs().frmAddTime.get(), addTime); // reused, not made anew
    }
    // Called after both interfaces are gone, so the shared dialogs do not outlive this test.
    ReleaseDialogs();
}

} // namespace
} // namespace zembra::test
