// Runs the real zembra-cli in a private home, drive table and runtime folder.
#include "app/cli/Commands.h"
#include "app/cli/ProgressLine.h"
#include "base/uAppInfo.h"
#include "base/uTextFile.h"
#include "jobs/uJob.h"
#include "platform/JobRunLock.h"
#include "platform/RegistryStore.h"
#include "tests/app/ChildArea.h"
#include "tests/support/PrivateBus.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <unistd.h>

using namespace zembra;

namespace {

// Outcome of one finished child run. Status is the exit code after a normal exit and -1 after a
// crash or a timeout, so it never equals a real exit code; Out and Err are the whole standard
// output and error, decoded as UTF-8.
struct CliResult {
    int Status = -1;
    QString Out;
    QString Err;
};

// Fixture for tests that run the command-line program as a child process. Each test gets a private
// area holding sample sources, a destination folder and an environment. Every child is started
// with that environment, and the tests check its exit status, its output, and the files it leaves
// behind.
class CliTest : public ::testing::Test {
protected:
    // Each test starts with two files in the src folder (a.txt and sub/b.txt) and one loose file,
    // single.txt. Their contents add up to 5 + 4 + 6 = 15 bytes, the total that the bar tests
    // expect.
    void SetUp() override {
        // If the area could not be prepared, no path in the test would point anywhere useful, so
        // the test stops here.
        ASSERT_TRUE(m_area.isValid());
        write(QStringLiteral("src/a.txt"), "alpha");
        write(QStringLiteral("src/sub/b.txt"), "beta");
        write(QStringLiteral("single.txt"), "single");
        // Drive letter E: stands for the host folder dest in the child. So E:\Backups reaches
        // dest/Backups, as the list test shows by printing the host path as the destination.
        m_env.insert(QStringLiteral("ZEMBRA_DRIVES"),
                     QStringLiteral("E:=") + path(QStringLiteral("dest")));
    }

    QString path(const QString& relative) const { return m_area.path(relative); }

    // Creates or overwrites a file under the area. Opening WriteOnly truncates it, so a second
    // write replaces the old content rather than appending to it. A failed ASSERT here returns
    // only from this helper, not from the calling test.
    void write(const QString& relative, const QByteArray& bytes) {
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The environment is copied into the QProcess at each start. A change made to m_env after a
    // start affects only later children, which the scheduler tests rely on when they insert a
    // variable, start, and remove it again.
    void start(QProcess& p, const QStringList& args) {
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral(ZEMBRA_CLI_EXE), args);
        // Only the launch is checked here; the exit is awaited separately in finish, so a test can
        // work with a running child in between.
        ASSERT_TRUE(p.waitForStarted(10000));
    }

    // Waits for the child to end, two minutes by default, then collects everything buffered on
    // both pipes. A child that is still running after the wait, or that crashed, gets Status -1.
    static CliResult finish(QProcess& p, int ms = 120000) {
        CliResult r;
        EXPECT_TRUE(p.waitForFinished(ms)) << "zembra-cli did not end";
        r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.Out = QString::fromUtf8(p.readAllStandardOutput());
        r.Err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Starts a child, blocks until it ends, and returns its result. Runs therefore never overlap
    // unless a test drives a QProcess itself.
    CliResult run(const QStringList& args) {
        QProcess p;
        start(p, args);
        return finish(p);
    }

    // A full-copy job of the sample folder and file to E:\Backups.
    void newSampleJob(const QString& name = QStringLiteral("Docs")) {
        // Creates job "Docs" with a folder source and a file source, full copies into E:\Backups,
        // and a limit of three full copies. Many tests later check these settings in the list
        // output or in the restored tree.
        const CliResult r = run(
            {QStringLiteral("new"), name, QStringLiteral("--source"), path(QStringLiteral("src")),
             QStringLiteral("--source"), path(QStringLiteral("single.txt")), QStringLiteral("--to"),
             QStringLiteral("E:\\Backups"), QStringLiteral("--type"), QStringLiteral("full"),
             QStringLiteral("--keep"), QStringLiteral("3")});
        // Every later step assumes the job exists, so a refusal here ends the calling helper, and
        // gtest marks the test as failed.
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    }

    // The set folders the runs made in the job folder on the destination.
    QStringList setFolders(const QString& job = QStringLiteral("Docs")) const {
        // Only folders whose names end in "(Full)" count as sets. If the job folder is missing,
        // QDir finds nothing, and the list is empty rather than an error.
        return QDir(path(QStringLiteral("dest/Backups/") + job))
            .entryList({QStringLiteral("*(Full)")}, QDir::Dirs);
    }

    // Polls the condition every 50 ms until it holds or the time has passed, then asks once more,
    // so the result reflects the state at the end. For example, with ms 500 and a condition that
    // is always false, the loop sleeps ten times and returns false, which the interrupt test uses
    // as a pause that still drains the terminal.
    static bool waitUntil(const std::function<bool()>& done, int ms = 60000) {
        for (int waited = 0; waited < ms && !done(); waited += 50)
            QThread::msleep(50);
        return done();
    }

    // The area is built with the folders src/sub and dest/Backups. The writes in SetUp go into
    // src/sub, and the drive mapping points at dest.
    test::ChildArea m_area{"src/sub", "dest/Backups"};
    // A reference into the area's own environment. Insertions, removals and whole assignments (as
    // in the language test) change what every later start passes on. It must be declared after
    // m_area, because members are initialised in declaration order.
    QProcessEnvironment& m_env = m_area.env();
};

} // namespace

// The list output for the sample job, compared line by line and in order.
TEST_F(CliTest, NewJobIsListedWithItsSettings) {
    newSampleJob();
    const CliResult r = run({QStringLiteral("list")});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // The command line shows host paths: a folder source as the folder and "/*".
    const QStringList expected = {
        QStringLiteral("Docs"),
        QStringLiteral("    kind:        files and folders"),
        QStringLiteral("    backup type: full copies, keeps 3 full copies"),
        QStringLiteral("    source:      ") + path(QStringLiteral("src")) + QStringLiteral("/*"),
        QStringLiteral("    source:      ") + path(QStringLiteral("single.txt")),
        QStringLiteral("    destination: ") + path(QStringLiteral("dest/Backups")),
        QStringLiteral("    last run:    never run"),
    };
    EXPECT_EQ(r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

// Creating a job from the command line must not write the desktop's start-at-logon file under the
// area's config folder.
TEST_F(CliTest, CommandsLeaveTheStartAtLogonEntryToTheDesktopProgram) {
    newSampleJob();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("config/autostart/Zembra Backup.desktop"))));
}

// Checks three things: the version line; that the routine "loaded" notice goes to standard error
// only with -v; and that the desktop program answers --version and --help without a display.
TEST_F(CliTest, VersionHelpAndRoutineEventsOnlyWhenAsked) {
    const CliResult version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.Status, 0);
    // The whole trimmed output must be the one line; any extra output would fail the comparison.
    EXPECT_EQ(version.Out.trimmed(), QStringLiteral("zembra-cli (Zembra Backup) 2.5"));
    newSampleJob();
    const QString loaded = QStringLiteral("Backup jobs are loaded.");
    const CliResult quiet = run({QStringLiteral("list")});
    EXPECT_EQ(quiet.Status, 0);
    // Without -v the routine event is not printed at all, not even to standard error.
    EXPECT_FALSE(quiet.Err.contains(loaded)) << quiet.Err.toStdString();
    const CliResult verbose = run({QStringLiteral("-v"), QStringLiteral("list")});
    EXPECT_EQ(verbose.Status, 0);
    EXPECT_TRUE(verbose.Err.contains(loaded)) << verbose.Err.toStdString();

    // The desktop program answers both without a display to open.
    for (const char* arg : {"--version", "--help"}) {
        // The desktop program runs without DISPLAY or WAYLAND_DISPLAY and with the xcb platform
        // forced. It could not connect to any display, so an exit code of 0 shows that it answered
        // before it tried to open a window.
        QProcess desktop;
        QProcessEnvironment env = m_env;
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        desktop.setProcessEnvironment(env);
        // ZEMBRA_BACKUP_EXE, like ZEMBRA_CLI_EXE, is a path the build passes in as a string macro.
        desktop.start(QStringLiteral(ZEMBRA_BACKUP_EXE), {QString::fromLatin1(arg)});
        ASSERT_TRUE(desktop.waitForFinished(30000));
        EXPECT_EQ(desktop.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desktop.exitCode(), 0) << arg;
        EXPECT_TRUE(QString::fromUtf8(desktop.readAllStandardOutput())
                        .contains(QStringLiteral("zembra-backup")))
            << arg;
    }
}

// The command line speaks the language the desktop program would: the desktop's (LANGUAGE and
// the locale) until one is chosen in the window, then the chosen one. Command synopses and the
// labels of list stay as they are, so that the layout holds in every language.
TEST_F(CliTest, SpeaksTheDesktopsLanguageOrTheChosenOne) {
    // The language comes from the child's environment. Each run below picks up whatever m_env
    // holds at that moment.
    newSampleJob();
    // Kept so that the English environment can be put back after the German runs.
    const QProcessEnvironment english = m_env;
    m_env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de"));
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    const CliResult missing = run({QStringLiteral("backup"), QStringLiteral("Nope")});
    // An unknown job is a request that cannot start, which ends with status 3 in every language.
    EXPECT_EQ(missing.Status, 3);
    EXPECT_EQ(missing.Err.trimmed(), QStringLiteral("Es gibt keinen Auftrag namens \"Nope\"."));
    const CliResult help = run({QStringLiteral("--help")});
    // The heading is translated, but the synopsis that follows it keeps its English command words.
    EXPECT_TRUE(help.Out.startsWith(QStringLiteral("Verwendung:\n  zembra-cli list  ")))
        << help.Out.toStdString();
    EXPECT_TRUE(help.Out.contains(QStringLiteral("führt einen Auftrag bis zum Ende aus")));
    const QStringList list = run({QStringLiteral("list")}).Out.split(QLatin1Char('\n'));
    // List labels such as "kind:" stay English while the values after them are translated. This
    // keeps the columns aligned in every language.
    EXPECT_TRUE(list.contains(QStringLiteral("    kind:        files and folders")));
    EXPECT_TRUE(list.contains(
        QStringLiteral("    backup type: vollständige Kopien, behält 3 vollständige Kopien")));
    EXPECT_TRUE(list.contains(QStringLiteral("    last run:    nie gelaufen")));

    // Back in English: the words are English again.
    m_env = english;
    // After the environment is put back, the same error comes out in English, so no language
    // choice was stored by the German runs.
    EXPECT_EQ(run({QStringLiteral("backup"), QStringLiteral("Nope")}).Err.trimmed(),
              QStringLiteral("There is no job named \"Nope\"."));

    // A language chosen in the window wins over the desktop's, as it does for the window.
    {
        // Writes the window's language choice into the area's registry file. The block ends the
        // store's life before the next child reads that file.
        IniRegistryStore registry(path(QStringLiteral("config/zembra-backup-registry.ini")));
        ASSERT_TRUE(registry.writeString(kRegistryKey, QStringLiteral("CurrentLanguage"),
                                         QStringLiteral("fr")));
    }
    // Rename with only one name is a usage error. Its message comes in French, from the stored
    // choice, even though the environment asks for English, while the synopsis words stay English.
    const CliResult chosen = run({QStringLiteral("rename"), QStringLiteral("Docs")});
    EXPECT_EQ(chosen.Status, 3);
    EXPECT_EQ(chosen.Err.trimmed(),
              QStringLiteral("Utilisation : zembra-cli rename \"Job\" \"New name\""));
}

// Each case is a "new" request that must be refused with status 3 and an error containing the
// given words. A job named Docs already exists, so the first case can test name clashes.
TEST_F(CliTest, NewRefusesBadRequests) {
    newSampleJob();
    const QString src = path(QStringLiteral("src"));
    struct Case {
        QStringList args;
        const char* message;
    };
    // Cases in order: a name differing from Docs only in letter case, a slash in the name, names
    // made only of dots and blanks, a missing --source, a missing --to, a source that does not
    // exist, an unknown --type, and --full-every 0.
    const QList<Case> cases = {
        {{QStringLiteral("dOCS"), QStringLiteral("--source"), src, QStringLiteral("--to"),
          QStringLiteral("E:\\B")},
         "already exists"},
        {{QStringLiteral("A/B"), QStringLiteral("--source"), src, QStringLiteral("--to"),
          QStringLiteral("E:\\B")},
         "cannot hold"},
        {{QStringLiteral(".."), QStringLiteral("--source"), src, QStringLiteral("--to"),
          QStringLiteral("E:\\B")},
         "only of dots and blanks"},
        {{QStringLiteral(". ."), QStringLiteral("--source"), src, QStringLiteral("--to"),
          QStringLiteral("E:\\B")},
         "only of dots and blanks"},
        {{QStringLiteral("X"), QStringLiteral("--to"), QStringLiteral("E:\\B")}, "--source"},
        {{QStringLiteral("X"), QStringLiteral("--source"), src}, "--to"},
        {{QStringLiteral("X"), QStringLiteral("--source"), path(QStringLiteral("missing")),
          QStringLiteral("--to"), QStringLiteral("E:\\B")},
         "does not exist"},
        {{QStringLiteral("X"), QStringLiteral("--source"), src, QStringLiteral("--to"),
          QStringLiteral("E:\\B"), QStringLiteral("--type"), QStringLiteral("weekly")},
         "--type"},
        {{QStringLiteral("X"), QStringLiteral("--source"), src, QStringLiteral("--to"),
          QStringLiteral("E:\\B"), QStringLiteral("--full-every"), QStringLiteral("0")},
         "--full-every"},
    };
    for (const Case& c : cases) {
        // The command word is put in front of each case's arguments, so the cases list only what
        // follows "new".
        const CliResult r = run(QStringList{QStringLiteral("new")} + c.args);
        EXPECT_EQ(r.Status, 3) << c.args.join(QLatin1Char(' ')).toStdString();
        // The message is matched as a substring, so the cases give only the words that identify
        // the reason.
        EXPECT_TRUE(r.Err.contains(QLatin1String(c.message)))
            << c.message << " not in: " << r.Err.toStdString();
    }
    // Nothing refused was added.
    const CliResult list = run({QStringLiteral("list")});
    // Only Docs carries a "kind:" line, so none of the refused requests left a job behind.
    EXPECT_EQ(list.Out.count(QStringLiteral("kind:")), 1) << list.Out.toStdString();
}

// A destination inside a source is accepted with a warning, and its runs leave it out.
TEST_F(CliTest, NewWarnsOfADestinationInsideASource) {
    // The destination src/inside lies inside the source src, so the new job must warn but still be
    // created.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("src/inside"))));
    CliResult r =
        run({QStringLiteral("new"), QStringLiteral("Loop"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"),
             path(QStringLiteral("src/inside")), QStringLiteral("--type"), QStringLiteral("full")});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // The warning goes to standard error and names the source it lies in. Status 0 above shows it
    // is not a refusal.
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Warning: the destination lies inside the source ") +
                               path(QStringLiteral("src"))))
        << r.Err.toStdString();
    // Two runs: on the second one, the first run's set already lies inside the source, so it would
    // be copied too unless the destination is left out.
    for (int i = 0; i < 2; ++i) {
        r = run({QStringLiteral("backup"), QStringLiteral("Loop")});
        ASSERT_EQ(r.Status, 0) << r.Out.toStdString() << r.Err.toStdString();
    }
    const QDir job(path(QStringLiteral("src/inside/Loop")));
    // Both runs made a full set, so two set folders must exist.
    const QStringList sets = job.entryList({QStringLiteral("*(Full)")}, QDir::Dirs);
    ASSERT_EQ(sets.size(), 2);
    // Each set holds the source folder under its own name, src, and only a.txt and sub, never the
    // inside folder that holds the sets.
    for (const QString& set : sets)
        EXPECT_EQ(QDir(job.filePath(set) + QStringLiteral("/src"))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("a.txt"), QStringLiteral("sub")}))
            << set.toStdString();

    newSampleJob();
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("src2"))));
    // A destination that lies beside the source rather than in it gives no warning at all.
    r = run({QStringLiteral("new"), QStringLiteral("Apart"), QStringLiteral("--source"),
             path(QStringLiteral("src/sub")), QStringLiteral("--to"),
             path(QStringLiteral("src2"))});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains(QStringLiteral("Warning"))) << r.Err.toStdString();
}

// A destination folder that does not exist is refused unless --create is given. In that case it is
// made when the job is created.
TEST_F(CliTest, NewRefusesAMissingDestinationFolderUnlessToldToCreateIt) {
    const QString src = path(QStringLiteral("src"));
    CliResult r = run({QStringLiteral("new"), QStringLiteral("Docs"), QStringLiteral("--source"),
                       src, QStringLiteral("--to"), QStringLiteral("E:\\Backups\\Nightly")});
    EXPECT_EQ(r.Status, 3);
    // The message gives the path as typed, with the drive letter. The opening parenthesis shows
    // that more text follows it.
    EXPECT_TRUE(r.Err.contains(QStringLiteral("The destination folder does not exist: "
                                              "E:\\Backups\\Nightly (")))
        << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Create it, or pass --create.")))
        << r.Err.toStdString();
    // The refused request created neither the folder nor the job.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dest/Backups/Nightly"))));
    EXPECT_TRUE(run({QStringLiteral("list")}).Out.contains(QStringLiteral("There are no jobs.")));

    r = run({QStringLiteral("new"), QStringLiteral("Docs"), QStringLiteral("--source"), src,
             QStringLiteral("--to"), QStringLiteral("E:\\Backups\\Nightly"),
             QStringLiteral("--create")});
    // With --create the same request succeeds, and the mapped host folder now exists as a
    // directory.
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dest/Backups/Nightly"))).isDir());
}

// Extension filters are normalised as the job wizard does it. "; TXT; Doc ;" is stored as
// "txt;doc": blanks and empty parts are dropped and the letters are lowered, as the list output
// checks.
TEST_F(CliTest, NewTakesTheExtensionFilterByTheWizardsRule) {
    const QString src = path(QStringLiteral("src"));
    // Each call creates one job from src to E:\Backups with a single filter option and its list.
    const auto newJob = [&](const QString& name, const QString& option, const QString& list) {
        return run({QStringLiteral("new"), name, QStringLiteral("--source"), src,
                    QStringLiteral("--to"), QStringLiteral("E:\\Backups"), option, list});
    };
    CliResult r = newJob(QStringLiteral("Text"), QStringLiteral("--include-ext"),
                         QStringLiteral("; TXT; Doc ;"));
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    r = newJob(QStringLiteral("NoTemp"), QStringLiteral("--exclude-ext"), QStringLiteral("tmp"));
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // A pattern such as "*.tmp" is refused, because it holds a character the filter does not
    // allow. The message names the option and gives an example.
    r = newJob(QStringLiteral("Bad"), QStringLiteral("--exclude-ext"), QStringLiteral("*.tmp"));
    EXPECT_EQ(r.Status, 3);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("--exclude-ext: Characters * . , \\ / are not "
                                              "allowed. Please specify extensions separated by ; "
                                              "Example: txt;doc;exe")))
        << r.Err.toStdString();
    // A list that has separators but no extension is refused too.
    r = newJob(QStringLiteral("Empty"), QStringLiteral("--include-ext"), QStringLiteral(";;"));
    EXPECT_EQ(r.Status, 3);

    const QString listed = run({QStringLiteral("list")}).Out;
    // "only" marks an include filter and "not" marks an exclude filter, each followed by the
    // normalised list.
    EXPECT_TRUE(listed.contains(QStringLiteral("    filter:      only txt;doc\n")))
        << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("    filter:      not tmp\n")));
    // Only the two accepted jobs exist; the two refused requests added nothing.
    EXPECT_EQ(listed.count(QStringLiteral("kind:")), 2);
}

// Calls ParseNewJob directly on a minimal source job, which has a name, a source and a
// destination, followed by each case's options. It then checks either the parsed values or the
// start of the error.
TEST(NewJobOwnOptionsTest, FlagsTakeTheirValuesOrSayWhatIsWrong) {
    struct Case {
        QStringList options;
        const char* error; // nullptr: taken
        // Expected values: for the two yes/no flags, 0 means not given, 1 means yes and 2 means
        // no. For the two numbers, -1 means not given.
        int hidden, locked, retries, wait;
    };
    const QString image = QStringLiteral("--image");
    // "yes" and "No" both count, so letter case does not matter. Retries run from 0 to 999 and the
    // retry wait from 0 to 3600 seconds, both ends included. "1", "maybe", "3x" and a flag without
    // a value are refused.
    const QList<Case> cases = {
        {{}, nullptr, 0, 0, -1, -1},
        {{QStringLiteral("--skip-hidden-system"), QStringLiteral("yes"),
          QStringLiteral("--skip-locked"), QStringLiteral("No"), QStringLiteral("--retries"),
          QStringLiteral("0"), QStringLiteral("--retry-wait"), QStringLiteral("3600")},
         nullptr,
         1,
         2,
         0,
         3600},
        {{QStringLiteral("--skip-locked"), QStringLiteral("maybe")},
         "--skip-locked takes yes or no, not: maybe",
         0,
         0,
         -1,
         -1},
        {{QStringLiteral("--skip-hidden-system"), QStringLiteral("1")},
         "--skip-hidden-system takes yes or no, not: 1",
         0,
         0,
         -1,
         -1},
        {{QStringLiteral("--retries"), QStringLiteral("-1")},
         "--retries needs a number from 0 to 999: -1",
         0,
         0,
         -1,
         -1},
        {{QStringLiteral("--retries"), QStringLiteral("1000")},
         "--retries needs a number",
         0,
         0,
         -1,
         -1},
        {{QStringLiteral("--retries"), QStringLiteral("3x")},
         "--retries needs a number",
         0,
         0,
         -1,
         -1},
        {{QStringLiteral("--retry-wait"), QStringLiteral("3601")},
         "--retry-wait needs a number of seconds from 0 to 3600: 3601",
         0,
         0,
         -1,
         -1},
        {{QStringLiteral("--retries")}, "--retries needs a value.", 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        cli::NewJobRequest request;
        QString error;
        const bool parsed = cli::ParseNewJob(
            QStringList{QStringLiteral("Job"), QStringLiteral("--source"), QStringLiteral("C:\\a"),
                        QStringLiteral("--to"), QStringLiteral("E:\\")} +
                c.options,
            request, error);
        const std::string what = c.options.join(QLatin1Char(' ')).toStdString();
        // A case with a null error must parse. Any other case must be refused.
        EXPECT_EQ(parsed, c.error == nullptr) << what << ": " << error.toStdString();
        if (!parsed) {
            // Only the start of the error is compared, so a message may go on after the given
            // words.
            EXPECT_TRUE(error.startsWith(QLatin1String(c.error)))
                << what << ": " << error.toStdString();
            continue;
        }
        EXPECT_EQ(request.SkipHiddenSystemFiles, c.hidden) << what;
        EXPECT_EQ(request.SkipLockedFiles, c.locked) << what;
        EXPECT_EQ(request.RetryTimes, c.retries) << what;
        EXPECT_EQ(request.RetryWaitSec, c.wait) << what;
    }
    // A drive image copies no files: the options are refused for it.
    cli::NewJobRequest request;
    QString error;
    EXPECT_FALSE(cli::ParseNewJob({QStringLiteral("Job"), image, QStringLiteral("D:"),
                                   QStringLiteral("--to"), QStringLiteral("E:\\"),
                                   QStringLiteral("--retries"), QStringLiteral("3")},
                                  request, error));
    EXPECT_TRUE(error.contains(QStringLiteral("are for --source jobs"))) << error.toStdString();
}

// The options a job sets for itself are stored beside its job file and listed.
TEST_F(CliTest, NewStoresTheJobsOwnOptionsAndListShowsThem) {
    // Creates a job with two options of its own and checks the summary printed after creation.
    const CliResult made =
        run({QStringLiteral("new"), QStringLiteral("Docs"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\Backups"),
             QStringLiteral("--skip-locked"), QStringLiteral("yes"), QStringLiteral("--retries"),
             QStringLiteral("2")});
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    // Only the options that were given are summarised, in the words shown here.
    EXPECT_TRUE(
        made.Out.contains(QStringLiteral("Its own options: skip locked files: yes, retries: 2\n")))
        << made.Out.toStdString();
    const CliResult plain =
        run({QStringLiteral("new"), QStringLiteral("Plain"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\Backups")});
    ASSERT_EQ(plain.Status, 0) << plain.Err.toStdString();
    // A job with no options of its own prints no such summary.
    EXPECT_FALSE(plain.Out.contains(QStringLiteral("own options")));

    const QString listed = run({QStringLiteral("list")}).Out;
    // Exactly one job shows an own-options line, and it comes right after that job's destination
    // line.
    EXPECT_EQ(listed.count(QStringLiteral("    own options: ")), 1) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("    destination: ") +
                                path(QStringLiteral("dest/Backups")) +
                                QStringLiteral("\n    own options: skip locked files: yes, "
                                               "retries: 2\n")))
        << listed.toStdString();
    // Beside the job file; the job without options has no such file.
    QStringList files;
    // Searches the whole config tree for job files and whatever sits beside them. The names are
    // sorted, so the comparison does not depend on the order they were found in.
    for (QDirIterator it(path(QStringLiteral("config")), {QStringLiteral("*.kwd*")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        files << QFileInfo(it.next()).fileName();
    files.sort();
    // Only Docs has an options file; Plain has just its job file.
    EXPECT_EQ(files, (QStringList{QStringLiteral("Docs.kwd"), QStringLiteral("Docs.kwd.options"),
                                  QStringLiteral("Plain.kwd")}));
}

// Every command below must end with status 3 and must not have started a run.
TEST_F(CliTest, CommandsThatCannotStartEndWithStatus3) {
    newSampleJob();
    // Cases: an unknown job; a name differing only in case; backup with no name; log of an unknown
    // job; log of a job with no run; restore without --to; and no command at all.
    const QList<QStringList> cases = {
        {QStringLiteral("backup"), QStringLiteral("Nope")},
        // Names are compared exactly.
        {QStringLiteral("backup"), QStringLiteral("docs")},
        {QStringLiteral("backup")},
        {QStringLiteral("log"), QStringLiteral("Nope")},
        // A job that has never run has no log.
        {QStringLiteral("log"), QStringLiteral("Docs")},
        {QStringLiteral("restore"), QStringLiteral("Docs")},
        {},
    };
    for (const QStringList& args : cases) {
        const CliResult r = run(args);
        EXPECT_EQ(r.Status, 3) << args.join(QLatin1Char(' ')).toStdString();
    }
    // No set folder exists, so none of the refused commands made a backup.
    EXPECT_TRUE(setFolders().isEmpty());
}

// Jobs never vanish: a job file with one byte changed, or with bytes added, keeps its job in
// `list`, marked with what is wrong, and `backup` refuses it naming the damage and leaves the
// file as it is; a job whose line break in the jobs list was damaged is found again, and the
// next save of the list (here by `new`) names it.
TEST_F(CliTest, DamagedJobFilesAndListLoseNoJob) {
    // Three jobs, so that the one in the middle can go missing from the jobs list.
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        newSampleJob(QString::fromLatin1(name));
    const QString settings = path(QStringLiteral("config/Zembra Backup"));
    // Rewrites a settings file in place: it reads all the bytes, lets the change act on them,
    // empties the file and writes the result from the start.
    const auto rewrite = [&](const QString& file, const std::function<void(QByteArray&)>& change) {
        QFile f(settings + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        change(bytes);
        ASSERT_TRUE(f.resize(0));
        ASSERT_TRUE(f.seek(0));
        f.write(bytes);
    };
    // Flips the lowest bit of byte 40, so the content no longer matches its check while the file
    // keeps its length.
    rewrite(QStringLiteral("Alpha.kwd"), [](QByteArray& b) { b[40] = char(b[40] ^ 1); });
    // Three bytes after the end, which the check does not cover.
    rewrite(QStringLiteral("Gamma.kwd"), [](QByteArray& b) { b += "xyz"; });
    // The line break after "Alpha" loses its LF to a letter.
    rewrite(QStringLiteral("jobslist.kwl"),
            [](QByteArray& b) { b[b.indexOf("Alpha\r\n") + 6] = 'X'; });
    const auto bytesOf = [&](const QString& file) {
        QFile f(settings + QLatin1Char('/') + file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Snapshots taken after the damage. The failed backups below must leave these bytes unchanged.
    const QByteArray alphaFile = bytesOf(QStringLiteral("Alpha.kwd")),
                     gammaFile = bytesOf(QStringLiteral("Gamma.kwd"));

    CliResult r = run({QStringLiteral("list")});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    QStringList names;
    // Job names start at the first column, while detail lines are indented.
    for (const QString& line : r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1Char(' ')))
            names << line;
    // All three jobs are still listed, in their original order, including the two damaged ones and
    // the one lost from the list.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"),
                                  QStringLiteral("Gamma")}));
    EXPECT_TRUE(r.Out.contains(
        QStringLiteral("Alpha.kwd: The file is damaged: its content does not match its check.")))
        << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains(
        QStringLiteral("Gamma.kwd: The file is damaged: bytes were added after its "
                       "check. It does not run until it is opened and saved again.")))
        << r.Out.toStdString();
    // The recovery of Beta is reported on standard error, while the damage to the files appears in
    // the list output.
    EXPECT_TRUE(r.Err.contains(QStringLiteral(
        "The job \"Beta\" was missing from the jobs list; it was found again from its file.")))
        << r.Err.toStdString();

    for (const char* name : {"Alpha", "Gamma"}) {
        // Backup finds each damaged job by name but refuses to run it, and it names the file and
        // what is wrong with it.
        r = run({QStringLiteral("backup"), QString::fromLatin1(name)});
        EXPECT_EQ(r.Status, 3) << name;
        EXPECT_FALSE(r.Err.contains(QStringLiteral("There is no job named"))) << name;
        EXPECT_TRUE(r.Err.contains(QStringLiteral("could not be read. Open the job and save it "
                                                  "again. ")))
            << r.Err.toStdString();
        EXPECT_TRUE(
            r.Err.contains(QLatin1String(name) + QStringLiteral(".kwd: The file is damaged")))
            << r.Err.toStdString();
    }
    // The refused runs did not rewrite or repair the damaged files.
    EXPECT_EQ(bytesOf(QStringLiteral("Alpha.kwd")), alphaFile);
    EXPECT_EQ(bytesOf(QStringLiteral("Gamma.kwd")), gammaFile);
    // Neither damaged job made a set.
    EXPECT_TRUE(setFolders(QStringLiteral("Alpha")).isEmpty());
    EXPECT_TRUE(setFolders(QStringLiteral("Gamma")).isEmpty());

    // The next save of the list names every job, the damaged list kept aside.
    newSampleJob(QStringLiteral("Delta"));
    // The list written after Delta's creation starts with the UTF-8 byte order mark and names each
    // job on its own CRLF line. Beta is back in its place.
    EXPECT_EQ(bytesOf(QStringLiteral("jobslist.kwl")),
              QByteArray("\xEF\xBB\xBF"
                         "Alpha\r\nBeta\r\nGamma\r\nDelta\r\n"));
    // The damaged list is kept as exactly one file whose name starts with "jobslist.kwl.damaged ".
    EXPECT_EQ(QDir(settings).entryList({QStringLiteral("jobslist.kwl.damaged *")}).size(), 1);
}

// A plain backup whose standard output is a pipe, followed by the log of that run.
TEST_F(CliTest, BackupRunsToTheEndAndLogPrintsItsLog) {
    newSampleJob();
    const CliResult r = run({QStringLiteral("backup"), QStringLiteral("Docs")});
    ASSERT_EQ(r.Status, 0) << r.Out.toStdString() << r.Err.toStdString();
    // Not a terminal: plain lines, no bar redrawn in place.
    EXPECT_FALSE(r.Out.contains(QLatin1Char('\r')));
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Backup job \"Docs\" is finished.")))
        << r.Out.toStdString();
    // The backup folder is printed as the host path, not as E:\Backups\Docs.
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Backup folder: ") +
                               path(QStringLiteral("dest/Backups/Docs"))))
        << r.Out.toStdString();

    const QStringList sets = setFolders();
    ASSERT_EQ(sets.size(), 1);
    QStringList copied;
    // Only file names are gathered, so the check below does not depend on how the set lays out its
    // folders.
    QDirIterator it(path(QStringLiteral("dest/Backups/Docs/") + sets[0]), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        copied << QFileInfo(it.next()).fileName();
    for (const QString& name :
         {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("single.txt")})
        EXPECT_TRUE(copied.contains(name)) << name.toStdString();

    const CliResult log = run({QStringLiteral("log"), QStringLiteral("Docs")});
    ASSERT_EQ(log.Status, 0) << log.Err.toStdString();
    // The log is printed without a byte order mark and with plain LF line ends.
    EXPECT_FALSE(log.Out.startsWith(QChar(0xFEFF)));
    EXPECT_FALSE(log.Out.contains(QLatin1Char('\r')));
    EXPECT_TRUE(log.Out.contains(QStringLiteral("Backup job \"Docs\" is finished.")));
    EXPECT_TRUE(log.Out.contains(QStringLiteral("a.txt")));
    // Takes the text after "Run log: " up to the end of its line. That text must be a host path to
    // a file that exists.
    const QString runLogLine =
        r.Out.section(QStringLiteral("Run log: "), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(QFileInfo::exists(runLogLine)) << runLogLine.toStdString();

    const CliResult list = run({QStringLiteral("list")});
    // The list shows the last run's error and warning counts after it.
    EXPECT_TRUE(list.Out.contains(QStringLiteral(", 0 errors, 0 warnings")))
        << list.Out.toStdString();
}

// A job lock held by this test process must stop a backup in another process.
TEST_F(CliTest, BackupRefusesAJobThatRunsElsewhere) {
    newSampleJob();
    {
        // Held under another letter case: one job file, one lock.
        const auto held = JobRunLock::tryLock(QStringLiteral("DOCS"));
        // The first lock is taken under the name DOCS.
        ASSERT_TRUE(held);
        // Even within one process, a second lock on the same job fails, whatever the letter case
        // of the name.
        EXPECT_FALSE(JobRunLock::tryLock(QStringLiteral("Docs")));
        const CliResult r = run({QStringLiteral("backup"), QStringLiteral("Docs")});
        // The refused backup ends with status 3, names the reason, and makes no set.
        EXPECT_EQ(r.Status, 3);
        EXPECT_TRUE(r.Err.contains(
            QStringLiteral("The job \"Docs\" is running in another Zembra Backup process.")))
            << r.Err.toStdString();
        EXPECT_TRUE(setFolders().isEmpty());
    }
    // Leaving the block released the lock, so it can be taken again.
    EXPECT_TRUE(JobRunLock::tryLock(QStringLiteral("Docs")));
}

// Every file below a host folder with its content, paths relative to it.
static QMap<QString, QByteArray> Files(const QString& folder) {
    // Keys are paths relative to the folder: mid drops the folder and its separator. Hidden files
    // are included. A folder that does not exist yields an empty map, which the restore tests use
    // to show that nothing was written.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        files[file.mid(folder.size() + 1)] = f.readAll();
    }
    return files;
}

TEST_F(CliTest, PointsListsTheSetsAndRestoreBringsBackTheChosenOne) {
    newSampleJob();
    ASSERT_EQ(run({QStringLiteral("backup"), QStringLiteral("Docs")}).Status, 0);
    // At once: the next run waits for a second of its own.
    write(QStringLiteral("src/a.txt"), "alpha 2");
    write(QStringLiteral("src/sub/c.txt"), "gamma");
    ASSERT_EQ(run({QStringLiteral("backup"), QStringLiteral("Docs")}).Status, 0);
    const QStringList sets = setFolders();
    // Two full runs made two set folders.
    ASSERT_EQ(sets.size(), 2);

    const CliResult points = run({QStringLiteral("points"), QStringLiteral("Docs")});
    ASSERT_EQ(points.Status, 0) << points.Err.toStdString();
    // A ';' in a set folder's name is shown as ':' by points, so the expected names are converted
    // the same way.
    QString first = sets[0];
    first.replace(QLatin1Char(';'), QLatin1Char(':'));
    QString second = sets[1];
    second.replace(QLatin1Char(';'), QLatin1Char(':'));
    // The exact output: two spaces, the number, two spaces, the name. Number 1 matches the first
    // folder in entryList's name order.
    EXPECT_EQ(points.Out, QStringLiteral("  1  ") + first + QStringLiteral("\n  2  ") + second +
                              QLatin1Char('\n'));

    // Restore point 1 must bring back the state before the second run.
    const CliResult byNumber =
        run({QStringLiteral("restore"), QStringLiteral("Docs"), QStringLiteral("--to"),
             path(QStringLiteral("out1")), QStringLiteral("--point"), QStringLiteral("1")});
    ASSERT_EQ(byNumber.Status, 0) << byNumber.Out.toStdString() << byNumber.Err.toStdString();
    EXPECT_TRUE(byNumber.Out.contains(QStringLiteral("Restore job \"Docs\" is finished.")))
        << byNumber.Out.toStdString();
    EXPECT_TRUE(byNumber.Out.contains(QStringLiteral("Run log: "))) << byNumber.Out.toStdString();
    // A folder source is restored under its own name, src, and a file source is restored at the
    // top of the output folder.
    const QMap<QString, QByteArray> firstState = {{QStringLiteral("src/a.txt"), "alpha"},
                                                  {QStringLiteral("src/sub/b.txt"), "beta"},
                                                  {QStringLiteral("single.txt"), "single"}};
    // The restored tree must match exactly: no extra files and no changed content.
    EXPECT_EQ(Files(path(QStringLiteral("out1"))), firstState);

    // The newest by default; by its shown name too.
    QMap<QString, QByteArray> secondState = firstState;
    secondState[QStringLiteral("src/a.txt")] = "alpha 2";
    secondState[QStringLiteral("src/sub/c.txt")] = "gamma";
    // Without --point the newest set is used. Naming it in the form points shows gives the same
    // result. Each choice writes to its own folder.
    for (const QStringList& choice :
         {QStringList{}, QStringList{QStringLiteral("--point"), second}}) {
        const QString out = choice.isEmpty() ? QStringLiteral("out2") : QStringLiteral("out3");
        const CliResult r = run(QStringList{QStringLiteral("restore"), QStringLiteral("Docs"),
                                            QStringLiteral("--to"), path(out)} +
                                choice);
        ASSERT_EQ(r.Status, 0) << r.Out.toStdString() << r.Err.toStdString();
        // Both ways of choosing must give the second state, including c.txt and the new content of
        // a.txt.
        EXPECT_EQ(Files(path(out)), secondState) << out.toStdString();
    }
}

// Restore and points requests that must be refused with status 3. None of them may write to the
// output folder.
TEST_F(CliTest, RestoreThatCannotStartEndsWithStatus3) {
    newSampleJob();
    ASSERT_EQ(run({QStringLiteral("backup"), QStringLiteral("Docs")}).Status, 0);
    const QString out = path(QStringLiteral("out"));
    // Cases: no --to; an unknown job; point 2 when there is only one; a point name that matches no
    // set; and points for an unknown job.
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{QStringLiteral("restore"), QStringLiteral("Docs")}, "output folder (--to)"},
        {{QStringLiteral("restore"), QStringLiteral("Nope"), QStringLiteral("--to"), out},
         "There is no job named \"Nope\"."},
        {{QStringLiteral("restore"), QStringLiteral("Docs"), QStringLiteral("--to"), out,
          QStringLiteral("--point"), QStringLiteral("2")},
         "There is no restore point 2: the job has 1."},
        {{QStringLiteral("restore"), QStringLiteral("Docs"), QStringLiteral("--to"), out,
          QStringLiteral("--point"), QStringLiteral("2020-01-01 00:00:00 (Full)")},
         "There is no restore point named"},
        {{QStringLiteral("points"), QStringLiteral("Nope")}, "There is no job named \"Nope\"."},
    };
    for (const auto& c : cases) {
        const CliResult r = run(c.args);
        EXPECT_EQ(r.Status, 3) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.message))) << r.Err.toStdString();
    }
    // No refused request created or filled the output folder.
    EXPECT_TRUE(Files(out).isEmpty());

    // The lock is held until the end of the test, so the restore below finds the job busy.
    const auto held = JobRunLock::tryLock(QStringLiteral("Docs"));
    ASSERT_TRUE(held);
    const CliResult r =
        run({QStringLiteral("restore"), QStringLiteral("Docs"), QStringLiteral("--to"), out});
    EXPECT_EQ(r.Status, 3);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("is running in another Zembra Backup process.")));
    // The refused restore also wrote nothing.
    EXPECT_TRUE(Files(out).isEmpty());
}

// A sync job, whose points report a single restore point.
TEST_F(CliTest, MirrorHasOneRestorePoint) {
    const CliResult created =
        run({QStringLiteral("new"), QStringLiteral("Mirror"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\Backups"),
             QStringLiteral("--type"), QStringLiteral("sync")});
    ASSERT_EQ(created.Status, 0) << created.Err.toStdString();
    ASSERT_EQ(run({QStringLiteral("backup"), QStringLiteral("Mirror")}).Status, 0);
    const CliResult points = run({QStringLiteral("points"), QStringLiteral("Mirror")});
    EXPECT_EQ(points.Status, 0);
    // Points describes the single point in words rather than listing numbered sets.
    EXPECT_TRUE(points.Out.contains(QStringLiteral("one restore point, the last completed run")))
        << points.Out.toStdString();
    const CliResult r = run({QStringLiteral("restore"), QStringLiteral("Mirror"),
                             QStringLiteral("--to"), path(QStringLiteral("out"))});
    ASSERT_EQ(r.Status, 0) << r.Out.toStdString() << r.Err.toStdString();
    // Only the folder source exists in this job, so the restored tree holds just src with its two
    // files.
    EXPECT_EQ(Files(path(QStringLiteral("out"))),
              (QMap<QString, QByteArray>{{QStringLiteral("src/a.txt"), "alpha"},
                                         {QStringLiteral("src/sub/b.txt"), "beta"}}));
}

// The run is held in a retry wait: a file stands where the job folder should be, so the start
// flag's folder is not there and writing the flag waits the options' retry time (a minute)
// before trying again, as for a destination that went away. Ctrl-C must end that wait and the
// run, whatever the machine's speed. Standard output is a terminal 60 columns wide, so the bar
// is drawn meanwhile.
TEST_F(CliTest, InterruptCancelsTheRunWithStatus2AndTheBarFitsTheTerminal) {
    newSampleJob();
    // A file now sits at the path of the job folder, so the run cannot write its start flag there
    // and falls into the retry wait.
    write(QStringLiteral("dest/Backups/Docs"), "not a folder");

    // A pseudo-terminal 60 columns wide. The child writes its standard output to the slave end,
    // and the test reads it from the master end.
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 60;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    QByteArray screen;
    // Reads everything waiting on the master end. Calling it often also keeps the terminal buffer
    // from filling up and stalling the child's writes.
    auto drain = [&] {
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            screen.append(buf, n);
    };
    // The terminal's own width wins over $COLUMNS.
    m_env.insert(QStringLiteral("COLUMNS"), QStringLiteral("200"));

    QProcess p;
    // Only standard output goes to the terminal. Standard error stays a pipe, so finish can still
    // collect it and the failure messages can print it.
    p.setChildProcessModifier([slave] { ::dup2(slave, STDOUT_FILENO); });
    start(p, {QStringLiteral("backup"), QStringLiteral("Docs")});
    ::close(slave);
    // The flag cannot be written (its folder is a file), so the run waits between
    // attempts; the bar is drawn meanwhile.
    ASSERT_TRUE(waitUntil([&] {
        // Drains on each poll until a bar redrawn in place, shown by "\r[", has arrived.
        drain();
        return screen.contains("\r[");
    })) << p.readAllStandardError().toStdString();
    // A cancel that lands just before the flag's copy starts would be missed by the copy's
    // retry wait; give the run a moment to be inside that wait, which lasts a minute.
    waitUntil(
        [&] {
            // Returns false so that the whole 500 ms passes, draining all the while.
            drain();
            return false;
        },
        500);
    // The run must still be waiting; had it ended, the interrupt would test nothing.
    ASSERT_EQ(p.state(), QProcess::Running);
    ASSERT_EQ(::kill(pid_t(p.processId()), SIGINT), 0);
    // 45 seconds is less than the one-minute retry wait. A run that ends within it was ended by
    // the interrupt, not by the wait running out.
    const CliResult r = finish(p, 45000);
    drain();
    ::close(master);
    // Status 2 marks a run cancelled by the user, as distinct from 0 for success and 3 for a
    // request that cannot start.
    EXPECT_EQ(r.Status, 2) << r.Err.toStdString();

    const QString text = QString::fromUtf8(screen);
    // The closing line must be on the terminal. Its position is used to check that no bar follows
    // it.
    const qsizetype closing = text.indexOf(QStringLiteral("Backup is cancelled."));
    ASSERT_GE(closing, 0) << screen.toStdString();
    // Redrawn in place, one column short of the width, and cleared before the closing line.
    ASSERT_TRUE(text.contains(QStringLiteral("\r[")));
    // The last bar was drawn before the closing line, so the bar is not redrawn after the cancel.
    EXPECT_LT(text.lastIndexOf(QStringLiteral("\r[")), closing);
    // Each bar piece is exactly 59 characters, one less than the 60 columns of the terminal. This
    // shows that the terminal's width was used and COLUMNS=200 was ignored.
    for (const QString& piece : text.split(QLatin1Char('\r'))) {
        if (piece.startsWith(QLatin1Char('['))) {
            EXPECT_EQ(piece.size(), 59) << piece.toStdString();
        }
    }
    // It was the wait that the interrupt ended.
    const CliResult log = run({QStringLiteral("log"), QStringLiteral("Docs")});
    // The log records the retry wait, so the interrupt arrived while the run was waiting.
    EXPECT_TRUE(log.Out.contains(QStringLiteral("Retry after"))) << log.Out.toStdString();
}

// The bar of a backup and of a restore counts the whole run: files and bytes go up from nothing
// to the run's expected total, which the run counted ahead of its copies. (A restore used to
// show "0 files | 0 B" from start to end.) Both streams on one terminal show the end of the run
// once, and paths as the host names them.
TEST_F(CliTest, BackupAndRestoreBarsCountUpToTheRunsTotal) {
    // Runs a backup and then a restore on a 160-column terminal and checks the bars both draw.
    newSampleJob();
    QString lastScreen;
    // Puts both standard output and standard error on one terminal, collects the screen while the
    // child runs, and returns the captured fields of each bar piece.
    const auto onTerminal = [&](const QStringList& args) {
        int master = -1;
        int slave = -1;
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 160;
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        QByteArray screen;
        auto drain = [&] {
            char buf[4096];
            ssize_t n = 0;
            while ((n = ::read(master, buf, sizeof buf)) > 0)
                screen.append(buf, n);
        };
        QProcess p;
        p.setChildProcessModifier([slave] {
            ::dup2(slave, STDOUT_FILENO);
            ::dup2(slave, STDERR_FILENO);
        });
        start(p, args);
        ::close(slave);
        // waitForFinished returns false on a timeout and also when the process is not running, so
        // the state check ends the loop once the child is gone.
        while (!p.waitForFinished(20)) {
            drain();
            if (p.state() == QProcess::NotRunning)
                break;
        }
        drain();
        ::close(master);
        // Both streams went to the terminal, so on failure the screen is printed as the evidence.
        EXPECT_EQ(p.exitCode(), 0) << screen.toStdString();
        // Kept for the caller, which checks the text around the bars.
        lastScreen = QString::fromUtf8(screen);
        // The bars drawn: files done, their total (-1 while unknown), bytes and their total.
        static const QRegularExpression bar(
            QStringLiteral("^\\[[#.]{10}\\] +(\\d+|--)% \\| (\\d+)(?:/(\\d+))? files \\| "
                           "([^|/]+?)(?:/([^|]+?))?(?: \\||$)"));
        QList<QStringList> bars;
        // Each redraw starts with a carriage return. Trimming drops the padding and line ends, so
        // the regular expression's anchors fit.
        for (const QString& piece : QString::fromUtf8(screen).split(QLatin1Char('\r')))
            if (const QRegularExpressionMatch m = bar.match(piece.trimmed()); m.hasMatch())
                bars << m.capturedTexts().mid(1);
        return bars;
    };
    // The files done never go down from one bar to the next, and the last bar shows the complete
    // run.
    const auto expectCountingUp = [](const QList<QStringList>& bars) {
        ASSERT_FALSE(bars.isEmpty());
        for (qsizetype i = 1; i < bars.size(); ++i)
            EXPECT_GE(bars[i][1].toInt(), bars[i - 1][1].toInt())
                << bars[i].join(u' ').toStdString();
        // alpha, beta and single: 3 files of 15 bytes.
        EXPECT_EQ(bars.last(),
                  (QStringList{QStringLiteral("100"), QStringLiteral("3"), QStringLiteral("3"),
                               QStringLiteral("15 B"), QStringLiteral("15 B")}));
    };
    expectCountingUp(onTerminal({QStringLiteral("backup"), QStringLiteral("Docs")}));
    // Both streams share the terminal, yet the end of the run appears exactly once.
    EXPECT_EQ(lastScreen.count(QStringLiteral("Backup job \"Docs\" is finished.")), 1)
        << lastScreen.toStdString();
    EXPECT_FALSE(lastScreen.contains(QStringLiteral("C:\\"))) << lastScreen.toStdString();
    const QList<QStringList> restore =
        onTerminal({QStringLiteral("restore"), QStringLiteral("Docs"), QStringLiteral("--to"),
                    path(QStringLiteral("out"))});
    // The restore's bars must count up to the same totals as the backup's.
    expectCountingUp(restore);
}

// Checks ProgressLine at several widths: the line always has exactly the given width, and the path
// is the first part to give way.
TEST(ProgressLineTest, FillsTheWidthAndCutsThePathFromTheLeft) {
    cli::ProgressState state;
    state.Percent = 42;
    state.Path = QStringLiteral("C:\\home\\ann\\Documents\\reports\\2024\\q1.xlsx");
    state.Files = 17;
    state.Bytes = 1536;
    // At width 120 everything fits. 42% fills four of the ten cells, and the line is padded to the
    // full width.
    const QString wide = cli::ProgressLine(state, 120);
    EXPECT_EQ(wide.size(), 120);
    EXPECT_TRUE(wide.startsWith(QStringLiteral("[####......]  42% | 17 files | 1.5 KB | C:\\home")))
        << wide.toStdString();

    // At 60 columns the path keeps its end, the file name, and loses its start to "...".
    const QString narrow = cli::ProgressLine(state, 60);
    EXPECT_EQ(narrow.size(), 60);
    EXPECT_TRUE(narrow.endsWith(QStringLiteral("\\q1.xlsx"))) << narrow.toStdString();
    EXPECT_TRUE(narrow.contains(QStringLiteral(" | ...")));

    // Too narrow for a path: the counts stay whole; narrower still, the line is cut, never
    // wider than the terminal.
    const QString tiny = cli::ProgressLine(state, 40);
    EXPECT_EQ(tiny.size(), 40);
    EXPECT_TRUE(tiny.contains(QStringLiteral("1.5 KB")));
    EXPECT_FALSE(tiny.contains(QStringLiteral("xlsx")));
    EXPECT_EQ(cli::ProgressLine(state, 20).size(), 20);

    // A percentage above 100 is shown as 100 with a full bar.
    state.Percent = 250;
    EXPECT_TRUE(cli::ProgressLine(state, 80).startsWith(QStringLiteral("[##########] 100%")));

    // With the run's total and the time left; without a total no percentage is made up.
    state.Percent = 25;
    state.FilesTotal = 70;
    state.BytesTotal = 6144;
    state.SecondsLeft = 150;
    EXPECT_TRUE(cli::ProgressLine(state, 120)
                    .startsWith(QStringLiteral(
                        "[##........]  25% | 17/70 files | 1.5 KB/6.0 KB | About 3 min left | C:")))
        << cli::ProgressLine(state, 120).toStdString();
    // A state with no percentage and no totals shows "--%", an empty bar and the bare counts.
    cli::ProgressState unknown;
    unknown.Files = 3;
    unknown.Bytes = 10;
    EXPECT_TRUE(cli::ProgressLine(unknown, 40)
                    .startsWith(QStringLiteral("[..........]  --% | 3 files | 10 B")));
}

TEST(ProgressLineTest, SizesAndShortening) {
    // Sizes stay in bytes up to 1023. 1024 is 1.0 KB, 1572864 is 1.5 times 1024 squared and shows
    // as 1.5 MB, and 5 shifted left by 40 is 5.0 TB.
    const QList<std::pair<int64_t, QString>> sizes = {
        {0, QStringLiteral("0 B")},
        {1023, QStringLiteral("1023 B")},
        {1024, QStringLiteral("1.0 KB")},
        {1572864, QStringLiteral("1.5 MB")},
        {int64_t(5) << 40, QStringLiteral("5.0 TB")},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(cli::HumanSize(bytes), text) << bytes;
    // "C:\abc\def" is 10 characters, so at width 10 it is unchanged. At 7, three dots and the last
    // four characters remain. At 2 there is no room for the dots, and only the last two characters
    // remain.
    EXPECT_EQ(cli::ShortenFromLeft(QStringLiteral("C:\\abc\\def"), 10),
              QStringLiteral("C:\\abc\\def"));
    EXPECT_EQ(cli::ShortenFromLeft(QStringLiteral("C:\\abc\\def"), 7), QStringLiteral("...\\def"));
    EXPECT_EQ(cli::ShortenFromLeft(QStringLiteral("C:\\abc\\def"), 2), QStringLiteral("ef"));
}

// Parses --at and --days on a minimal source job. A case with an empty times list must be refused,
// and any other case must give exactly the listed times and days.
TEST(NewJobScheduleTest, StartTimesAndDays) {
    struct Case {
        QStringList options;
        QStringList times; // empty: refused
        QList<int> weekdays;
        QList<int> monthDays;
    };
    // Times are written in full as HH:MM:SS and sorted, so 18:00 and 7:30:15 become 07:30:15 and
    // 18:00:00. Day names may be short or long, in any case, and mon and Friday become 1 and 5.
    // Numbers become days of the month.
    const QList<Case> cases = {
        {{QStringLiteral("--at"), QStringLiteral("18:00"), QStringLiteral("--at"),
          QStringLiteral("7:30:15")},
         {QStringLiteral("07:30:15"), QStringLiteral("18:00:00")},
         {},
         {}},
        {{QStringLiteral("--at"), QStringLiteral("09:00"), QStringLiteral("--days"),
          QStringLiteral("mon,Friday")},
         {QStringLiteral("09:00:00")},
         {1, 5},
         {}},
        {{QStringLiteral("--at"), QStringLiteral("09:00"), QStringLiteral("--days"),
          QStringLiteral("1,31")},
         {QStringLiteral("09:00:00")},
         {},
         {1, 31}},
        {{QStringLiteral("--at"), QStringLiteral("25:00")}, {}, {}, {}},
        {{QStringLiteral("--at"), QStringLiteral("9:00"), QStringLiteral("--at"),
          QStringLiteral("09:00:00")},
         {},
         {},
         {}},
        {{QStringLiteral("--at"), QStringLiteral("9:00"), QStringLiteral("--days"),
          QStringLiteral("mon,15")},
         {},
         {},
         {}},
        {{QStringLiteral("--at"), QStringLiteral("9:00"), QStringLiteral("--days"),
          QStringLiteral("32")},
         {},
         {},
         {}},
        {{QStringLiteral("--catch-up")}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        cli::NewJobRequest request;
        QString error;
        const bool parsed = cli::ParseNewJob(
            QStringList{QStringLiteral("Job"), QStringLiteral("--source"), QStringLiteral("C:\\a"),
                        QStringLiteral("--to"), QStringLiteral("E:\\")} +
                c.options,
            request, error);
        const std::string what = c.options.join(QLatin1Char(' ')).toStdString();
        // Whether the request parsed must agree with whether the case expects any times.
        EXPECT_EQ(parsed, !c.times.isEmpty()) << what << ": " << error.toStdString();
        if (!parsed)
            continue;
        EXPECT_EQ(request.Times, c.times) << what;
        EXPECT_EQ(request.Weekdays, c.weekdays) << what;
        EXPECT_EQ(request.MonthDays, c.monthDays) << what;
    }
}

// The starting conditions zembra-cli new takes: what each flag sets, and what it refuses.
TEST(NewJobOwnOptionsTest, StartingConditions) {
    // Makes the many string literals in the cases shorter.
    const auto S = [](const char* text) { return QString::fromUtf8(text); };
    struct Case {
        QStringList options;
        const char* error;  // nullptr: taken
        const char* stored; // the options file's lines, joined by ";"
    };
    // --min-charge is accepted only together with --not-on-battery, from 0 to 100. --overdue-days
    // runs from 1 to 3650, and --on-connect takes every, daily or weekly. The stored lines follow
    // the order shown in the first case.
    const QList<Case> cases = {
        {{S("--on-connect"), S("daily"), S("--not-on-battery"), S("--min-charge"), S("40"),
          S("--not-metered"), S("--overdue-days"), S("7")},
         nullptr,
         "RunWhenDestinationAppears=daily;NotOnBattery=1;MinBatteryCharge=40;"
         "NotOnMeteredNetwork=1;OverdueDays=7"},
        {{S("--on-connect"), S("weekly"), S("--not-on-battery")},
         nullptr,
         "RunWhenDestinationAppears=weekly;NotOnBattery=1"},
        {{S("--on-connect"), S("hourly")},
         "--on-connect is every, daily or weekly, not: hourly",
         ""},
        {{S("--min-charge"), S("40")}, "--min-charge goes with --not-on-battery.", ""},
        {{S("--not-on-battery"), S("--min-charge"), S("101")},
         "--min-charge needs a percentage from 0 to 100: 101",
         ""},
        {{S("--overdue-days"), S("0")},
         "--overdue-days needs a number of days from 1 to 3650: 0",
         ""},
    };
    for (const Case& c : cases) {
        cli::NewJobRequest request;
        // The starting conditions are tried on an image job going to a network share, since they
        // apply to both kinds of job.
        QString error;
        // Either kind takes them.
        const bool parsed = cli::ParseNewJob(
            QStringList{S("Job"), S("--image"), S("D:"), S("--to"), S("\\\\nas\\b")} + c.options,
            request, error);
        const std::string what = c.options.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(parsed, c.error == nullptr) << what << ": " << error.toStdString();
        if (!parsed) {
            // Here the whole error must match, not just its start as in the file options test.
            EXPECT_EQ(error, QLatin1String(c.error)) << what;
            continue;
        }
        // The conditions are turned into the options file's bytes, and each expected line is
        // written through the same text-file writer, so line ends and encoding match.
        EXPECT_EQ(QString::fromUtf8(JobOwnOptionsContent(request.Conditions)),
                  QString::fromUtf8(TextFileContent(S(c.stored).split(QLatin1Char(';')))))
            << what;
    }
}

// The headless scheduler starts a job when its destination folder comes with a change of the
// mount table (here the stand-in table the platform reads for tests), once a day; the job's
// conditions are listed.
TEST_F(CliTest, HeadlessSchedulerStartsAJobWhenItsDestinationAppears) {
    // A file whose content the test changes to make a change in the mount table. Its content is
    // only a counter that changes with each plug.
    const QString table = path(QStringLiteral("mountinfo"));
    write(QStringLiteral("mountinfo"), "0");
    CliResult r =
        run({QStringLiteral("new"), QStringLiteral("Stick"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"),
             QStringLiteral("E:\\Backups\\Stick"), QStringLiteral("--create"),
             QStringLiteral("--type"), QStringLiteral("full"), QStringLiteral("--on-connect"),
             QStringLiteral("daily"), QStringLiteral("--overdue-days"), QStringLiteral("7")});
    // --create makes the destination folder so the job can be created. The test then removes it so
    // that the destination starts out absent.
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Its own options: starts when the destination "
                                              "appears: daily, overdue after 7 days\n")))
        << r.Out.toStdString();
    const QString folder = path(QStringLiteral("dest/Backups/Stick"));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Plugging in the first time creates the folder. Later calls rename it to ".away" and back, so
    // it returns with its sets. Each call writes a new counter to the table. For example, "1"
    // creates the folder, "2" moves it away and "3" brings it back.
    const auto plug = [&](bool in, const char* stamp) {
        // The drive's folder goes away with it and comes back as it was.
        const QString away = folder + QStringLiteral(".away");
        if (in && !QDir(away).exists())
            QDir().mkpath(folder);
        else
            ASSERT_TRUE(in ? QDir().rename(away, folder) : QDir().rename(folder, away));
        write(QStringLiteral("mountinfo"), stamp);
    };
    const auto sets = [&] {
        return QDir(folder + QStringLiteral("/Stick"))
            .entryList({QStringLiteral("*(Full)")}, QDir::Dirs);
    };

    // Only the scheduler gets the table variable. It is removed straight after the start, so the
    // later runs of log do not see it.
    m_env.insert(QStringLiteral("ZEMBRA_MOUNTINFO"), table);
    QProcess scheduler;
    start(scheduler, {QStringLiteral("scheduler")});
    m_env.remove(QStringLiteral("ZEMBRA_MOUNTINFO"));
    // Gives the scheduler time to start before the table first changes.
    QThread::msleep(1500);
    plug(true, "1");
    // The destination appearing starts one run, which makes one set.
    EXPECT_TRUE(waitUntil([&] { return sets().size() == 1; }, 20000));
    // Waiting for the run's log to finish keeps the next unplug from happening during a run.
    ASSERT_TRUE(waitUntil(
        [&] {
            return run({QStringLiteral("log"), QStringLiteral("Stick")})
                .Out.contains(QStringLiteral("is finished"));
        },
        30000));
    // Back the same day: not again.
    plug(false, "2");
    QThread::msleep(1500);
    plug(true, "3");
    QThread::msleep(2500);
    // Unplugging and plugging in again on the same day does not start a second daily run.
    EXPECT_EQ(sets().size(), 1);
    ::kill(pid_t(scheduler.processId()), SIGTERM);
    r = finish(scheduler, 20000);
    // SIGTERM ends the scheduler with status 0.
    EXPECT_EQ(r.Status, 0);
    // The start notice appears once, although the destination appeared twice.
    EXPECT_EQ(r.Err.count(QStringLiteral("The destination of \"Stick\" is reachable: the job "
                                         "starts.")),
              1)
        << r.Err.toStdString();
}

// The headless scheduler asks UPower (dbusmock on a private bus standing for the system bus):
// a due job that spares the battery waits, says why once, and starts when the power comes.
TEST_F(CliTest, HeadlessSchedulerHoldsADueJobOnBatteryUntilPluggedIn) {
    // A private bus with the UPower template stands for the system bus, and the test sets its
    // OnBattery property.
    test::PrivateBus bus;
    ASSERT_TRUE(bus.error().isEmpty()) << bus.error().toStdString();
    const QString upower = QStringLiteral("org.freedesktop.UPower");
    const QString object = QStringLiteral("/org/freedesktop/UPower");
    ASSERT_TRUE(bus.startTemplate(QStringLiteral("upower"), upower)) << bus.error().toStdString();
    ASSERT_TRUE(bus.setProperty(upower, object, upower, QStringLiteral("OnBattery"), true))
        << bus.error().toStdString();
    // Once the time passes 23:59:40, waits until midnight has passed. This keeps the start time
    // two seconds ahead, and the nine-second wait after it, within one day.
    waitUntil([] { return QTime::currentTime() < QTime(23, 59, 40); }, 30000);
    // The start time in the form the schedule takes, two seconds from now.
    const QString at = TimetableEntryText(QTime::currentTime().addSecs(2));
    CliResult r =
        run({QStringLiteral("new"), QStringLiteral("Laptop"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\Backups"),
             QStringLiteral("--type"), QStringLiteral("full"), QStringLiteral("--at"), at,
             QStringLiteral("--not-on-battery")});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();

    // Points the scheduler at the private bus. The variable is removed after the start, so later
    // runs do not get it.
    m_env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    QProcess scheduler;
    start(scheduler, {QStringLiteral("scheduler")});
    m_env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    // Past the moment and well past the five seconds a missed start is kept.
    QThread::msleep(9000);
    // The start time has passed while on battery, so no set was made.
    EXPECT_TRUE(setFolders(QStringLiteral("Laptop")).isEmpty());
    // Switching to mains power must let the held job start.
    ASSERT_TRUE(bus.setProperty(upower, object, upower, QStringLiteral("OnBattery"), false));
    EXPECT_TRUE(waitUntil([&] { return setFolders(QStringLiteral("Laptop")).size() == 1; }, 20000));
    ::kill(pid_t(scheduler.processId()), SIGTERM);
    r = finish(scheduler, 20000);
    EXPECT_EQ(r.Status, 0);
    // The reason for waiting is given only once, though the scheduler held the job for several
    // seconds.
    EXPECT_EQ(r.Err.count(QStringLiteral("NOTICE: \"Laptop\" waits: the computer runs on "
                                         "battery.")),
              1)
        << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("\"Laptop\" starts now"))) << r.Err.toStdString();
}

// The headless scheduler with a job due a few seconds ahead on the real clock: it starts the
// job, the set appears and the log says so; a second scheduler is refused and names the first;
// SIGTERM ends it.
TEST_F(CliTest, HeadlessSchedulerStartsADueJobAndEndsOnSigterm) {
    // A start that would fall on the next day waits for midnight to pass.
    waitUntil([] { return QTime::currentTime() < QTime(23, 59, 45); }, 20000);
    // Three seconds ahead, leaving time to create the job and start the scheduler.
    const QString at = TimetableEntryText(QTime::currentTime().addSecs(3));
    CliResult r =
        run({QStringLiteral("new"), QStringLiteral("Soon"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\Backups"),
             QStringLiteral("--type"), QStringLiteral("full"), QStringLiteral("--at"), at});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // A job with --at and no --days is listed as running every day at that time.
    EXPECT_TRUE(run({QStringLiteral("list")}).Out.contains(QStringLiteral("every day at ") + at));

    QProcess scheduler;
    start(scheduler, {QStringLiteral("scheduler")});
    ASSERT_TRUE(waitUntil([&] { return setFolders(QStringLiteral("Soon")).size() == 1; }, 30000));
    // While the first scheduler runs, a second one is refused with status 3, and it names the
    // headless scheduler.
    const CliResult second = run({QStringLiteral("scheduler")});
    EXPECT_EQ(second.Status, 3);
    EXPECT_TRUE(second.Err.contains(QStringLiteral("the headless scheduler")))
        << second.Err.toStdString();
    // Waiting for the log to finish keeps SIGTERM from ending the scheduler during the run.
    ASSERT_TRUE(waitUntil(
        [&] {
            return run({QStringLiteral("log"), QStringLiteral("Soon")})
                .Out.contains(QStringLiteral("is finished"));
        },
        30000));
    ::kill(pid_t(scheduler.processId()), SIGTERM);
    r = finish(scheduler, 20000);
    EXPECT_EQ(r.Status, 0);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Starting the \"Soon\" backup.")))
        << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Stopping the scheduler."))) << r.Err.toStdString();
    const QString set =
        path(QStringLiteral("dest/Backups/Soon/")) + setFolders(QStringLiteral("Soon"))[0];
    // The set holds the copied source under its own name.
    EXPECT_TRUE(QFile::exists(set + QStringLiteral("/src/a.txt"))) << set.toStdString();
}

// The systemd unit the build makes starts this build's headless scheduler and is not restarted
// when it could not start at all.
TEST(SchedulerUnitTest, StartsThisBuildsScheduler) {
    // ZEMBRA_UNIT_FILE is the path of the unit the build makes. Each expected line must appear
    // whole.
    QFile unit(QStringLiteral(ZEMBRA_UNIT_FILE));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(unit.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("ExecStart=") + QStringLiteral(ZEMBRA_CLI_EXE) +
                               QStringLiteral(" scheduler")));
    // The scheduler's status 3, as the second-scheduler test shows, means it cannot start. With
    // this line, systemd does not restart it after that status.
    EXPECT_TRUE(lines.contains(QStringLiteral("RestartPreventExitStatus=3")));
    EXPECT_TRUE(lines.contains(QStringLiteral("WantedBy=default.target")));
}

// rename, duplicate, move, remove and import: the window's job commands from a script.
TEST_F(CliTest, JobCommandsRenameDuplicateMoveRemoveAndImport) {
    // One job with one run, so that rename can be checked for moving the sets and points.
    newSampleJob();
    ASSERT_EQ(run({QStringLiteral("backup"), QStringLiteral("Docs")}).Status, 0);
    // The job names in list order, taken from the lines that do not start with a space.
    const auto names = [this] {
        QStringList found;
        for (const QString& line : run({QStringLiteral("list")}).Out.split(QLatin1Char('\n')))
            if (!line.isEmpty() && !line.startsWith(QLatin1Char(' ')))
                found << line;
        return found;
    };

    // A new name that differs from the old one only in letter case counts as an existing job.
    CliResult r = run({QStringLiteral("rename"), QStringLiteral("Docs"), QStringLiteral("docs")});
    EXPECT_EQ(r.Status, 3);
    EXPECT_TRUE(
        r.Err.contains(QStringLiteral("Job \"docs\" already exists. Please specify another name.")))
        << r.Err.toStdString();
    // Renaming moves the job's folder and its .bmj file on the destination to the new name, and
    // the points stay reachable under it.
    r = run({QStringLiteral("rename"), QStringLiteral("Docs"), QStringLiteral("Letters")});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("dest/Backups/Letters"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("dest/Backups/Letters.bmj"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dest/Backups/Docs"))));
    EXPECT_EQ(run({QStringLiteral("points"), QStringLiteral("Letters")}).Status, 0);

    // The duplicate is added at the end of the list.
    r = run({QStringLiteral("duplicate"), QStringLiteral("Letters"), QStringLiteral("Copy")});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Letters"), QStringLiteral("Copy")}));
    r = run({QStringLiteral("move"), QStringLiteral("Copy"), QStringLiteral("up")});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Copy"), QStringLiteral("Letters")}));
    // Only known directions are taken; "sideways" ends with status 3.
    EXPECT_EQ(
        run({QStringLiteral("move"), QStringLiteral("Copy"), QStringLiteral("sideways")}).Status,
        3);

    // Nobody on the terminal to confirm: nothing is removed without --yes.
    r = run(
        {QStringLiteral("remove"), QStringLiteral("Letters"), QStringLiteral("--with-backups")});
    // Standard input of the child is not a terminal, so without --yes nothing can be confirmed and
    // the removal is refused.
    EXPECT_EQ(r.Status, 3);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("dest/Backups/Letters.bmj"))));
    // Keep the storage job file aside to import it again afterwards.
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("dest/Backups/Letters.bmj")),
                            path(QStringLiteral("Letters.bmj"))));
    // A folder beside the job's folder that the removal must leave alone.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("dest/Backups/victim"))));
    write(QStringLiteral("dest/Backups/victim/keep.txt"), "keep");
    r = run({QStringLiteral("remove"), QStringLiteral("Letters"), QStringLiteral("--with-backups"),
             QStringLiteral("--yes")});
    // --with-backups removes the job's own folder and its .bmj file, but only those.
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dest/Backups/Letters"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dest/Backups/Letters.bmj"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("dest/Backups/victim/keep.txt"))));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Copy")});

    // Importing the saved .bmj file brings the job back at the end of the list.
    r = run({QStringLiteral("import"), path(QStringLiteral("Letters.bmj"))});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Copy"), QStringLiteral("Letters")}));
    // Importing it again is refused, because the job now exists.
    r = run({QStringLiteral("import"), path(QStringLiteral("Letters.bmj"))});
    EXPECT_EQ(r.Status, 3);
}
