/*
 * Checks the plain rules behind the job dialogs: which paths the import dialog accepts as a job
 * file, how two password entries are compared and which password is kept, which folders count as
 * existing, and which new folder names are refused. Each test walks a table of inputs and compares
 * both the verdict and the exact message text, so a change in wording fails these tests just as a
 * change in logic does. The folder test first creates real folders and files through the fake
 * platform and only then asks about them.
 */
#include "core/uJobDialogRules.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Every rejected path gets this same message, and an accepted path gets an empty message.
const QString kImportMessage = QStringLiteral("Click \"Browse...\" and find the job file *.bmj.");

TEST(JobDialogRulesTest, ImportTakesAPathThatHoldsTheJobFileExtension) {
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"D:\\Backups\\Daily.bmj", true},
        {"D:\\Backups\\Daily.bmj.old", true}, // ".bmj" only has to occur somewhere
        {"\\\\nas\\backup\\Daily.bmj", true},
        {"D:\\Backups\\Daily.BMJ", false}, // compared with its case
        {"D:\\Backups\\Daily.kwd", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const TOpenJobCheck check = CheckOpenJobPath(QString::fromUtf8(c.path));
        EXPECT_EQ(check.Accepted, c.accepted) << c.path;
        EXPECT_EQ(check.Message, c.accepted ? QString() : kImportMessage) << c.path;
    }
}

TEST(JobDialogRulesTest, PasswordEntriesMatchWithoutTheirOuterBlanks) {
    const QString mismatch = QStringLiteral("Passwords do not match.");
    const struct {
        const char* first;
        const char* second;
        // An empty QString means both entries were blank and the password is cleared. nullopt
        // means the entries differ, so the mismatch message is expected.
        std::optional<QString> password;
    } cases[] = {
        {"secret", "secret", QStringLiteral("secret")},
        {"  secret ", "secret  ", QStringLiteral("secret")}, // stored trimmed
        {"", "", QString()},                                 // clears the password
        {"  ", "", QString()},
        {"se cret", "secret", std::nullopt}, // inner blanks count
        {"Secret", "secret", std::nullopt},
        {"secret", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const TPasswordCheck check =
            CheckPasswordEntries(QString::fromUtf8(c.first), QString::fromUtf8(c.second));
        EXPECT_EQ(check.Password, c.password) << c.first << " / " << c.second;
        EXPECT_EQ(check.Message, c.password ? QString() : mismatch) << c.first;
    }
}

TEST(JobDialogRulesTest, FolderChoicesAndNewFolderNames) {
    test::TestPlatform platform;
    // platform.host gives the real location behind a Windows-style path, so the folder and file
    // made here are what IsExistingFolder and CheckNewFolderName find under C:\Backups.
    QDir().mkpath(platform.host(QStringLiteral("C:\\Backups\\Old")));
    QFile file(platform.host(QStringLiteral("C:\\Backups\\notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));

    EXPECT_TRUE(IsExistingFolder(QStringLiteral("C:\\Backups")));
    EXPECT_TRUE(IsExistingFolder(QStringLiteral("C:\\")));
    EXPECT_FALSE(IsExistingFolder(QStringLiteral("C:\\Backups\\notes.txt")));
    EXPECT_FALSE(IsExistingFolder(QStringLiteral("C:\\Missing")));
    EXPECT_FALSE(IsExistingFolder(QStringLiteral("Q:\\"))); // no such drive
    EXPECT_FALSE(IsExistingFolder(QString()));

    const QString invalid = QStringLiteral("A folder name cannot be empty, begin or end with a "
                                           "blank, or hold any of the characters \\ / : * ? \" "
                                           "< > |");
    const QString exists = QStringLiteral("A file or folder of this name already exists.");
    const struct {
        const char* name;
        const QString& message;
    } cases[] = {
        {"New Folder", QString()}, {"2026", QString()},   {"", invalid},      {"..", invalid},
        {"a\\b", invalid},         {"a/b", invalid},      {"what?", invalid}, {" padded", invalid},
        {"Old", exists},           {"notes.txt", exists},
    };
    // The parent already holds Old and notes.txt, so a new folder may take neither name, whether
    // the existing entry is a folder or a file.
    const QString parent = QStringLiteral("C:\\Backups");
    for (const auto& c : cases)
        EXPECT_EQ(CheckNewFolderName(parent, QString::fromUtf8(c.name)), c.message) << c.name;
}

} // namespace
