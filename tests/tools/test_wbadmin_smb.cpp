// The imaging tool writing to a share that only the SMB client reaches, served by a Samba server
// of the test's own; the share's folder is looked at on the host behind the server.
#include "tests/support/SambaServer.h"
#include "tests/support/TreeFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

using zembra::test::RandomBytes;
using zembra::test::ReadFile;
using zembra::test::WriteFile;

using zembra::test::SambaServer;

// Outcome of one tool run: exitCode is -1 when the process did not exit normally, and out holds
// standard output and standard error together.
struct Result {
    int exitCode = -1;
    QString out;
};

// One server for the suite; each test writes below a folder of its own on the share.
class WbadminSmb : public zembra::test::SambaSuite {
protected:
    // RequireServer comes first, so a suite without a server stops here before anything is made.
    // The test's folder name is set before onServer() is used, and every folder exists before the
    // environment points the tool at it.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RequireServer());
        ASSERT_TRUE(m_dir.isValid());
        // c and e are the drive letters' folders, and run and run2 are two runtime folders that
        // the last test switches between. config and home keep the tool away from the settings of
        // the user running the tests.
        for (const char* sub : {"c", "e", "run", "run2", "config", "home"})
            QDir().mkpath(path(QLatin1String(sub)));
        // Runtime folders must be the user's private ones, else the tool takes another.
        for (const char* sub : {"run", "run2"})
            QFile::setPermissions(path(QLatin1String(sub)), QFileDevice::ReadOwner |
                                                                QFileDevice::WriteOwner |
                                                                QFileDevice::ExeOwner);
        // The test's own name becomes its folder on the shared server. For
        // AnImageOnTheShareIsTheImageADriveGets, the host sees
        // shareFolder()/AnImageOnTheShareIsTheImageADriveGets, and the tool sees
        // \\nas\backup\AnImageOnTheShareIsTheImageADriveGets.
        m_folder =
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir().mkpath(onServer());
        m_env = QProcessEnvironment::systemEnvironment();
        // A rate limit set by whoever runs the tests would slow every backup, so it is dropped.
        // Only the stopped-backup test sets it again.
        m_env.remove(QStringLiteral("ZEMBRA_WBADMIN_MAX_RATE"));
        // Plain tar: the same drive gives the same bytes wherever the archive goes.
        m_env.insert(QStringLiteral("ZEMBRA_WBADMIN_COMPRESSION"), QStringLiteral("none"));
        // The result has the form "C:=<tmp>/c;E:=<tmp>/e", with entries separated by ';'.
        m_env.insert(QStringLiteral("ZEMBRA_DRIVES"),
                     QStringLiteral("C:=%1;E:=%2")
                         .arg(path(QStringLiteral("c")), path(QStringLiteral("e"))));
        // The share table maps the name the tool is given to the server's URL. The
        // unreachable-share test appends a second entry after ';'.
        m_env.insert(QStringLiteral("ZEMBRA_SHARES"),
                     QStringLiteral("\\\\nas\\backup = ") + s_server->shareUrl());
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        m_env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    }

    // Joins a relative name onto this test's temporary folder.
    QString path(const QString& rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    // The test's folder on the share, as the host behind the server holds it.
    QString onServer() const { return s_server->shareFolder() + QLatin1Char('/') + m_folder; }
    // The same folder as onServer(), written with backslashes as the tool is given it.
    QString shareTarget() const { return QStringLiteral("\\\\nas\\backup\\") + m_folder; }

    // Credentials are added only when the third argument is a backupTarget starting with two
    // backslashes, so a drive target such as E: gets none. backupArgs and deleteBackup both put
    // -backupTarget at index 2. QStringList::value gives an empty string for a short list. An
    // empty password means the server's own password.
    std::unique_ptr<QProcess> start(QStringList args, const QString& password = {}) {
        if (args.value(2).startsWith(QLatin1String("-backupTarget:\\\\"), Qt::CaseInsensitive))
            args << QStringLiteral("-user:") + s_server->user()
                 << QStringLiteral("-password:") +
                        (password.isEmpty() ? s_server->password() : password);
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        // Merged channels let out hold both the progress lines and the ERROR lines.
        p->setProcessChannelMode(QProcess::MergedChannels);
        // The executable's path comes from the WBADMIN_EXE macro.
        p->start(QStringLiteral(WBADMIN_EXE), args);
        return p;
    }
    Result run(const QStringList& args, const QString& password = {}) {
        auto p = start(args, password);
        // A tool that reads standard input gets end of file instead of waiting for input.
        p->closeWriteChannel();
        // Allows sixty seconds, and a timeout's message names the arguments.
        EXPECT_TRUE(p->waitForFinished(60000)) << args.join(QLatin1Char(' ')).toStdString();
        return {p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1,
                QString::fromUtf8(p->readAll())};
    }
    // Only drive C is included. -quiet keeps the tool from asking for confirmation.
    QStringList backupArgs(const QString& target) const {
        return {QStringLiteral("start"), QStringLiteral("backup"),
                QStringLiteral("-backupTarget:") + target, QStringLiteral("-include:C:"),
                QStringLiteral("-quiet")};
    }
    Result startBackup(const QString& target, const QString& password = {}) {
        return run(backupArgs(target), password);
    }
    Result deleteBackup(const QString& target, int keep) {
        return run({QStringLiteral("delete"), QStringLiteral("backup"),
                    QStringLiteral("-backupTarget:") + target,
                    QStringLiteral("-keepversions:%1").arg(keep), QStringLiteral("-quiet")});
    }

    // This computer's folder below a target on the host.
    static QString store(const QString& target) {
        // Exactly one machine folder is expected below WindowsImageBackup. With none or several,
        // the result is empty, and versions() then reports no versions.
        const QString root = target + QStringLiteral("/WindowsImageBackup");
        const QStringList machines = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return machines.size() == 1 ? root + QLatin1Char('/') + machines[0] : QString();
    }
    // Only folders named "Backup *" count, sorted by name. "Backup 2001-01-02 000000" therefore
    // comes before the tool's later-dated versions, and "Backup old" comes after them, because '2'
    // sorts before 'o'.
    static QStringList versions(const QString& target) {
        const QString s = store(target);
        return s.isEmpty() ? QStringList()
                           : QDir(s).entryList({QStringLiteral("Backup *")},
                                               QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Per-test temporary tree, removed with the fixture.
    QTemporaryDir m_dir;
    QString m_folder;
    QProcessEnvironment m_env;
};

// The same drive is imaged once to E: and once to the share. The two archives must be byte for
// byte equal, and the share's archive must unpack to the drive's files.
TEST_F(WbadminSmb, AnImageOnTheShareIsTheImageADriveGets) {
    const QString c = path(QStringLiteral("c"));
    WriteFile(c + QStringLiteral("/a.txt"), "hello\n");
    WriteFile(c + QStringLiteral("/empty"), {});
    // Larger than one write to the server.
    WriteFile(c + QStringLiteral("/sub/b.bin"), RandomBytes(3 * 1024 * 1024 + 17));
    // The relative link target "a.txt" is checked again after extraction.
    ASSERT_TRUE(QFile::link(QStringLiteral("a.txt"), c + QStringLiteral("/link")));
    // An image before, to another place: the first reading after a change sets the access
    // times (relatime), which the archives hold.
    QDir().mkpath(onServer() + QStringLiteral("/warm-up"));
    // The warm-up folder is made first, because a target folder that is missing is an error, as
    // the error-lines test shows.
    ASSERT_EQ(startBackup(shareTarget() + QStringLiteral("\\warm-up")).exitCode, 0);

    const Result onDrive = startBackup(QStringLiteral("E:"));
    ASSERT_EQ(onDrive.exitCode, 0) << onDrive.out.toStdString();
    const Result onShare = startBackup(shareTarget());
    ASSERT_EQ(onShare.exitCode, 0) << onShare.out.toStdString();
    EXPECT_TRUE(
        onShare.out.contains(QLatin1String("Creating a backup of volume (C:), copied (100%).")));
    EXPECT_TRUE(onShare.out.contains(QLatin1String("The backup version is \\\\nas\\backup\\")))
        << onShare.out.toStdString();
    // The password passed on the command line must never be echoed.
    EXPECT_FALSE(onShare.out.contains(s_server->password()));

    // Each target must hold exactly one version before the two are compared.
    const QStringList driveVersions = versions(path(QStringLiteral("e")));
    const QStringList shareVersions = versions(onServer());
    ASSERT_EQ(driveVersions.size(), 1);
    ASSERT_EQ(shareVersions.size(), 1);
    const QString driveVersion =
        store(path(QStringLiteral("e"))) + QLatin1Char('/') + driveVersions[0];
    const QString shareVersion = store(onServer()) + QLatin1Char('/') + shareVersions[0];
    // A complete version and nothing half made beside it.
    EXPECT_EQ(QDir(shareVersion).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({QStringLiteral("C.tar"), QStringLiteral("manifest.txt")}));
    // Equal bytes depend on the "none" compression set in SetUp.
    EXPECT_EQ(ReadFile(shareVersion + QStringLiteral("/C.tar")),
              ReadFile(driveVersion + QStringLiteral("/C.tar")));
    // The manifests differ only in the time they were made.
    const auto withoutTime = [](QByteArray manifest) {
        // Splits the manifest into lines and drops those starting with "created ", leaving the
        // rest in order for comparison.
        QList<QByteArray> lines = manifest.split('\n');
        lines.removeIf([](const QByteArray& l) { return l.startsWith("created "); });
        return lines;
    };
    EXPECT_EQ(withoutTime(ReadFile(shareVersion + QStringLiteral("/manifest.txt"))),
              withoutTime(ReadFile(driveVersion + QStringLiteral("/manifest.txt"))));

    // Without bsdtar, only the extraction checks are skipped. The comparisons above have already
    // run.
    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    if (bsdtar.isEmpty())
        GTEST_SKIP() << "bsdtar (libarchive-tools) is not installed";
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    QProcess extract;
    // -x extracts, -p keeps permissions, -f names the archive and -C sets the folder to unpack
    // into.
    extract.start(bsdtar, {QStringLiteral("-xpf"), shareVersion + QStringLiteral("/C.tar"),
                           QStringLiteral("-C"), out});
    ASSERT_TRUE(extract.waitForFinished(30000));
    ASSERT_EQ(extract.exitCode(), 0) << extract.readAllStandardError().toStdString();
    // Regular files are compared by content.
    for (const char* name : {"a.txt", "empty", "sub/b.bin"})
        EXPECT_EQ(ReadFile(out + QLatin1Char('/') + QLatin1String(name)),
                  ReadFile(c + QLatin1Char('/') + QLatin1String(name)))
            << name;
    // symLinkTarget resolves the relative link, so a link that kept "a.txt" points to out/a.txt.
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/link")).symLinkTarget(),
              out + QStringLiteral("/a.txt"));
}

// Two real versions are made and decoys are placed beside them. Deleting with keep 1 and then keep
// 0 must remove only the tool's own complete or unfinished versions and its own files.
TEST_F(WbadminSmb, DeleteKeepsTheNewestVersionsAndTouchesNothingElse) {
    WriteFile(path(QStringLiteral("c/a.txt")), "one");
    ASSERT_EQ(startBackup(shareTarget()).exitCode, 0);
    const Result second = startBackup(shareTarget());
    ASSERT_EQ(second.exitCode, 0) << second.out.toStdString();
    const QStringList real = versions(onServer());
    ASSERT_EQ(real.size(), 2);

    // Beside them: an unfinished version, a complete one that also holds a file of the user's,
    // a folder and a file with other names, and a name the tool would write in the wrong place.
    const QString s = store(onServer());
    // This folder has no manifest.txt, only the .partial one, so it counts as unfinished. It is
    // gone after the keep-1 deletion.
    WriteFile(s + QStringLiteral("/Backup 2001-01-01 000000/C.tar"), "partial");
    WriteFile(s + QStringLiteral("/Backup 2001-01-01 000000/manifest.txt.partial"), "");
    // This folder has a manifest, so it counts as a complete version. The deletion removes the
    // tool's C.tar and manifest.txt but leaves the folder, because notes.txt and sub remain.
    WriteFile(s + QStringLiteral("/Backup 2001-01-02 000000/manifest.txt"),
              "Zembra drive image 1\n");
    WriteFile(s + QStringLiteral("/Backup 2001-01-02 000000/C.tar"), "old");
    WriteFile(s + QStringLiteral("/Backup 2001-01-02 000000/notes.txt"), "mine");
    WriteFile(s + QStringLiteral("/Backup 2001-01-02 000000/sub/C.tar"), "mine too");
    // A name not matching the tool's pattern is left alone, as is the loose C.tar beside the
    // versions.
    WriteFile(s + QStringLiteral("/Backup old/C.tar"), "other");
    WriteFile(s + QStringLiteral("/C.tar"), "loose");

    const Result keep1 = deleteBackup(shareTarget(), 1);
    ASSERT_EQ(keep1.exitCode, 0) << keep1.out.toStdString();
    // After keeping one, real[0] and the unfinished version are gone. The newest real version, the
    // folder with the user's files and "Backup old" remain, in name order.
    EXPECT_EQ(versions(onServer()), QStringList({QStringLiteral("Backup 2001-01-02 000000"),
                                                 real[1], QStringLiteral("Backup old")}));
    EXPECT_EQ(QDir(s + QStringLiteral("/Backup 2001-01-02 000000"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({QStringLiteral("notes.txt"), QStringLiteral("sub")}));
    EXPECT_EQ(ReadFile(s + QStringLiteral("/Backup 2001-01-02 000000/sub/C.tar")), "mine too");
    EXPECT_EQ(ReadFile(s + QStringLiteral("/Backup old/C.tar")), "other");
    EXPECT_EQ(ReadFile(s + QStringLiteral("/C.tar")), "loose");

    // Keeping none also removes real[1]. The folders that hold other files or have other names
    // stay.
    const Result keep0 = deleteBackup(shareTarget(), 0);
    ASSERT_EQ(keep0.exitCode, 0) << keep0.out.toStdString();
    EXPECT_EQ(versions(onServer()), QStringList({QStringLiteral("Backup 2001-01-02 000000"),
                                                 QStringLiteral("Backup old")}));
    EXPECT_EQ(ReadFile(s + QStringLiteral("/C.tar")), "loose");
}

// Each way a share can fail must end with exit code 1 and an ERROR line with its own text, must
// print no password and must write nothing on the share.
TEST_F(WbadminSmb, SharesThatCannotBeUsedGiveErrorLines) {
    WriteFile(path(QStringLiteral("c/a.txt")), "one");
    // A server that the table names at a port where nobody listens.
    m_env.insert(QStringLiteral("ZEMBRA_SHARES"),
                 m_env.value(QStringLiteral("ZEMBRA_SHARES")) +
                     QStringLiteral(";\\\\gone\\backup = smb://127.0.0.1:1/backup"));
    // Per case: a label for failure messages, the target, a password (empty means the server's
    // own) and a text the output must contain.
    const struct {
        const char* why;
        QString target;
        QString password;
        const char* says;
    } cases[] = {
        {"wrong password", shareTarget(), QStringLiteral("not-the-password"),
         "cannot be reached: The specified network password is not correct."},
        {"unknown share",
         QStringLiteral("\\\\nas\\nothing\\x"),
         {},
         "cannot be reached: The network name cannot be found."},
        {"server away",
         QStringLiteral("\\\\gone\\backup\\x"),
         {},
         "cannot be reached: The network path was not found."},
        {"missing folder", shareTarget() + QStringLiteral("\\missing"), {}, "cannot be found"},
    };
    // Every target in these cases starts with two backslashes, so start() adds credentials to
    // each.
    for (const auto& c : cases) {
        const Result r = startBackup(c.target, c.password);
        EXPECT_EQ(r.exitCode, 1) << c.why;
        // The leading newline requires the ERROR text to begin a line of its own.
        EXPECT_TRUE(r.out.contains(QLatin1String("\nERROR - The backup storage location ")) &&
                    r.out.contains(QLatin1String(c.says)))
            << c.why << "\n"
            << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(s_server->password()) ||
                     r.out.contains(QLatin1String("not-the-password")))
            << c.why;
    }
    // The missing-folder case must not create "missing", and no other case may leave anything in
    // the test's folder.
    EXPECT_EQ(QDir(onServer()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// A throttled backup is still running while deletions are tried. Stopping it must remove its
// unfinished version.
TEST_F(WbadminSmb, AStoppedBackupLeavesNoVersionAndDeleteLeavesARunningOne) {
    // 8 << 20 is 8 MiB, and with the rate of "1M" the copy is still in progress when the deletions
    // run.
    WriteFile(path(QStringLiteral("c/big.bin")), RandomBytes(8 << 20));
    m_env.insert(QStringLiteral("ZEMBRA_WBADMIN_MAX_RATE"), QStringLiteral("1M"));
    auto running = start(backupArgs(shareTarget()));
    QString seen;
    QElapsedTimer timer;
    timer.start();
    // Reads until a progress line whose percentage starts with 1 (1%, 10% and so on), for at most
    // 20 s, or until the process ends.
    while (!seen.contains(QLatin1String("copied (1")) && timer.elapsed() < 20000 &&
           running->state() != QProcess::NotRunning) {
        running->waitForReadyRead(200);
        seen += QString::fromUtf8(running->readAll());
    }
    ASSERT_TRUE(seen.contains(QLatin1String("copied (1"))) << seen.toStdString();
    // The version folder already exists on the share while the copy is in progress.
    ASSERT_EQ(versions(onServer()).size(), 1);

    // A deletion of this user sees the run lock; one that cannot see it (another user of this
    // computer, or another runtime folder) is refused by the server, which will not delete the
    // files that the running backup holds open.
    m_env.remove(QStringLiteral("ZEMBRA_WBADMIN_MAX_RATE"));
    // With "run", the deletion shares the backup's runtime folder; with "run2", it does not. Both
    // must exit 0, report the running version as left, and leave its folder.
    for (const char* runtime : {"run", "run2"}) {
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QLatin1String(runtime)));
        const Result r = deleteBackup(shareTarget(), 0);
        EXPECT_EQ(r.exitCode, 0) << runtime << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QLatin1String("is being written and is left")))
            << runtime << r.out.toStdString();
        EXPECT_EQ(versions(onServer()).size(), 1) << runtime;
    }
    // The deletions must not have ended the backup.
    EXPECT_EQ(running->state(), QProcess::Running);

    // terminate() asks the process to end, so the tool can clean up after itself.
    running->terminate();
    ASSERT_TRUE(running->waitForFinished(20000));
    seen += QString::fromUtf8(running->readAll());
    EXPECT_NE(running->exitCode(), 0);
    EXPECT_TRUE(seen.contains(QLatin1String("its unfinished version was removed")))
        << seen.toStdString();
    // No version folder may remain, and no manifest or .tar may be left anywhere below the test's
    // folder.
    EXPECT_EQ(versions(onServer()), QStringList());
    QDirIterator left(onServer(), QDir::AllEntries | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (left.hasNext()) {
        const QString entry = left.next();
        EXPECT_FALSE(entry.contains(QLatin1String("manifest")) ||
                     entry.endsWith(QLatin1String(".tar")))
            << entry.toStdString();
    }
}

} // namespace
