// zembra-cli with a destination on a network share, served by a Samba server of the test's own.
#include "tests/app/ChildArea.h"
#include "tests/support/SambaServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Result of one run of the command-line program: the exit status, or -1 when the run did not end
// normally, and everything it printed on standard output and standard error together.
struct Ran {
    int status = -1;
    QString output;
};

// Runs the executable named by ZEMBRA_CLI_EXE with the given environment and arguments. Output and
// error channels are merged, so callers search one text for any message. It allows 10 s to start
// and 120 s to finish, and each wait failing is recorded as a test failure rather than stopping
// the test.
Ran runCli(const QProcessEnvironment& env, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ZEMBRA_CLI_EXE), args);
    EXPECT_TRUE(p.waitForStarted(10000));
    // The input, for example the password line, is written and the write channel closed at once,
    // so a program reading standard input sees the end of the input instead of waiting for more.
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    // A crash gives -1 here, so it cannot pass for exit code 0 in the checks that follow.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAll())};
}

// The share is named to the program through ZEMBRA_SHARES as a UNC name mapped to the Samba
// server's URL, and E: through ZEMBRA_DRIVES as the local source folder. This gives one
// destination on a plain drive and one on a share for the same job settings.
TEST(CliSharesTest, ANewJobTakesItsPasswordOnStandardInputAndBacksUpToTheShare) {
    test::SambaServer server;
    ASSERT_TRUE(server.start()) << "the test's Samba server did not start: "
                                << server.error().toStdString();
    test::ChildArea area{"src"};
    ASSERT_TRUE(area.isValid());
    QFile file(area.path(QStringLiteral("src/a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("alpha");
    file.close();
    // The Backups folder is made directly in the folder the server shares, so the destination
    // \\nas\backup\Backups already exists when the job is created.
    QDir().mkpath(server.shareFolder() + QStringLiteral("/Backups"));
    area.env().insert(QStringLiteral("ZEMBRA_SHARES"),
                      QStringLiteral("\\\\nas\\backup = ") + server.shareUrl());
    area.env().insert(QStringLiteral("ZEMBRA_DRIVES"),
                      QStringLiteral("E:=") + area.path(QStringLiteral("src")));
    // The password is given as one line on standard input, ended by a newline, and never as an
    // argument.
    const QByteArray password = server.password().toUtf8() + '\n';

    // --user with a drive destination is rejected with status 3 and a message naming the option,
    // so no job is made.
    const Ran onDrive =
        runCli(area.env(),
               {QStringLiteral("new"), QStringLiteral("X"), QStringLiteral("--source"),
                area.path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\"),
                QStringLiteral("--user"), server.user()},
               password);
    EXPECT_EQ(onDrive.status, 3);
    EXPECT_TRUE(onDrive.output.contains(QLatin1String("--user is for a destination on a share")))
        << onDrive.output.toStdString();

    // The same arguments with the share as destination are accepted, and the later backup, log and
    // check commands need no password input.
    const Ran created =
        runCli(area.env(),
               {QStringLiteral("new"), QStringLiteral("Docs"), QStringLiteral("--source"),
                area.path(QStringLiteral("src")), QStringLiteral("--to"),
                QStringLiteral("\\\\nas\\backup\\Backups"), QStringLiteral("--type"),
                QStringLiteral("full"), QStringLiteral("--user"), server.user()},
               password);
    ASSERT_EQ(created.status, 0) << created.output.toStdString();
    const Ran backup = runCli(area.env(), {QStringLiteral("backup"), QStringLiteral("Docs")});
    EXPECT_EQ(backup.status, 0) << backup.output.toStdString();
    const Ran log = runCli(area.env(), {QStringLiteral("log"), QStringLiteral("Docs")});
    // The password must appear in none of the outputs: creating the job, the backup, or its log.
    EXPECT_FALSE((created.output + backup.output + log.output).contains(server.password()));

    // The copy is searched for at any depth below Backups/Docs, since the test does not fix the
    // folder layout the backup makes there.
    QDirIterator it(server.shareFolder() + QStringLiteral("/Backups/Docs"),
                    {QStringLiteral("a.txt")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext()) << log.output.toStdString();
    QFile copy(it.next());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("alpha"));
    copy.close();

    // The hashes taken as the copies went to the share read back sound; one byte changed on
    // the server is found by the data check and by the restore.
    const Ran verified = runCli(area.env(), {QStringLiteral("check"), QStringLiteral("Docs"),
                                             QStringLiteral("--verify-data")});
    EXPECT_EQ(verified.status, 0) << verified.output.toStdString();
    EXPECT_TRUE(verified.output.contains(QLatin1String("1 file(s) read back whole and sound")))
        << verified.output.toStdString();
    // One byte is changed from the server's side ("alpha" becomes "alpHa"), keeping the length, so
    // only the content check can notice it.
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    copy.write("alpHa");
    copy.close();
    const Ran damaged = runCli(area.env(), {QStringLiteral("check"), QStringLiteral("Docs"),
                                            QStringLiteral("--verify-data")});
    // The data check now ends with status 1 and names the damaged stored file.
    EXPECT_EQ(damaged.status, 1);
    EXPECT_TRUE(damaged.output.contains(QLatin1String("The stored file is damaged:")))
        << damaged.output.toStdString();
    // A restore of the damaged copy also ends with status 1, and the job's log records the same
    // message as an ERROR line.
    const Ran restored =
        runCli(area.env(), {QStringLiteral("restore"), QStringLiteral("Docs"),
                            QStringLiteral("--to"), area.path(QStringLiteral("out"))});
    EXPECT_EQ(restored.status, 1) << restored.output.toStdString();
    const Ran restoreLog = runCli(area.env(), {QStringLiteral("log"), QStringLiteral("Docs")});
    EXPECT_TRUE(restoreLog.output.contains(QLatin1String("ERROR: The stored file is damaged:")))
        << restoreLog.output.toStdString();
}

// Images of drive D: go to the share, and with keep 1 the second run must leave exactly one
// complete version there.
TEST(CliSharesTest, ADriveImageJobWritesItsImagesToTheShareAndCleansUpThere) {
    test::SambaServer server;
    ASSERT_TRUE(server.start()) << "the test's Samba server did not start: "
                                << server.error().toStdString();
    test::ChildArea area{"drive"};
    ASSERT_TRUE(area.isValid());
    QFile file(area.path(QStringLiteral("drive/a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("alpha");
    file.close();
    QDir().mkpath(server.shareFolder() + QStringLiteral("/Images"));
    area.env().insert(QStringLiteral("ZEMBRA_SHARES"),
                      QStringLiteral("\\\\nas\\backup = ") + server.shareUrl());
    // C: is the whole area, which the tool takes as the system drive (-allCritical).
    area.env().insert(QStringLiteral("ZEMBRA_DRIVES"),
                      QStringLiteral("C:=%1;D:=%2")
                          .arg(area.path(QString()), area.path(QStringLiteral("drive"))));
    // The elevation stub points at elevated.txt, from which the test later reads the elevated
    // command lines the program launched.
    area.env().insert(QStringLiteral("ZEMBRA_ELEVATION_STUB"),
                      area.path(QStringLiteral("elevated.txt")));
    // With compression set to none, the image bytes are expected to contain the source file's text
    // as written, which the check after the first run relies on.
    area.env().insert(QStringLiteral("ZEMBRA_WBADMIN_COMPRESSION"), QStringLiteral("none"));
    // The complete versions on the share, as the host behind the server holds them.
    const auto versions = [&server] {
        QStringList found;
        QDirIterator it(server.shareFolder() + QStringLiteral("/Images"),
                        {QStringLiteral("manifest.txt")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QFileInfo(it.next()).path();
        return found;
    };

    // --keep 1 asks that only the newest version be kept, so the second backup must remove the
    // first.
    const Ran created = runCli(
        area.env(),
        {QStringLiteral("new"), QStringLiteral("Sys"), QStringLiteral("--image"),
         QStringLiteral("D:"), QStringLiteral("--to"), QStringLiteral("\\\\nas\\backup\\Images"),
         QStringLiteral("--keep"), QStringLiteral("1"), QStringLiteral("--user"), server.user()},
        server.password().toUtf8() + '\n');
    ASSERT_EQ(created.status, 0) << created.output.toStdString();
    const Ran first = runCli(area.env(), {QStringLiteral("backup"), QStringLiteral("Sys")});
    ASSERT_EQ(first.status, 0) << first.output.toStdString();
    ASSERT_EQ(versions().size(), 1) << first.output.toStdString();
    // The image file is named after the drive letter: drive D: gives D.tar inside the version
    // folder.
    QFile image(versions().first() + QStringLiteral("/D.tar"));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_TRUE(image.readAll().contains("alpha"));

    // The second run's clean-up (keep 1), on the share too, takes the first version away.
    const Ran second = runCli(area.env(), {QStringLiteral("backup"), QStringLiteral("Sys")});
    ASSERT_EQ(second.status, 0) << second.output.toStdString();
    // Polls every 100 ms, up to about 10 s, until one version is left. The count is then checked
    // once more after the wait.
    for (int i = 0; i < 100 && versions().size() != 1; ++i)
        QThread::msleep(100);
    EXPECT_EQ(versions().size(), 1);
    const Ran log = runCli(area.env(), {QStringLiteral("log"), QStringLiteral("Sys")});
    QFile elevated(area.path(QStringLiteral("elevated.txt")));
    ASSERT_TRUE(elevated.open(QIODevice::ReadOnly));
    const QString launched = QString::fromUtf8(elevated.readAll());
    // The clean-up must have launched a delete of backups whose target is the share path, as
    // recorded by the elevation stub.
    EXPECT_TRUE(
        launched.contains(QLatin1String("delete backup -backupTarget:\\\\nas\\backup\\Images")))
        << launched.toStdString();
    // The password is looked for in every output and in the launched commands too, since these
    // hold the share target.
    EXPECT_FALSE((created.output + first.output + second.output + log.output + launched)
                     .contains(server.password()));
}

} // namespace
