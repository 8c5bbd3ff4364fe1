// The imaging tool run as a child process on temporary drives, its archives read back with
// bsdtar, an archiver of its own.
#include "tests/support/TreeFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using zembra::test::RandomBytes;
using zembra::test::ReadFile;
using zembra::test::WriteFile;

// exitCode stays -1 when the child did not exit normally, for example when it was killed by a
// signal.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Each test gets a temporary folder with "c" and "e" as drives C: and E:, plus "run", "config" and
// "home". The environment points the tool at these, so it never writes to the host's own folders.
class Wbadmin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* sub : {"c", "e", "run", "config", "home"})
            QDir().mkpath(path(QLatin1String(sub)));
        m_env = QProcessEnvironment::systemEnvironment();
        // These variables are removed so that settings in the caller's environment cannot change
        // the tool's shares, compression or rate during a test.
        for (const char* name :
             {"ZEMBRA_SHARES", "ZEMBRA_WBADMIN_COMPRESSION", "ZEMBRA_WBADMIN_MAX_RATE"})
            m_env.remove(QLatin1String(name));
        // ZEMBRA_DRIVES maps letters to folders, for example "C:=<tmp>/c;E:=<tmp>/e". setDrives
        // rewrites only the folder for E:, so a test can move the target while C: stays put.
        setDrives(path(QStringLiteral("e")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        m_env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    }

    QString path(const QString& rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    void setDrives(const QString& eFolder) {
        m_env.insert(QStringLiteral("ZEMBRA_DRIVES"),
                     QStringLiteral("C:=%1;E:=%2").arg(path(QStringLiteral("c")), eFolder));
    }

    // Returns the process without waiting for it, so a caller can read progress while it runs. As
    // nobody, the child drops its supplementary groups, then its gid, then its uid: after setuid a
    // non-root process can no longer change groups. Any failure ends the child with 121.
    std::unique_ptr<QProcess> start(const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        if (m_asNobody) {
            const uid_t uid = m_nobodyUid;
            const gid_t gid = m_nobodyGid;
            p->setChildProcessModifier([uid, gid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                    ::_exit(121);
            });
        }
        p->start(QStringLiteral(WBADMIN_EXE), args);
        return p;
    }

    // Standard input is closed first so the tool cannot wait for input. A crash or signal gives -1
    // in place of an exit code, and both output streams are decoded as UTF-8.
    Result run(const QStringList& args) {
        auto p = start(args);
        p->closeWriteChannel();
        EXPECT_TRUE(p->waitForFinished(30000)) << args.join(QLatin1Char(' ')).toStdString();
        return {p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1,
                QString::fromUtf8(p->readAllStandardOutput()),
                QString::fromUtf8(p->readAllStandardError())};
    }

    // The argument list the jobs pass for a backup of C: to E:; one extra argument can be
    // appended.
    Result startBackup(const QString& extra = {}) {
        QStringList args = {QStringLiteral("start"),
                            QStringLiteral("backup"),
                            QStringLiteral("-backupTarget:E:"),
                            QStringLiteral("-include:C:"),
                            QStringLiteral("-allCritical"),
                            QStringLiteral("-quiet")};
        if (!extra.isEmpty())
            args.append(extra);
        return run(args);
    }

    Result deleteBackup(int keep) {
        return run({QStringLiteral("delete"), QStringLiteral("backup"),
                    QStringLiteral("-backuptarget:E:"),
                    QStringLiteral("-keepversions:%1").arg(keep), QStringLiteral("-quiet")});
    }

    // Waits until the child has printed a progress line.
    static bool waitForProgress(QProcess& p, QString* seen) {
        // Accumulates stdout into *seen until a progress line appears or 15 seconds pass. It
        // returns false early when no data arrives within 200 ms and the child has ended. Text is
        // appended, so callers clear *seen between runs.
        QElapsedTimer timer;
        timer.start();
        while (!seen->contains(QLatin1String(", copied (")) && timer.elapsed() < 15000) {
            if (!p.waitForReadyRead(200) && p.state() == QProcess::NotRunning)
                return false;
            *seen += QString::fromUtf8(p.readAllStandardOutput());
        }
        return seen->contains(QLatin1String(", copied ("));
    }

    // This computer's folder on a target: the one folder under WindowsImageBackup.
    static QString store(const QString& target) {
        // Gives an empty string unless there is exactly one machine folder, and then versions()
        // finds nothing.
        const QString root = target + QStringLiteral("/WindowsImageBackup");
        const QStringList machines = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return machines.size() == 1 ? root + QLatin1Char('/') + machines[0] : QString();
    }
    QString store() const { return store(path(QStringLiteral("e"))); }

    // Lists by name, so versions whose names share one date format come out oldest first. With an
    // empty target it looks in E:'s folder.
    QStringList versions(const QString& target = {}) const {
        const QString s = target.isEmpty() ? store() : store(target);
        if (s.isEmpty())
            return {};
        return QDir(s).entryList({QStringLiteral("Backup 2*")},
                                 QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    }

    // Empty when bsdtar is not installed; the tests that read archives skip in that case.
    static QString bsdtar() { return QStandardPaths::findExecutable(QStringLiteral("bsdtar")); }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    // Set only by the test that runs the tool as nobody. The uid and gid defaults are replaced
    // there by the values from the password database.
    bool m_asNobody = false;
    uid_t m_nobodyUid = 65534;
    gid_t m_nobodyGid = 65534;
};

TEST_F(Wbadmin, ImageHoldsEveryFileWithItsBytesAndAttributes) {
    if (bsdtar().isEmpty())
        GTEST_SKIP() << "bsdtar (libarchive-tools) is not installed";
    const QString c = path(QStringLiteral("c"));
    WriteFile(c + QStringLiteral("/a.txt"), "hello\n");
    WriteFile(c + QStringLiteral("/empty"), {});
    WriteFile(c + QStringLiteral("/secret"), "s3cret");
    ASSERT_EQ(::chmod(QFile::encodeName(c + QStringLiteral("/secret")).constData(), 0600), 0);
    WriteFile(c + QStringLiteral("/sub/b.bin"), RandomBytes(300 * 1024));
    WriteFile(c + QStringLiteral("/sub/deeper/c.txt"), "deep");
    ASSERT_TRUE(QFile::link(QStringLiteral("a.txt"), c + QStringLiteral("/link")));
    // A file with a hole: the data after it must come back at its place.
    {
        QFile f(c + QStringLiteral("/holes.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Seeking to 4 << 20 = 4194304 bytes before the first write leaves a 4 MiB hole in front
        // of the text.
        f.seek(4 << 20);
        f.write("after the hole");
    }
    const QByteArray aPath = QFile::encodeName(c + QStringLiteral("/a.txt"));
    // The first entry is the access time and the second the modification time (1234567890 s, 500
    // ns); only the modification seconds are checked after extraction.
    const timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, aPath.constData(), times, 0), 0);
    // The file system may refuse user xattrs; the check after extraction runs only when this call
    // succeeded.
    const bool xattrs = ::setxattr(aPath.constData(), "user.zembra", "kept", 4, 0) == 0;
    // The target lies inside the imaged drive: the image must not hold itself.
    setDrives(c + QStringLiteral("/backups"));
    QDir().mkpath(c + QStringLiteral("/backups"));

    const Result r = startBackup();
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("wbadmin 1.0 - Backup command-line tool"));
    EXPECT_TRUE(lines.value(1).startsWith(QLatin1String("(C) Copyright")));
    // Progress lines in the exact form the jobs read, rising to 100.
    static const QRegularExpression progress(
        QStringLiteral("^Creating a backup of volume \\(C:\\), copied \\((\\d+)%\\)\\.$"));
    // Every line of the exact progress form contributes its percentage. There must be at least
    // two, never falling, and the last one must be 100.
    QList<int> percents;
    for (const QString& line : lines)
        if (const auto m = progress.match(line); m.hasMatch())
            percents.append(m.captured(1).toInt());
    ASSERT_GE(percents.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    EXPECT_FALSE(r.out.contains(QLatin1String("ERROR")));

    const QStringList found = versions(c + QStringLiteral("/backups"));
    ASSERT_EQ(found.size(), 1);
    const QString version = store(c + QStringLiteral("/backups")) + QLatin1Char('/') + found[0];
    // "C.tar*" matches the archive whether or not a compression suffix is added.
    const QStringList archives = QDir(version).entryList({QStringLiteral("C.tar*")}, QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    EXPECT_TRUE(
        ReadFile(version + QStringLiteral("/manifest.txt")).startsWith("Zembra drive image 1\n"));
    const QString archive = version + QLatin1Char('/') + archives[0];

    QProcess list;
    // The verbose listing shows the symlink as "link -> a.txt", which the name check below relies
    // on.
    list.start(bsdtar(), {QStringLiteral("-tvf"), archive});
    ASSERT_TRUE(list.waitForFinished(10000));
    ASSERT_EQ(list.exitCode(), 0) << list.readAllStandardError().toStdString();
    const QString listing = QString::fromUtf8(list.readAllStandardOutput());
    for (const char* name : {"a.txt", "empty", "secret", "sub/b.bin", "sub/deeper/c.txt",
                             "link -> a.txt", "holes.bin"})
        EXPECT_TRUE(listing.contains(QLatin1String(name))) << name << "\n" << listing.toStdString();
    // No entry under WindowsImageBackup proves that the target inside C: was left out of its own
    // image.
    EXPECT_FALSE(listing.contains(QLatin1String("WindowsImageBackup"))) << listing.toStdString();

    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    QProcess extract;
    // -p restores permissions and --xattrs the extended attributes, so the mode and attribute
    // checks below test the archive, not bsdtar's defaults.
    extract.start(bsdtar(), {QStringLiteral("-xpf"), archive, QStringLiteral("--xattrs"),
                             QStringLiteral("-C"), out});
    ASSERT_TRUE(extract.waitForFinished(10000));
    ASSERT_EQ(extract.exitCode(), 0) << extract.readAllStandardError().toStdString();
    for (const char* name :
         {"a.txt", "empty", "secret", "sub/b.bin", "sub/deeper/c.txt", "holes.bin"}) {
        const QString rel = QLatin1String(name);
        EXPECT_EQ(ReadFile(out + QLatin1Char('/') + rel), ReadFile(c + QLatin1Char('/') + rel))
            << name;
    }
    // symLinkTarget returns an absolute path, so the relative link "a.txt" resolves to out/a.txt.
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/link")).symLinkTarget(),
              out + QStringLiteral("/a.txt"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(out + QStringLiteral("/secret")).constData(), &st), 0);
    // The mask keeps the permission bits and drops the file-type bits of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(out + QStringLiteral("/a.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    if (xattrs) {
        char value[16] = {};
        const QByteArray outA = QFile::encodeName(out + QStringLiteral("/a.txt"));
        EXPECT_EQ(::getxattr(outA.constData(), "user.zembra", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
}

// Two real versions are made first; the decoys are then placed beside them in the same machine
// folder.
TEST_F(Wbadmin, DeleteKeepsTheNewestVersionsAndTouchesNothingElse) {
    WriteFile(path(QStringLiteral("c/a.txt")), "one");
    ASSERT_EQ(startBackup().exitCode, 0);
    const Result second = startBackup();
    ASSERT_EQ(second.exitCode, 0) << second.out.toStdString();
    const QStringList real = versions();
    ASSERT_EQ(real.size(), 2);

    // Beside them: an unfinished version, a complete one that also holds a file of the user's,
    // a link named like a version, a folder and a file with other names.
    const QString s = store();
    // A version with only an image file and no manifest is unfinished; after keeping 1 it is gone
    // entirely.
    WriteFile(s + QStringLiteral("/Backup 2001-01-01 000000/C.tar"), "partial");
    WriteFile(s + QStringLiteral("/Backup 2001-01-02 000000/manifest.txt"),
              "Zembra drive image 1\n");
    WriteFile(s + QStringLiteral("/Backup 2001-01-02 000000/C.tar"), "old");
    WriteFile(s + QStringLiteral("/Backup 2001-01-02 000000/notes.txt"), "mine");
    const QString outside = path(QStringLiteral("outside"));
    WriteFile(outside + QStringLiteral("/manifest.txt"), "Zembra drive image 1\n");
    WriteFile(outside + QStringLiteral("/C.tar"), "not yours");
    ASSERT_TRUE(QFile::link(outside, s + QStringLiteral("/Backup 2001-01-03 000000")));
    WriteFile(s + QStringLiteral("/Backup old/C.tar"), "other");
    WriteFile(s + QStringLiteral("/C.tar"), "loose");

    const Result keep1 = deleteBackup(1);
    ASSERT_EQ(keep1.exitCode, 0) << keep1.out.toStdString();
    // Keeping 1 removes real[0] and the unfinished decoy. The decoy with notes.txt keeps its
    // folder, holding only that file, and the symlink stays a link with its target untouched.
    EXPECT_EQ(versions(), QStringList({QStringLiteral("Backup 2001-01-02 000000"),
                                       QStringLiteral("Backup 2001-01-03 000000"), real[1]}));
    EXPECT_EQ(QDir(s + QStringLiteral("/Backup 2001-01-02 000000"))
                  .entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("notes.txt")}));
    EXPECT_TRUE(QFileInfo(s + QStringLiteral("/Backup 2001-01-03 000000")).isSymLink());
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/C.tar")), "not yours");
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/manifest.txt")), "Zembra drive image 1\n");
    EXPECT_EQ(ReadFile(s + QStringLiteral("/Backup old/C.tar")), "other");
    EXPECT_EQ(ReadFile(s + QStringLiteral("/C.tar")), "loose");

    // Keeping 0 removes real[1] too; the two decoys that still hold entries not named like the
    // tool's own files remain.
    const Result keep0 = deleteBackup(0);
    ASSERT_EQ(keep0.exitCode, 0) << keep0.out.toStdString();
    EXPECT_EQ(versions(), QStringList({QStringLiteral("Backup 2001-01-02 000000"),
                                       QStringLiteral("Backup 2001-01-03 000000")}));
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/C.tar")), "not yours");
}

TEST_F(Wbadmin, StopEndsTheRunningBackupAndLeavesNoVersion) {
    // A throttled 8 MiB file keeps the first backup running long enough for the other commands
    // below to meet it.
    WriteFile(path(QStringLiteral("c/big.bin")), RandomBytes(8 << 20));
    m_env.insert(QStringLiteral("ZEMBRA_WBADMIN_MAX_RATE"), QStringLiteral("1M"));
    const QStringList backup = {QStringLiteral("start"), QStringLiteral("backup"),
                                QStringLiteral("-backupTarget:E:"), QStringLiteral("-include:C:"),
                                QStringLiteral("-quiet")};

    auto first = start(backup);
    QString seen;
    ASSERT_TRUE(waitForProgress(*first, &seen)) << seen.toStdString();

    // While one backup runs, a second is refused with the error line the jobs look for.
    const Result second = startBackup();
    EXPECT_NE(second.exitCode, 0);
    EXPECT_TRUE(second.out.contains(
        QLatin1String("ERROR - Another backup or recovery operation is in progress")))
        << second.out.toStdString();
    // The unfinished version of the running backup is not the deletion's to take.
    EXPECT_EQ(deleteBackup(0).exitCode, 0);
    EXPECT_EQ(versions().size(), 1);

    const Result stop =
        run({QStringLiteral("stop"), QStringLiteral("job"), QStringLiteral("-quiet")});
    EXPECT_EQ(stop.exitCode, 0) << stop.out.toStdString();
    ASSERT_TRUE(first->waitForFinished(10000));
    // The stopped backup exits non-zero and removes its unfinished version.
    EXPECT_NE(first->exitCode(), 0);
    EXPECT_EQ(versions(), QStringList());

    // A termination signal of its own does the same.
    auto third = start(backup);
    seen.clear();
    ASSERT_TRUE(waitForProgress(*third, &seen)) << seen.toStdString();
    // terminate() sends SIGTERM, which must end the backup the same way stop job does.
    third->terminate();
    ASSERT_TRUE(third->waitForFinished(10000));
    EXPECT_NE(third->exitCode(), 0);
    EXPECT_EQ(versions(), QStringList());

    const Result idle =
        run({QStringLiteral("stop"), QStringLiteral("job"), QStringLiteral("-quiet")});
    // Stop job with nothing running still exits 0 and says so.
    EXPECT_EQ(idle.exitCode, 0);
    EXPECT_TRUE(idle.out.contains(QLatin1String("There is no backup operation in progress.")));
}

// Each bad command line exits with code 2 and prints the usage on standard error. Afterwards E: is
// still empty, so none of them touched the target.
TEST_F(Wbadmin, BadCommandLinesGiveTheUsage) {
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("start"), QStringLiteral("backup")},
        {QStringLiteral("start"), QStringLiteral("backup"), QStringLiteral("-backupTarget:E:"),
         QStringLiteral("-include:C:"), QStringLiteral("-bogus")},
        {QStringLiteral("delete"), QStringLiteral("backup"), QStringLiteral("-backuptarget:E:"),
         QStringLiteral("-keepversions:all"), QStringLiteral("-quiet")},
    };
    for (const QStringList& args : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("Usage:"))) << r.err.toStdString();
    }
    EXPECT_EQ(QDir(path(QStringLiteral("e"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList());
}

// Each case exits with code 1 and prints an error line after the header. The missing target folder
// is not created, and no version appears.
TEST_F(Wbadmin, TargetsThatCannotBeUsedGiveErrorLines) {
    WriteFile(path(QStringLiteral("c/a.txt")), "one");
    const QString missing = path(QStringLiteral("gone"));
    const struct {
        const char* why;
        QString eFolder;
        QString target;
        QString include;
    } cases[] = {
        {"unmapped target", path(QStringLiteral("e")), QStringLiteral("-backupTarget:F:"),
         QStringLiteral("-include:C:")},
        {"missing target folder", missing, QStringLiteral("-backupTarget:E:"),
         QStringLiteral("-include:C:")},
        {"unmapped source", path(QStringLiteral("e")), QStringLiteral("-backupTarget:E:"),
         QStringLiteral("-include:D:")},
    };
    for (const auto& c : cases) {
        setDrives(c.eFolder);
        const Result r = run({QStringLiteral("start"), QStringLiteral("backup"), c.target,
                              c.include, QStringLiteral("-quiet")});
        EXPECT_EQ(r.exitCode, 1) << c.why;
        EXPECT_TRUE(r.out.contains(QLatin1String("\nERROR - "))) << c.why << r.out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(versions(), QStringList());
}

// ZEMBRA_SHARES maps \\nas\share to a local folder with user ann and password pw, in the form
// "share = folder | user | password".
TEST_F(Wbadmin, ShareTargetsTakeTheCredentialsOfTheShareTable) {
    WriteFile(path(QStringLiteral("c/a.txt")), "one");
    const QString nas = path(QStringLiteral("nas"));
    QDir().mkpath(nas + QStringLiteral("/images"));
    m_env.insert(QStringLiteral("ZEMBRA_SHARES"),
                 QStringLiteral("\\\\nas\\share = %1 | ann | pw").arg(nas));
    const auto startOn = [&](const char* password) {
        return run({QStringLiteral("start"), QStringLiteral("backup"),
                    QStringLiteral("-backupTarget:\"\\\\nas\\share\\images\""),
                    QStringLiteral("-user:ann"),
                    QLatin1String("-password:") + QLatin1String(password),
                    QStringLiteral("-include:C:"), QStringLiteral("-allCritical"),
                    QStringLiteral("-quiet")});
    };
    // A wrong password fails with an error line and never echoes the password into the output.
    const Result wrong = startOn("nope");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.out.contains(QLatin1String("ERROR - "))) << wrong.out.toStdString();
    EXPECT_FALSE(wrong.out.contains(QLatin1String("nope")));

    const Result right = startOn("pw");
    ASSERT_EQ(right.exitCode, 0) << right.out.toStdString();
    EXPECT_EQ(versions(nas + QStringLiteral("/images")).size(), 1);

    const Result removed = run({QStringLiteral("delete"), QStringLiteral("backup"),
                                QStringLiteral("-backupTarget:\"\\\\nas\\share\\images\""),
                                QStringLiteral("-user:ann"), QStringLiteral("-password:pw"),
                                QStringLiteral("-keepversions:0"), QStringLiteral("-quiet")});
    EXPECT_EQ(removed.exitCode, 0) << removed.out.toStdString();
    EXPECT_EQ(versions(nas + QStringLiteral("/images")), QStringList());
}

// Run as an ordinary user (nobody, when the tests run as root): what it cannot read is listed
// and left out, and a drive it cannot read at all is refused as missing rights.
TEST_F(Wbadmin, UnreadableFilesAreListedAndAnUnreadableDriveIsAccessDenied) {
    // Root reads files whatever their mode, so as root the tool runs as nobody against a
    // root-owned file; as a normal user the file's mode is set to 0 instead.
    if (bsdtar().isEmpty())
        GTEST_SKIP() << "bsdtar (libarchive-tools) is not installed";
    const QString c = path(QStringLiteral("c"));
    WriteFile(c + QStringLiteral("/ok.txt"), "fine");
    WriteFile(c + QStringLiteral("/locked.txt"), "private");
    const QByteArray locked = QFile::encodeName(c + QStringLiteral("/locked.txt"));
    ASSERT_EQ(::chmod(locked.constData(), 0600), 0);
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
            GTEST_SKIP() << "no user \"nobody\" to run the tool as";
        m_asNobody = true;
        m_nobodyUid = nobody->pw_uid;
        m_nobodyGid = nobody->pw_gid;
        // The tool's folders become nobody's; locked.txt stays root's own.
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        for (const char* sub : {"c", "c/ok.txt", "e", "run"})
            ASSERT_EQ(::chown(QFile::encodeName(path(QLatin1String(sub))).constData(), m_nobodyUid,
                              m_nobodyGid),
                      0);
    } else {
        ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    }

    // An unreadable file does not fail the backup: it exits 0, names the file, and reports the
    // count. The archive holds only ok.txt.
    const Result r = startBackup();
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("ERROR - C:\\locked.txt cannot be read")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("1 files or folders could not be read")));
    ASSERT_EQ(versions().size(), 1);
    const QString version = store() + QLatin1Char('/') + versions()[0];
    QProcess list;
    list.start(bsdtar(), {QStringLiteral("-tf"), version + QStringLiteral("/C.tar.zst")});
    ASSERT_TRUE(list.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(list.readAllStandardOutput()), QStringLiteral("ok.txt\n"));

    // The drive's own folder cannot be opened at all.
    const QByteArray cPath = QFile::encodeName(c);
    if (m_asNobody) {
        ASSERT_EQ(::chown(cPath.constData(), 0, 0), 0);
    }
    // As nobody, a root-owned 0700 folder cannot be opened; otherwise mode 0 has the same effect.
    // The mode is set back to 0755 right after the run so the temporary folder can still be
    // removed.
    ASSERT_EQ(::chmod(cPath.constData(), m_asNobody ? 0700 : 0), 0);
    const Result denied = startBackup();
    ::chmod(cPath.constData(), 0755);
    // The refused run exits with code 1 and prints the access-denied line, and the earlier version
    // is still the only one.
    EXPECT_EQ(denied.exitCode, 1);
    EXPECT_TRUE(denied.out.contains(QLatin1String("Access denied. You must be a member")))
        << denied.out.toStdString();
    EXPECT_EQ(versions().size(), 1);
}

} // namespace
