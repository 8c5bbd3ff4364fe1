// Drive-image jobs through the real zembra-cli and the real imaging tool, on temporary drives:
// the image holds the drive's files, versions pile up and are cleaned up, Ctrl-C stops the
// tool and leaves no version.
#include "tests/app/ChildArea.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class CliImagesTest : public ::testing::Test {
protected:
    // Fills the environment that every zembra-cli call in this fixture inherits, then puts two
    // files on the drive folder. C: maps to the whole area, D: to "drive" and E: to "dest". The
    // ASSERT stops setup before any folder is written if the area could not be made.
    void SetUp() override {
        ASSERT_TRUE(m_area.isValid());
        // C: is the whole area, which the tool takes as the system drive (-allCritical).
        m_env.insert(QStringLiteral("ZEMBRA_DRIVES"),
                     QStringLiteral("C:=%1;D:=%2;E:=%3")
                         .arg(m_area.path(QString()), path(QStringLiteral("drive")),
                              path(QStringLiteral("dest"))));
        // The first test later reads elevated.txt and expects the delete command line in it, so
        // the commands that would need elevation are recorded in this file.
        m_env.insert(QStringLiteral("ZEMBRA_ELEVATION_STUB"), path(QStringLiteral("elevated.txt")));
        m_env.insert(QStringLiteral("ZEMBRA_WBADMIN_COMPRESSION"), QStringLiteral("none"));
        write(QStringLiteral("drive/a.txt"), "alpha");
        // The 70000-byte file is unpacked from the image later and compared byte for byte.
        write(QStringLiteral("drive/sub/b.bin"), QByteArray(70000, 'b'));
    }

    QString path(const QString& relative) const { return m_area.path(relative); }
    // Creates the parent folders first, since QFile does not create them. Truncate drops any old
    // tail when shorter content is written again.
    void write(const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Runs zembra-cli synchronously with the fixture environment and waits up to 120 s. Stdout is
    // followed by stderr in out. A crash or kill returns -1 instead of its exit code, so a crashed
    // run never reads as success 0.
    int cli(const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral(ZEMBRA_CLI_EXE), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // The complete versions on E:, oldest first.
    QStringList versions() const {
        // A folder counts only once a manifest.txt exists in it at any depth, so a version still
        // being written or half removed is not listed. The order comes from sorting the paths as
        // strings.
        QStringList found;
        QDirIterator it(path(QStringLiteral("dest")), {QStringLiteral("manifest.txt")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QFileInfo(it.next()).path();
        found.sort();
        return found;
    }
    // Lists every directory named "Backup *" at any depth, with or without a manifest. This lets
    // the interrupt test see a version as soon as the tool begins it, and again until it is fully
    // removed.
    QStringList versionFolders() const {
        QStringList found;
        QDirIterator it(path(QStringLiteral("dest")), {QStringLiteral("Backup *")}, QDir::Dirs,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    zembra::test::ChildArea m_area{"drive", "dest"};
    // A reference into the area's own environment, so inserts made here or in a test reach every
    // later cli call and directly started process. It is declared after m_area, so it binds only
    // once m_area is built.
    QProcessEnvironment& m_env = m_area.env();
};

TEST_F(CliImagesTest, ImageHoldsTheDriveAndOldVersionsAreCleanedUp) {
    // The image is checked with an independent reader, so the test is skipped when bsdtar is not
    // on PATH.
    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    if (bsdtar.isEmpty())
        GTEST_SKIP() << "bsdtar is not installed (scripts/deps installs libarchive-tools)";
    QString out;
    // Keep 1 means the second backup below must remove the first version.
    ASSERT_EQ(cli({QStringLiteral("new"), QStringLiteral("Sys"), QStringLiteral("--image"),
                   QStringLiteral("D:"), QStringLiteral("--to"), QStringLiteral("E:\\"),
                   QStringLiteral("--keep"), QStringLiteral("1")},
                  &out),
              0)
        << out.toStdString();
    // Before the first run, both say the image takes the system drive as well, with its size.
    EXPECT_TRUE(out.contains(QStringLiteral("drive image of D: and the system drive C: (")))
        << out.toStdString();
    ASSERT_EQ(cli({QStringLiteral("list")}, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("    drives:      D: and the system drive C: (")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(" in use)"))) << out.toStdString();
    ASSERT_EQ(cli({QStringLiteral("backup"), QStringLiteral("Sys")}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("The drive image of \"Sys\" is finished.")));
    ASSERT_EQ(versions().size(), 1);
    // The image of D: is D.tar inside the single version folder.
    const QString image = versions().first() + QStringLiteral("/D.tar");
    // An independent tool reads the image: every file with its bytes.
    QProcess list;
    // -tf lists the entries without extracting anything.
    list.start(bsdtar, {QStringLiteral("-tf"), image});
    ASSERT_TRUE(list.waitForFinished(30000));
    const QString listing = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_TRUE(listing.contains(QStringLiteral("a.txt"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("sub/b.bin"))) << listing.toStdString();
    QDir().mkpath(path(QStringLiteral("unpacked")));
    QProcess unpack;
    unpack.start(bsdtar, {QStringLiteral("-xf"), image, QStringLiteral("-C"),
                          path(QStringLiteral("unpacked"))});
    ASSERT_TRUE(unpack.waitForFinished(30000));
    QFile b(path(QStringLiteral("unpacked/sub/b.bin")));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), QByteArray(70000, 'b'));

    // The second run makes a second version, and its clean-up (keep 1) takes the first away.
    ASSERT_EQ(cli({QStringLiteral("backup"), QStringLiteral("Sys")}, &out), 0) << out.toStdString();
    // Polls up to 100 × 100 ms = 10 s for the count to settle back to 1 before checking it.
    for (int i = 0; i < 100 && versions().size() != 1; ++i)
        QThread::msleep(100);
    EXPECT_EQ(versions().size(), 1);
    QFile elevated(path(QStringLiteral("elevated.txt")));
    ASSERT_TRUE(elevated.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        elevated.readAll().contains("delete backup -backuptarget:E: -keepversions:1 -quiet"));
}

TEST_F(CliImagesTest, InterruptStopsTheToolAndLeavesNoVersion) {
    // An 8 MiB file, combined with the rate cap below, keeps the tool busy long enough to be
    // interrupted.
    write(QStringLiteral("drive/big.bin"), QByteArray(8 * 1048576, 'x'));
    // Slow enough to be stopped half way.
    m_env.insert(QStringLiteral("ZEMBRA_WBADMIN_MAX_RATE"), QStringLiteral("1M"));
    ASSERT_EQ(cli({QStringLiteral("new"), QStringLiteral("Sys"), QStringLiteral("--image"),
                   QStringLiteral("D:"), QStringLiteral("--to"), QStringLiteral("E:\\")}),
              0);
    // Started directly rather than through cli(), so the test can send a signal while it runs.
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(QStringLiteral(ZEMBRA_CLI_EXE), {QStringLiteral("backup"), QStringLiteral("Sys")});
    ASSERT_TRUE(p.waitForStarted());
    // Waits up to 200 × 50 ms = 10 s for the first "Backup *" folder, so the signal lands after
    // the tool has begun writing.
    for (int i = 0; i < 200 && versionFolders().isEmpty(); ++i)
        QThread::msleep(50);
    ASSERT_FALSE(versionFolders().isEmpty());
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    // Exit code 2 is the status expected for an interrupted run.
    EXPECT_EQ(p.exitCode(), 2) << p.readAll().toStdString();
    // The stop reaches the tool, which removes what it began.
    for (int i = 0; i < 200 && !versionFolders().isEmpty(); ++i)
        QThread::msleep(50);
    EXPECT_TRUE(versionFolders().isEmpty());
    // Neither a partial folder nor a completed version may remain.
    EXPECT_TRUE(versions().isEmpty());
}

} // namespace
