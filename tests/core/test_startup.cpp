/*
 * Checks that startup makes the program's settings folders and working folders and reports each
 * outcome, run against a fake platform. The fixture's TestPlatform supplies known folders as host
 * paths and records dialog requests. Logged events are drained through TakeEventTexts, and
 * AppFlags().Quitting tells whether a failure ends the program. Failures are staged by removing a
 * known folder, by pointing it where nothing can be made, or with block(), which puts a file in
 * the folder's place.
 */
#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "base/uEventsLog.h"
#include "core/uStartup.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

class StartupTest : public ::testing::Test {
protected:
    // Events without their time stamps.
    static QStringList events() { return test::TakeEventTexts(); }

    // Puts a plain file where a folder's parent should be, so the folder cannot be made.
    void block(KnownFolder folder) {
        // Removes the folder at the host path and opens a file of the same name for writing, which
        // leaves an empty file there. A failed open in this void helper is recorded as a fatal
        // failure, but the calling test still goes on.
        const QString host = platform.knownFolders().folders.value(folder);
        QDir(host).removeRecursively();
        QFile file(host);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    test::TestPlatform platform;
};

} // namespace

// The application directory comes back in the program's drive-letter form, and platform.host turns
// it into a real path to check. On the second call both folders already exist, so it logs nothing
// and asks for no dialog.
TEST_F(StartupTest, ApplicationDirectoriesAreCreatedOnceWithEvents) {
    CreateApplicationDirectories();
    EXPECT_FALSE(AppFlags().Quitting);
    const QString app = ApplicationDirectory();
    EXPECT_EQ(app, QStringLiteral("C:\\home\\.config\\Zembra Backup"));
    EXPECT_TRUE(QFileInfo(platform.host(app)).isDir());
    EXPECT_TRUE(QFileInfo(platform.host(CommonApplicationDirectory())).isDir());
    // events() drains the log, so the check after the second call sees only what that call added.
    // The application directory is logged before the common one.
    EXPECT_EQ(events(), (QStringList{QStringLiteral("Application directory is created: ") + app,
                                     QStringLiteral("Application directory is created: ") +
                                         CommonApplicationDirectory()}));
    CreateApplicationDirectories();
    EXPECT_TRUE(events().isEmpty());
    EXPECT_TRUE(platform.ui().requests.isEmpty());
}

// A fresh account has no ~/.config or ~/.local/share yet: they are made, as the desktop's rules
// ask of a program.
TEST_F(StartupTest, MissingSettingsFoldersOfAFreshAccountAreMade) {
    for (const KnownFolder folder : {KnownFolder::AppData, KnownFolder::CommonAppData})
        ASSERT_TRUE(QDir(platform.knownFolders().folders.value(folder)).removeRecursively());
    CreateApplicationDirectories();
    EXPECT_FALSE(AppFlags().Quitting);
    EXPECT_TRUE(QFileInfo(platform.host(ApplicationDirectory())).isDir());
    EXPECT_TRUE(QFileInfo(platform.host(CommonApplicationDirectory())).isDir());
    EXPECT_TRUE(platform.ui().requests.isEmpty());
    // In Qt's permission flags, 0x0070 holds the group's read, write and execute bits and 0x0007
    // holds the other users' bits, so the new folders must be owner-only.
    for (const KnownFolder folder : {KnownFolder::AppData, KnownFolder::CommonAppData})
        // No group or other bits.
        EXPECT_EQ(QFileInfo(platform.knownFolders().folders.value(folder)).permissions().toInt() &
                      0x0077,
                  0);
}

// A settings folder outside every drive of the drive table is named as the host knows it.
TEST_F(StartupTest, AFolderNoDriveReachesIsNamedWithTheWayOut) {
    // Nothing can be made under /proc, so creation fails. The program quits with a single dialog
    // whose text starts with the full failing path, including the program's folder name, and that
    // also names ZEMBRA_DRIVES.
    platform.knownFolders().folders[KnownFolder::AppData] = QStringLiteral("/proc/zembra-nowhere");
    CreateApplicationDirectories();
    EXPECT_TRUE(AppFlags().Quitting);
    ASSERT_EQ(platform.ui().requests.size(), 1);
    const QString text = platform.ui().requests[0].Text;
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "ERROR: Unable to create application directory: /proc/zembra-nowhere/Zembra Backup")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ZEMBRA_DRIVES")));
}

TEST_F(StartupTest, CommonDirectoryFailureEndsTheProgram) {
    block(KnownFolder::CommonAppData);
    CreateApplicationDirectories();
    EXPECT_TRUE(AppFlags().Quitting);
    const QString common = CommonApplicationDirectory();
    EXPECT_EQ(events().last(),
              QStringLiteral("ERROR: Unable to create application directory: ") + common);
    ASSERT_EQ(platform.ui().requests.size(), 1);
    const TMessageDialogRequest& dialog = platform.ui().requests[0];
    EXPECT_EQ(dialog.Kind, TMsgDlgType::mtError);
    EXPECT_EQ(dialog.Caption, QStringLiteral("Error"));
    // Unlike the logged event, the dialog text has no space after the colon, and it puts two CRLF
    // pairs before the advice.
    EXPECT_EQ(dialog.Text, QStringLiteral("ERROR: Unable to create application directory:") +
                               common +
                               QStringLiteral("\r\n\r\nPlease make sure the directory is "
                                              "accessible, and restart the program."));
    ASSERT_EQ(dialog.Buttons.size(), 1);
    EXPECT_EQ(dialog.Buttons[0].first, TMsgDlgBtn::mbOK);
}

// A log folder under a missing parent fails with an error event and one dialog, yet Quitting stays
// false. The temporary folder is still made and logged first.
TEST_F(StartupTest, WorkingFolderFailureIsReportedAndStartupGoesOn) {
    Options.General.PathForTempFiles = QStringLiteral("C:\\tmp\\ZembraBackupTmp");
    Options.Logging.PathForLogFiles = QStringLiteral("C:\\no such parent\\Zembra Backup");
    CreateWorkingFolders();
    EXPECT_FALSE(AppFlags().Quitting);
    EXPECT_EQ(events(), (QStringList{QStringLiteral("Temporary directory is created: "
                                                    "C:\\tmp\\ZembraBackupTmp"),
                                     QStringLiteral("ERROR: Unable to create log directory: "
                                                    "C:\\no such parent\\Zembra Backup")}));
    ASSERT_EQ(platform.ui().requests.size(), 1);
    EXPECT_TRUE(platform.ui().requests[0].Text.startsWith(
        QStringLiteral("ERROR: Unable to create log directory:C:\\no such parent")));
}
