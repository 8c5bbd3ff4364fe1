// The programs as a user gets them from `cmake --install`: installed into a temporary DESTDIR
// under the prefix /usr and run from there, with an environment that names nothing of the build.
// The build folder stays where it is; the system calls the programs make (strace) show that they
// neither open nor start anything in it, and that the helpers they start are the installed ones.
#include "tests/app/ChildArea.h"
#include "tests/support/SambaServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace zembra;

namespace {

// The build folder's path, fixed when the test is compiled. Traced paths that start with this text
// count as touching the build, and installed text files must not contain it.
const QString kBuildDir = QStringLiteral(ZEMBRA_BUILD_DIR);

// The result of one run. status is the exit code only when the program ended normally; it stays -1
// when the program did not start, crashed or was killed after its timeout.
struct Ran {
    int status = -1;
    QString output;
};

// Starts the program with stdout and stderr merged, feeds it input and waits up to waitMs (two
// minutes by default). An empty env leaves QProcess's default environment in place; an empty
// folder keeps the test's working folder.
Ran run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {},
        const QByteArray& input = {}, int waitMs = 120000, const QString& folder = {}) {
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Allows ten seconds to start; if the program does not start, the output names it and the
    // status stays -1.
    if (!p.waitForStarted(10000))
        return {-1, program + QStringLiteral(" did not start")};
    p.write(input);
    // Closing stdin after the input gives the program end-of-file, so a program that reads a
    // password line, as the cli's "new" does, cannot wait forever for more.
    p.closeWriteChannel();
    // On timeout the process is killed. QProcess then reports a crash exit, so the status below
    // becomes -1 and any check that expects 0 fails.
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAll())};
}

// Returns an empty string when the file cannot be opened, so a missing file and an empty file look
// the same to callers. A missing trace log, for example, yields an empty Trace.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One installation for the whole program: `cmake --install` of this build into a DESTDIR.
class Installation {
public:
    // Runs `cmake --install` of the build with DESTDIR set to the temporary folder and the prefix
    // /usr, so every file lands under <temp>/usr/… while what it names still reads /usr/….
    Installation() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), m_destDir.path());
        const Ran installed = run(QStringLiteral(ZEMBRA_CMAKE_COMMAND),
                                  {QStringLiteral("--install"), kBuildDir,
                                   QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                  env);
        // Ready only when the temporary folder exists and cmake exited with 0. The log is kept so
        // that SetUp's failed assertion can show why.
        m_ok = m_destDir.isValid() && installed.status == 0;
        m_log = installed.output;
    }
    bool ok() const { return m_ok; }
    QString log() const { return m_log; }
    QString root() const { return m_destDir.path(); }
    // `relative` under the prefix, as it lies in the DESTDIR.
    QString path(const QString& relative) const {
        // For example, path("bin/zembra-cli") gives "<temp>/usr/bin/zembra-cli".
        return m_destDir.path() + QStringLiteral("/usr/") + relative;
    }

private:
    QTemporaryDir m_destDir;
    bool m_ok = false;
    QString m_log;
};

// A function-local static, so the install runs once, on first use, and every test shares it. The
// QTemporaryDir removes the tree when the program exits.
Installation& installation() {
    static Installation once;
    return once;
}

// The files the install step must make, from the list the package test shares.
QStringList expectedFiles() {
    QStringList files;
    for (const QString& line :
         readText(QStringLiteral(ZEMBRA_SOURCE_DIR "/tests/install/installed-files.txt"))
             .split(QLatin1Char('\n'))) {
        // A line is skipped when it is empty or its first character is '#'. Other lines are
        // trimmed, so trailing spaces or a '\r' do not end up in the file names.
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            files << line.trimmed();
    }
    return files;
}

// Checked once and cached: true only when strace is found and can follow /bin/true to a zero exit.
// Where tracing is not permitted this is false, and the traced tests skip instead of failing.
bool straceWorks() {
    static const bool works = [] {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        return !strace.isEmpty() &&
               run(strace, {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                            QStringLiteral("/bin/true")})
                       .status == 0;
    }();
    return works;
}

// What a traced run did: the programs it started and every path its system calls named.
struct Trace {
    QStringList started; // execve that succeeded
    QStringList paths;   // every absolute path a file or process call named
    // Returns every recorded path that begins with the given text, by a prefix match on the text
    // alone.
    QStringList pathsUnder(const QString& text) const {
        QStringList found;
        for (const QString& p : paths)
            if (p.startsWith(text))
                found << p;
        return found;
    }
};

// Parses a log written by `strace -f -o`, where each line starts with the pid. A failed execve,
// such as one that misses while searching PATH, ends in "= -1 …" and is never counted as started.
Trace readTrace(const QString& file) {
    Trace trace;
    // With several threads a call's line may be split: "execve(...) <unfinished ...>", then
    // "<... execve resumed>) = 0" in the same process.
    static const QRegularExpression execve(QStringLiteral("^(\\d+) +execve\\(\"([^\"]+)\""));
    // This pattern matches the second half of a split execve. It counts only when the call
    // returned 0.
    static const QRegularExpression resumed(
        QStringLiteral("^(\\d+) +<\\.\\.\\. execve resumed>.*= 0$"));
    // Any double-quoted string that begins with '/'. This catches the arguments of calls that
    // failed as well, so even a failed attempt to open something in the build is recorded.
    static const QRegularExpression quoted(QStringLiteral("\"(/[^\"]*)\""));
    // Maps pid to program path for execve calls whose line was split, until the same pid's
    // "resumed" line arrives.
    QHash<QString, QString> pending;
    for (const QString& line : readText(file).split(QLatin1Char('\n'))) {
        const auto started = execve.match(line);
        if (started.hasMatch()) {
            // For example, "812 execve(\"/usr/bin/x\", …) = 0" adds /usr/bin/x at once. A line
            // ending in "<unfinished ...>" stores /usr/bin/x under "812" instead.
            if (line.endsWith(QLatin1String("= 0")))
                trace.started << started.captured(2);
            else if (line.endsWith(QLatin1String("<unfinished ...>")))
                pending.insert(started.captured(1), started.captured(2));
        }
        const auto done = resumed.match(line);
        // take() removes the pending entry, so one execve is counted once. A resumed line from a
        // pid with nothing pending is ignored.
        if (done.hasMatch() && pending.contains(done.captured(1)))
            trace.started << pending.take(done.captured(1));
        auto it = quoted.globalMatch(line);
        while (it.hasNext())
            trace.paths << it.next().captured(1);
    }
    return trace;
}

class InstalledTest : public ::testing::Test {
protected:
    // Every test first requires a good installation and a valid area. It then rebuilds the
    // environment the programs get, so they see only the values set below.
    void SetUp() override {
        ASSERT_TRUE(installation().ok()) << installation().log().toStdString();
        ASSERT_TRUE(m_area.isValid());
        // Nothing of the test's own environment: ctest's names the build folder.
        m_env.clear();
        const auto set = [this](const char* name, const QString& value) {
            m_env.insert(QLatin1String(name), value);
        };
        set("PATH", installation().path(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));
        set("HOME", m_area.path(QStringLiteral("home")));
        set("XDG_CONFIG_HOME", m_area.path(QStringLiteral("config")));
        set("XDG_DATA_HOME", m_area.path(QStringLiteral("data")));
        set("XDG_RUNTIME_DIR", m_area.path(QStringLiteral("run")));
        set("TMPDIR", m_area.path(QStringLiteral("tmp")));
        set("LC_ALL", QStringLiteral("C.UTF-8"));
        set("LANG", QStringLiteral("C.UTF-8"));
        set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
        set("ZEMBRA_UPDATE_URL", QString());
        set("ZEMBRA_POWER_STUB", m_area.path(QStringLiteral("power.txt")));
        set("ZEMBRA_ELEVATION_STUB", m_area.path(QStringLiteral("elevated.txt")));
        // No session bus: without an address, D-Bus would start one of its own (dbus-launch)
        // that outlives the test.
        set("DBUS_SESSION_BUS_ADDRESS",
            QStringLiteral("unix:path=") + m_area.path(QStringLiteral("no-bus")));
        // The sanitizer builds' settings (their suppression files lie in the sources).
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        // Sanitizer settings are copied from the test's own environment when present, because the
        // instrumented programs need them.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            if (own.contains(QLatin1String(name)))
                m_env.insert(QLatin1String(name), own.value(QLatin1String(name)));
        // The leak check cannot run under strace (ptrace): the other tests do it.
        const QString asan = own.value(QStringLiteral("ASAN_OPTIONS"));
        set("ASAN_OPTIONS", asan.isEmpty() ? QStringLiteral("detect_leaks=0")
                                           : asan + QStringLiteral(":detect_leaks=0"));
    }

    QString path(const QString& relative) const { return m_area.path(relative); }
    // Creates the parent folders first, so nested names like "src/sub/b.txt" work. A failed open
    // fails the test and returns from this helper only.
    void write(const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Runs an installed program under strace; the trace is added to m_trace.
    Ran traced(const QString& program, const QStringList& args, const QByteArray& input = {}) {
        // Each traced run gets its own log, numbered trace-1.txt, trace-2.txt and so on, so a
        // later run never overwrites an earlier one.
        const QString log = path(QStringLiteral("trace-%1.txt").arg(++m_traces));
        // -f follows child processes, so started helpers are traced too. -s 512 keeps long path
        // arguments whole in the log. trace=%file,%process limits the log to the calls readTrace
        // looks at. The program runs from the area's "home" folder with m_env.
        const Ran ran =
            run(QStringLiteral("strace"),
                QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-s"),
                            QStringLiteral("512"), QStringLiteral("-e"),
                            QStringLiteral("trace=%file,%process"), QStringLiteral("-o"), log,
                            installation().path(program)} +
                    args,
                m_env, input, 120000, path(QStringLiteral("home")));
        const Trace trace = readTrace(log);
        // The results build up across all runs in a test, so the final checks cover every run.
        m_trace.started += trace.started;
        m_trace.paths += trace.paths;
        return ran;
    }

    // Nothing that the traced runs did named a file of the build folder.
    void expectNothingOfTheBuild() const {
        // Reports each offending path, so a failure lists what was reached in the build folder.
        const QStringList reached = m_trace.pathsUnder(kBuildDir);
        EXPECT_TRUE(reached.isEmpty()) << reached.join(QLatin1Char('\n')).toStdString();
    }

    // The tests use these four names as folders under path(): sources, a drive, a destination and
    // the restore target.
    test::ChildArea m_area{"src", "drive", "dest", "restored"};
    // A reference into m_area. It relies on m_area being declared, and therefore constructed,
    // first.
    QProcessEnvironment& m_env = m_area.env();
    Trace m_trace;
    int m_traces = 0;
};

TEST_F(InstalledTest, EveryFileLiesWhereTheDesktopAndTheSystemLookForIt) {
    // Asserting a non-empty list stops the loop below from passing with nothing checked, for
    // example when the list file is unreadable.
    const QStringList files = expectedFiles();
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files)
        EXPECT_TRUE(QFileInfo(installation().path(file)).isFile()) << file.toStdString();
    for (const QString& program :
         {QStringLiteral("bin/zembra-backup"), QStringLiteral("bin/zembra-cli"),
          QStringLiteral("libexec/zembra-backup/wbadmin"),
          QStringLiteral("libexec/zembra-backup/zembra-smb-helper")})
        EXPECT_TRUE(QFileInfo(installation().path(program)).isExecutable())
            << program.toStdString();
    // Only the two programs are on the PATH, no tool named after a Windows program.
    EXPECT_EQ(QDir(installation().path(QStringLiteral("bin"))).entryList(QDir::Files),
              QStringList({QStringLiteral("zembra-backup"), QStringLiteral("zembra-cli")}));

    // The icon's pictures have the sizes their folders name.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // An image that is missing or unreadable loads as null with an invalid size, so the
        // comparison fails for that size.
        const QImage icon(installation().path(
            QStringLiteral("share/icons/hicolor/%1x%1/apps/zembra-backup.png").arg(size)));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }

    // The files that name a program name the installed one, not the build's or the DESTDIR's.
    const QString unit =
        readText(installation().path(QStringLiteral("lib/systemd/user/zembra-scheduler.service")));
    // The newlines on both sides require the whole line, not just a substring of a longer
    // ExecStart.
    EXPECT_TRUE(unit.contains(QStringLiteral("\nExecStart=/usr/bin/zembra-cli scheduler\n")))
        << unit.toStdString();
    const QString policy = readText(
        installation().path(QStringLiteral("share/polkit-1/actions/org.zembra.backup.policy")));
    EXPECT_TRUE(policy.contains(QStringLiteral(
        "<annotate key=\"org.freedesktop.policykit.exec.path\">/usr/bin/zembra-backup</annotate>")))
        << policy.toStdString();
    const QString entry =
        readText(installation().path(QStringLiteral("share/applications/zembra-backup.desktop")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=/usr/bin/zembra-backup %f\n")))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nIcon=zembra-backup\n"))) << entry.toStdString();
    // The file managers' "Restore a previous version..." open the installed program.
    const QString serviceMenu = readText(installation().path(
        QStringLiteral("share/kio/servicemenus/zembra-restore-versions.desktop")));
    EXPECT_TRUE(serviceMenu.contains(
        QStringLiteral("\nExec=/usr/bin/zembra-backup --restore-versions %f\n")))
        << serviceMenu.toStdString();
    const QString script = installation().path(
        QStringLiteral("share/zembra-backup/nautilus/Restore a previous version..."));
    EXPECT_TRUE(QFileInfo(script).isExecutable());
    EXPECT_TRUE(readText(script).contains(
        QStringLiteral("exec \"/usr/bin/zembra-backup\" --restore-versions")));
    // (The programs' debug information names their sources; the text files name nothing of the
    // build.)
    for (const QString& file : files) {
        // Executables are skipped because their debug information may name source paths. Every
        // other installed file must not contain the build path.
        if (!QFileInfo(installation().path(file)).isExecutable()) {
            EXPECT_FALSE(readText(installation().path(file)).contains(kBuildDir))
                << file.toStdString();
        }
    }
    // The unit must name /usr paths, not the temporary DESTDIR it was installed into.
    EXPECT_FALSE(unit.contains(installation().root()));

    // The man pages come from the programs' own help.
    const auto manPage = [](const QString& program) {
        // The pages are installed gzip-compressed. zcat's output is the page's roff source.
        return run(QStringLiteral("zcat"),
                   {installation().path(QStringLiteral("share/man/man1/%1.1.gz").arg(program))})
            .output;
    };
    const QString cliPage = manPage(QStringLiteral("zembra-cli"));
    EXPECT_TRUE(cliPage.contains(QLatin1String(".TH ZEMBRA-CLI \"1\""))) << cliPage.toStdString();
    EXPECT_TRUE(cliPage.contains(QLatin1String("scheduler"))) << cliPage.toStdString();
    const QString desktopPage = manPage(QStringLiteral("zembra-backup"));
    EXPECT_TRUE(desktopPage.contains(QLatin1String("/hide"))) << desktopPage.toStdString();
    // The same version text that --version prints in the desktop test.
    EXPECT_TRUE(desktopPage.contains(QLatin1String("2.5"))) << desktopPage.toStdString();

    // The desktop's and the software centres' own checkers accept the entries.
    const Ran desktop =
        run(QStringLiteral("desktop-file-validate"),
            {installation().path(QStringLiteral("share/applications/zembra-backup.desktop"))});
    EXPECT_EQ(desktop.status, 0) << desktop.output.toStdString();
    // Besides a zero exit, empty output is required, so warnings fail the check too.
    EXPECT_TRUE(desktop.output.trimmed().isEmpty()) << desktop.output.toStdString();
    const Ran metainfo =
        run(QStringLiteral("appstreamcli"),
            {QStringLiteral("validate"), QStringLiteral("--no-net"),
             installation().path(QStringLiteral("share/metainfo/org.zembra.backup.metainfo.xml"))});
    // --no-net keeps the validation from reaching the network.
    EXPECT_EQ(metainfo.status, 0) << metainfo.output.toStdString();
}

TEST_F(InstalledTest, CliBacksUpToAShareAndImagesADriveWithTheInstalledHelpers) {
    if (!straceWorks())
        GTEST_SKIP() << "strace cannot trace here (scripts/deps installs it)";
    test::SambaServer server;
    ASSERT_TRUE(server.start()) << "the test's Samba server did not start: "
                                << server.error().toStdString();
    write(QStringLiteral("src/a.txt"), "alpha");
    write(QStringLiteral("src/sub/b.txt"), "beta");
    write(QStringLiteral("drive/c.txt"), "gamma");
    QDir().mkpath(server.shareFolder() + QStringLiteral("/Backups"));
    // Entries have the form "UNC path = URL". Here \\nas\backup leads to the test's Samba share.
    m_env.insert(QStringLiteral("ZEMBRA_SHARES"),
                 QStringLiteral("\\\\nas\\backup = ") + server.shareUrl());
    // Drive letters map to the area's folders: C: is the area itself, D: is "drive" and E: is
    // "dest". Entries are separated by ';'.
    m_env.insert(QStringLiteral("ZEMBRA_DRIVES"),
                 QStringLiteral("C:=%1;D:=%2;E:=%3")
                     .arg(m_area.path(QString()), path(QStringLiteral("drive")),
                          path(QStringLiteral("dest"))));
    m_env.insert(QStringLiteral("ZEMBRA_WBADMIN_COMPRESSION"), QStringLiteral("none"));

    const QString cli = QStringLiteral("bin/zembra-cli");
    // Creates a full set "Docs" that backs up src to the share. The password is sent on stdin,
    // ended by a newline.
    Ran ran = traced(cli,
                     {QStringLiteral("new"), QStringLiteral("Docs"), QStringLiteral("--source"),
                      path(QStringLiteral("src")), QStringLiteral("--to"),
                      QStringLiteral("\\\\nas\\backup\\Backups"), QStringLiteral("--type"),
                      QStringLiteral("full"), QStringLiteral("--user"), server.user()},
                     server.password().toUtf8() + '\n');
    // ASSERT here because every later step needs the set this run creates.
    ASSERT_EQ(ran.status, 0) << ran.output.toStdString();
    ran = traced(cli, {QStringLiteral("backup"), QStringLiteral("Docs")});
    ASSERT_EQ(ran.status, 0) << ran.output.toStdString();
    ran = traced(cli, {QStringLiteral("restore"), QStringLiteral("Docs"), QStringLiteral("--to"),
                       path(QStringLiteral("restored"))});
    ASSERT_EQ(ran.status, 0) << ran.output.toStdString();
    QStringList restored;
    QDirIterator it(path(QStringLiteral("restored")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Files are compared as "name=content" and subfolders are flattened, so b.txt from src/sub
        // counts the same as a.txt.
        restored << QFileInfo(file).fileName() + QLatin1Char('=') + readText(file);
    }
    restored.sort();
    EXPECT_EQ(restored, QStringList({QStringLiteral("a.txt=alpha"), QStringLiteral("b.txt=beta")}));

    ran = traced(cli, {QStringLiteral("new"), QStringLiteral("Sys"), QStringLiteral("--image"),
                       QStringLiteral("D:"), QStringLiteral("--to"), QStringLiteral("E:\\")});
    ASSERT_EQ(ran.status, 0) << ran.output.toStdString();
    ran = traced(cli, {QStringLiteral("backup"), QStringLiteral("Sys")});
    EXPECT_EQ(ran.status, 0) << ran.output.toStdString();
    // Searches all of dest, at any depth, for the image of drive D.
    QDirIterator image(path(QStringLiteral("dest")), {QStringLiteral("D.tar")}, QDir::Files,
                       QDirIterator::Subdirectories);
    EXPECT_TRUE(image.hasNext()) << ran.output.toStdString();

    // The translations come from the installed data: the interface speaks German.
    const Ran english = traced(cli, {QStringLiteral("--help")});
    m_env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de"));
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    // The same help is requested again with a German locale. It must differ from the first output,
    // and the trace must show the installed translation table being named.
    const Ran german = traced(cli, {QStringLiteral("--help")});
    EXPECT_EQ(german.status, 0);
    EXPECT_NE(german.output, english.output) << german.output.toStdString();
    EXPECT_FALSE(
        m_trace.pathsUnder(installation().path(QStringLiteral("share/zembra-backup/transl.dt")))
            .isEmpty());

    const QString helpers = installation().path(QStringLiteral("libexec/zembra-backup/"));
    // Both helpers must have been started from the installed libexec folder, which shows that the
    // programs did not use helpers from the build.
    const QSet<QString> started(m_trace.started.begin(), m_trace.started.end());
    EXPECT_TRUE(started.contains(helpers + QStringLiteral("zembra-smb-helper")))
        << m_trace.started.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(started.contains(helpers + QStringLiteral("wbadmin")))
        << m_trace.started.join(QLatin1Char('\n')).toStdString();
    expectNothingOfTheBuild();
}

TEST_F(InstalledTest, DesktopProgramComesUpOnAVirtualDisplay) {
    // Without a display it still answers for its version and its help.
    Ran ran = run(installation().path(QStringLiteral("bin/zembra-backup")),
                  {QStringLiteral("--version")}, m_env);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.output.trimmed(), QStringLiteral("zembra-backup (Zembra Backup) 2.5"));

    if (!straceWorks())
        GTEST_SKIP() << "strace cannot trace here (scripts/deps installs it)";
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
        GTEST_SKIP() << "Xvfb and xwininfo are not installed (scripts/deps installs them)";
    // Xvfb picks a free display and writes its number to the pipe.
    int fds[2];
    // With -displayfd, Xvfb writes the display number it chose, followed by a newline, to this
    // descriptor.
    ASSERT_EQ(::pipe(fds), 0);
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
    ::close(fds[1]);
    QByteArray number;
    char c = 0;
    // Reads one byte at a time up to the newline. For example, "99\n" gives the display ":99".
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.isEmpty()) << "Xvfb did not start";
    const QString display = QLatin1Char(':') + QString::fromLatin1(number);
    m_env.insert(QStringLiteral("DISPLAY"), display);
    // xcb instead of offscreen, so the window really appears on Xvfb where xwininfo can see it.
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    const QString log = path(QStringLiteral("trace-desktop.txt"));
    QProcess program;
    program.setWorkingDirectory(path(QStringLiteral("home")));
    program.setProcessEnvironment(m_env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral("strace"),
                  {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                   QStringLiteral("trace=%file,%process"), QStringLiteral("-o"), log,
                   installation().path(QStringLiteral("bin/zembra-backup"))});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Its main window appears on the display under the program's name.
    bool shown = false;
    QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
    xenv.insert(QStringLiteral("DISPLAY"), display);
    // Polls at most 300 times, 100 ms apart (about 30 seconds). It stops early once the window is
    // seen or the traced program has exited.
    for (int i = 0; i < 300 && !shown && program.state() == QProcess::Running; ++i) {
        QThread::msleep(100);
        const Ran tree = run(QStringLiteral("xwininfo"),
                             {QStringLiteral("-root"), QStringLiteral("-tree")}, xenv);
        // xwininfo -tree prints each window's name in double quotes.
        shown = tree.output.contains(QLatin1String("\"Zembra Backup\""));
    }
    // The program must still be running when the window appears, not have exited after showing it.
    const bool stillRunning = program.state() == QProcess::Running;
    // SIGTERM ends it as the end of the session does; strace ends with it, with its status.
    const QString children =
        readText(QStringLiteral("/proc/%1/task/%1/children").arg(program.processId()));
    // The file holds strace's direct children as space-separated pids, for example "4321 ".
    // SIGTERM goes to the program itself, not to strace.
    for (const QString& pid : children.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        ::kill(pid.toInt(), SIGTERM);
    // Waits up to 20 seconds. If it has not ended, it is killed so that no process outlives the
    // test.
    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    EXPECT_TRUE(shown) << QString::fromUtf8(program.readAll()).toStdString();
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(ended);
    // A zero exit code is required after SIGTERM.
    EXPECT_EQ(program.exitCode(), 0);
    const Trace trace = readTrace(log);
    // Only the paths are merged, so expectNothingOfTheBuild also covers this run.
    m_trace.paths += trace.paths;
    // It read its translations from the installed data.
    EXPECT_FALSE(
        trace.pathsUnder(installation().path(QStringLiteral("share/zembra-backup/transl.dt")))
            .isEmpty());
    expectNothingOfTheBuild();
}

} // namespace
