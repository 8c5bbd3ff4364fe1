/*
 * Tests how settings defaults are worked out: which language code each system language maps to,
 * what SetDefaultOptions writes into the global Options, how excluded-folder lines are expanded,
 * and how the autostart entry is written, removed and read back. Each fixture test runs against a
 * TestPlatform whose known folders and program folder lie under a test root. SetUp sets the test's
 * own environment variables and TearDown clears them. Failures are checked through the events
 * log's pending lines. Options is shared global state, so each test first sets the fields it
 * checks and then calls SetDefaultOptions.
 */
#include "settings/uOptions.h"

#include "base/uEventsLog.h"
#include "settings/uTranslation.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

// Kept outside the zembra namespace so that gtest, which finds PrintTo by argument-dependent
// lookup on QString, prints failing QString values as quoted text.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zembra {
namespace {

// The text the autorun code logs when it fails; tests look for it at the end of a logged line.
const QString kRegistryError =
    QStringLiteral("Error writing to Registry. Make sure you have the rights.");

// TakePending empties the pending list, so a call sees only lines logged since the previous take,
// and a second call for the same text is false unless it was logged again.
bool eventLogged(const QString& text) {
    for (const QString& line : EventsLog().TakePending())
        if (line.endsWith(text))
            return true;
    return false;
}

// Test-only variables, so the host's own environment cannot change what a line expands to.
class OptionsDefaults : public ::testing::Test {
protected:
    test::TestPlatform tp;

    void SetUp() override {
        qputenv("ZEMBRA_TEST_WINDIR", "C:\\Windows");
        qunsetenv("ZEMBRA_TEST_UNSET");
        qputenv("ZEMBRA_TEST_EMPTY", "");
        // A host-form path under the test root, which the expansion must give back in backslash
        // form, as c:\home\.cache.
        qputenv("ZEMBRA_TEST_HOSTDIR", (tp.root() + QStringLiteral("/home/.cache")).toUtf8());
    }
    // ZEMBRA_TEST_UNSET is not touched here because SetUp only ever removes it.
    void TearDown() override {
        qunsetenv("ZEMBRA_TEST_WINDIR");
        qunsetenv("ZEMBRA_TEST_EMPTY");
        qunsetenv("ZEMBRA_TEST_HOSTDIR");
    }

    QString appData() const { return tp.knownFolders().hostPath(KnownFolder::AppData); }
};

TEST(LanguageCodes, TheDefaultsTableDiffersFromTheInterfaceTable) {
    struct Case {
        int primary;
        const char* defaults;
        const char* interface;
    };
    // Only Czech (5), Romanian (24) and Russian (25) differ between the two tables; every other
    // row gives the same code from both, and unknown values such as 9 and 0 give "en".
    const Case cases[] = {
        {5, "en", "cs"},      {24, "ro", "en"}, {25, "ru", "en"}, // Czech, Romanian, Russian
        {1, "ar", "ar"},      {4, "cn", "cn"},  {7, "de", "de"},  {8, "el", "el"},
        {10, "es", "es"},     {12, "fr", "fr"}, {14, "hu", "hu"}, {16, "it", "it"},
        {17, "jp", "jp"},     {18, "kr", "kr"}, {19, "nl", "nl"}, {21, "pl", "pl"},
        {22, "pt", "pt"},     {31, "tr", "tr"}, {9, "en", "en"},  {0, "en", "en"},
        {0x0407, "de", "de"}, // only the low byte names the language
    };
    test::TestPlatform tp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.primary);
        // Both functions read the language from the platform, so changing it here changes their
        // result without any other setup.
        tp.language().primary = c.primary;
        EXPECT_EQ(DefaultLanguageCode(), QLatin1String(c.defaults));
        EXPECT_EQ(SystemLanguageCode(), QLatin1String(c.interface));
    }
}

TEST_F(OptionsDefaults, EveryFieldGetsItsDefault) {
    // 25 gives "ru" from the defaults table but "en" from the interface table, so the check on
    // LanguageOfInterface shows which table SetDefaultOptions uses.
    tp.language().primary = 25;
    // Start from the opposite of every default, so a field left alone shows.
    Options.General.RunProgramAtLogon = false;
    Options.General.ProtectConfigurationbyPassword = true;
    Options.General.BlockSleepModeifJobIsScheduled = false;
    Options.General.strProtectConfiguration_Password = QStringLiteral("secret");
    Options.General.ProcessPriority = 3;
    Options.General.PathForTempFiles = QStringLiteral("X:\\old");
    Options.Logging = {1, 2, 3, true, QStringLiteral("X:\\logs")};
    Options.Processing = {true, 1, 2, 1, true, false, true, true, true};
    // The language row is the translation's business, not a default.
    Options.Language.iLanguage = 2;
    Options.Language.Translations = {{QStringLiteral("English")}};

    SetDefaultOptions();

    EXPECT_EQ(Options.Language.LanguageOfInterface, QStringLiteral("ru"));
    // SetDefaultOptions leaves the index and translation list as they were.
    EXPECT_EQ(Options.Language.iLanguage, 2);
    EXPECT_EQ(Options.Language.Translations.size(), 1);
    EXPECT_TRUE(Options.General.RunProgramAtLogon);
    // Because RunProgramAtLogon defaults to true, SetDefaultOptions also writes the autostart
    // entry.
    EXPECT_TRUE(QFile::exists(AutorunEntryHostPath()));
    EXPECT_FALSE(Options.General.ProtectConfigurationbyPassword);
    EXPECT_TRUE(Options.General.BlockSleepModeifJobIsScheduled);
    EXPECT_TRUE(Options.General.strProtectConfiguration_Password.isEmpty());
    EXPECT_EQ(Options.General.ProcessPriority, 1);
    // The temp path is built from the platform's Temp folder in Windows form, not from a host
    // path.
    EXPECT_EQ(Options.General.PathForTempFiles,
              tp.platform().knownFolder(KnownFolder::Temp) + QStringLiteral("\\ZembraBackupTmp"));
    EXPECT_TRUE(Options.General.PathForTempFiles.startsWith(QStringLiteral("C:\\")));

    EXPECT_EQ(Options.Logging.MaxNumberOfLogsForEachJob, 20);
    EXPECT_EQ(Options.Logging.MaxNumberOfLinesInHistory, 500);
    EXPECT_EQ(Options.Logging.MaxNumberOfLinesInEventsLog, 50);
    EXPECT_FALSE(Options.Logging.DontLogCopyingInternalFiles);
    EXPECT_EQ(Options.Logging.PathForLogFiles, tp.platform().knownFolder(KnownFolder::Documents) +
                                                   QStringLiteral("\\Zembra Backup"));

    EXPECT_FALSE(Options.Processing.RunOnlyOneJobAtATime);
    EXPECT_EQ(Options.Processing.IfDestinationNotAvailable_Retry_Times, 5);
    EXPECT_EQ(Options.Processing.IfDestinationNotAvailable_Wait_Sec, 60);
    EXPECT_EQ(Options.Processing.IfDestinationNotAvailable_Then, 0);
    EXPECT_TRUE(Options.Processing.RemovePreviousBackupIfCancelled);
    EXPECT_FALSE(Options.Processing.PreventOtherAppsFromWritingDuringZipping);
    EXPECT_FALSE(Options.Processing.DontUseBufferingForCopyOperations);
    EXPECT_FALSE(Options.Processing.SkipHiddenSystemFiles);
    EXPECT_FALSE(Options.Processing.SkipLockedFiles);
}

TEST_F(OptionsDefaults, ExcludedFoldersComeFromTheProgramFolderExpanded) {
    Options.ExcludedDirs = {QStringLiteral("D:\\From an older file")};
    // Edited on Windows: byte-order mark, CR LF, non-ASCII names.
    tp.writeProgramFile(QStringLiteral("excluded-directories.txt"),
                        QStringLiteral("\xFEFF%ZEMBRA_TEST_WINDIR%\\Temp\r\n"
                                       "D:\\Data\r\n"
                                       "\r\n"
                                       "E:\\Übersicht\r\n"
                                       "%ZEMBRA_TEST_UNSET%\\Cache\r\n")
                            .toUtf8());
    // The file replaces the older list. The byte-order mark is dropped, lines are split on CR LF,
    // and the blank line stays as an empty entry.
    SetDefaultOptions();
    // Only the first line has a known leading variable, so only it is expanded and lower-cased.
    // The unset variable stays literal, and "Übersicht" keeps its case.
    const QStringList expected = {QStringLiteral("c:\\windows\\temp"), QStringLiteral("D:\\Data"),
                                  QString(), QStringLiteral("E:\\Übersicht"),
                                  QStringLiteral("%ZEMBRA_TEST_UNSET%\\Cache")};
    EXPECT_EQ(Options.ExcludedDirs, expected);
}

TEST_F(OptionsDefaults, WithoutTheFileTheExcludedFoldersStay) {
    Options.ExcludedDirs = {QStringLiteral("D:\\Kept"), QStringLiteral("%ZEMBRA_TEST_WINDIR%\\X")};
    // Without the file the existing entries are kept, but each still goes through expansion, so
    // the WINDIR entry comes out lower-cased.
    SetDefaultOptions();
    const QStringList expected = {QStringLiteral("D:\\Kept"), QStringLiteral("c:\\windows\\x")};
    EXPECT_EQ(Options.ExcludedDirs, expected);
}

TEST_F(OptionsDefaults, ALeadingVariableIsExpandedAndTheLineLowerCased) {
    struct Case {
        QString line;
        QString expanded;
    };
    // Empty or unset variables, a lone "%", "%%" and an unclosed name all leave the line
    // unchanged, and so does a line with no leading variable.
    const Case cases[] = {
        {QStringLiteral("%ZEMBRA_TEST_WINDIR%\\Temp"), QStringLiteral("c:\\windows\\temp")},
        {QStringLiteral("D:\\Data"), QStringLiteral("D:\\Data")},
        {QStringLiteral("%ZEMBRA_TEST_UNSET%\\Temp"), QStringLiteral("%ZEMBRA_TEST_UNSET%\\Temp")},
        {QStringLiteral("%ZEMBRA_TEST_EMPTY%\\Temp"), QStringLiteral("%ZEMBRA_TEST_EMPTY%\\Temp")},
        {QString(), QString()},
        {QStringLiteral("%"), QStringLiteral("%")},
        {QStringLiteral("%%\\Temp"), QStringLiteral("%%\\Temp")},
        {QStringLiteral("%ZEMBRA_TEST_WINDIR"), QStringLiteral("%ZEMBRA_TEST_WINDIR")},
        // Every occurrence is replaced, whatever its case.
        {QStringLiteral("%ZEMBRA_TEST_WINDIR%\\A\\%zembra_test_windir%"),
         QStringLiteral("c:\\windows\\a\\c:\\windows")},
        // A host path in the variable is given in the paths' own dialect.
        {QStringLiteral("%ZEMBRA_TEST_HOSTDIR%\\Thumbnails"),
         QStringLiteral("c:\\home\\.cache\\thumbnails")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandExcludedDirectoryLine(c.line), c.expanded) << c.line.toStdString();
}

TEST_F(OptionsDefaults, AutorunEntryStartsTheProgramHidden) {
    const QString path = AutorunEntryHostPath();
    // Inside the test's application data, never the real user's autostart folder.
    EXPECT_EQ(path, appData() + QStringLiteral("/autostart/Zembra Backup.desktop"));

    ASSERT_TRUE(SetAutorun(true));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("[Desktop Entry]")));
    QString exec;
    for (const QString& line : lines)
        if (line.startsWith(QStringLiteral("Exec=")))
            exec = line.mid(5);
    const QString program = tp.knownFolders().hostPath(KnownFolder::Program);
    // Exec must quote the full program path under the program folder and end with the /hide
    // argument.
    EXPECT_TRUE(exec.startsWith(QLatin1Char('"') + program + QLatin1Char('/')))
        << exec.toStdString();
    EXPECT_TRUE(exec.endsWith(QStringLiteral("\" /hide"))) << exec.toStdString();

    // Writing it again replaces it.
    EXPECT_TRUE(SetAutorun(true));
    // Removing the entry deletes the file; removing it again when it is absent still counts as
    // success.
    EXPECT_TRUE(SetAutorun(false));
    EXPECT_FALSE(QFileInfo::exists(path));
    // Already off: nothing to do, and that is success.
    EXPECT_TRUE(SetAutorun(false));
    EXPECT_FALSE(eventLogged(kRegistryError));
}

TEST_F(OptionsDefaults, AutorunThatCannotBeWrittenReportsAndTurnsTheOptionOff) {
    // A file where the autostart folder should be: the entry cannot be made.
    QFile blocker(appData() + QStringLiteral("/autostart"));
    // An empty file at the autostart folder's path means the folder cannot be made, so writing the
    // entry fails.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_FALSE(SetAutorun(true));
    EXPECT_TRUE(eventLogged(kRegistryError));

    Options.General.RunProgramAtLogon = true;
    // When SetAutorun fails, SetDefaultOptions leaves RunProgramAtLogon off instead of the default
    // true.
    SetDefaultOptions();
    EXPECT_FALSE(Options.General.RunProgramAtLogon);
}

TEST_F(OptionsDefaults, AutorunThatCannotBeRemovedReports) {
    // A non-empty folder in the entry's place cannot be removed as a file.
    ASSERT_TRUE(QDir().mkpath(AutorunEntryHostPath() + QStringLiteral("/inside")));
    EXPECT_FALSE(SetAutorun(false));
    EXPECT_TRUE(eventLogged(kRegistryError));
}

TEST_F(OptionsDefaults, AutorunExecQuotesTheProgramAsDesktopEntriesRequire) {
    // Inside the quotes, $, " and ` get a backslash, and every backslash is then doubled again for
    // the entry's string escaping. So one backslash becomes four, "$" becomes two backslashes then
    // "$", and "%" becomes "%%".
    const struct {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/opt/zembra/zembra-backup", "\"/opt/zembra/zembra-backup\" /hide"},
        {"/home/ann/my apps/zembra-backup", "\"/home/ann/my apps/zembra-backup\" /hide"},
        {"/x/$HOME\"`/z", "\"/x/\\\\$HOME\\\\\"\\\\`/z\" /hide"},
        {"/x/back\\slash/100%", "\"/x/back\\\\\\\\slash/100%%\" /hide"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutorunExecValue(QString::fromUtf8(c.program)), QString::fromUtf8(c.exec))
            << c.program;
    // Switched off by the desktop's session settings: the option shows it off.
    ASSERT_TRUE(SetAutorun(true));
    EXPECT_TRUE(AutorunEnabled());
    QFile file(AutorunEntryHostPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // A "Hidden=true" line added to the entry makes AutorunEnabled report false although the file
    // still exists.
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(AutorunEnabled());
    ASSERT_TRUE(SetAutorun(false));
    EXPECT_FALSE(AutorunEnabled());
}

} // namespace
} // namespace zembra
