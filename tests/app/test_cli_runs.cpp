// Whole runs through the real zembra-cli on temporary drives: a mirror kept up to date, and an
// incremental job across its full copies and retention.
#include "tests/app/ChildArea.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a fresh ChildArea built from "src/sub" and "dest/Backups". Only E: is mapped, to
// "dest", so job sources are given as host paths and targets as E: paths.
class CliRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_area.isValid());
        m_env.insert(QStringLiteral("ZEMBRA_DRIVES"),
                     QStringLiteral("E:=") + path(QStringLiteral("dest")));
    }

    QString path(const QString& relative) const { return m_area.path(relative); }

    // Delegates to ChildArea::write and fails the test on error. Callers give later writes smaller
    // ages, e.g. 400, 390, 380 in runs 0–2.
    void write(const QString& relative, const QByteArray& bytes, int age) {
        ASSERT_TRUE(m_area.write(relative, bytes, age)) << relative.toStdString();
    }
    QByteArray read(const QString& relative) const { return m_area.read(relative); }

    // Unlike the images fixture, this keeps only stdout. The test that needs stderr starts its own
    // QProcess.
    int cli(const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral(ZEMBRA_CLI_EXE), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Runs follow each other at once: each waits for a second of its own.
    int backup(QString* out = nullptr) {
        // Runs the job named Docs, which every test creates first with "new".
        return cli({QStringLiteral("backup"), QStringLiteral("Docs")}, out);
    }

    // Returns the path of every file and folder below relative, with the root prefix and its slash
    // cut off. For example, ".../Docs/src/a.txt" under ".../Docs" becomes "src/a.txt". The list is
    // sorted so comparisons do not depend on directory order, and a missing folder yields an empty
    // list.
    QStringList tree(const QString& relative) const {
        QStringList entries;
        const QString root = path(relative);
        QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next().mid(root.size() + 1);
        entries.sort();
        return entries;
    }

    zembra::test::ChildArea m_area{"src/sub", "dest/Backups"};
    QProcessEnvironment& m_env = m_area.env();
};

// Every entry below a host folder by its raw name bytes: a file with its content, a folder as
// "<dir>", a link as "-> target". Links are read, never followed.
void rawTree(const QByteArray& root, const QByteArray& relative,
             std::map<QByteArray, QByteArray>& entries) {
    // POSIX calls are used instead of Qt so names stay raw bytes and are never decoded.
    DIR* dir = ::opendir((root + relative).constData());
    ASSERT_NE(dir, nullptr) << (root + relative).toStdString();
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == "..")
            continue;
        // Keys start with '/', e.g. "/up" or "/sub/root", which is why the round-trip test erases
        // exactly those keys.
        const QByteArray entry = relative + '/' + name;
        const QByteArray full = root + entry;
        struct stat st {};
        // lstat rather than stat, so a link is described itself instead of its target.
        ASSERT_EQ(::lstat(full.constData(), &st), 0);
        if (S_ISLNK(st.st_mode)) {
            char target[4096] = {};
            // readlink does not NUL-terminate. On failure n is -1, which is clamped to 0 and
            // stored as "-> ".
            const ssize_t n = ::readlink(full.constData(), target, sizeof target - 1);
            entries[entry] = "-> " + QByteArray(target, int(std::max<ssize_t>(n, 0)));
        } else if (S_ISDIR(st.st_mode)) {
            entries[entry] = "<dir>";
            // Recursion reaches only real directories, because links are handled first.
            rawTree(root, entry, entries);
        } else {
            const int fd = ::open(full.constData(), O_RDONLY);
            ASSERT_GE(fd, 0);
            // Reads the whole file in one call and expects exactly st_size bytes.
            QByteArray content(int(st.st_size), '\0');
            EXPECT_EQ(::read(fd, content.data(), size_t(content.size())), st.st_size);
            ::close(fd);
            entries[entry] = content;
        }
    }
    ::closedir(dir);
}

} // namespace

TEST_F(CliRunsTest, MirrorFollowsTheSourceAcrossRuns) {
    write(QStringLiteral("src/a.txt"), "a1", 500);
    write(QStringLiteral("src/sub/b.txt"), "b1", 500);
    // A sync job keeps one mirror folder, dest/Backups/Docs, holding the source folder as src.
    ASSERT_EQ(
        cli({QStringLiteral("new"), QStringLiteral("Docs"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\Backups"),
             QStringLiteral("--type"), QStringLiteral("sync")}),
        0);
    ASSERT_EQ(backup(), 0);
    EXPECT_EQ(tree(QStringLiteral("dest/Backups/Docs")),
              (QStringList{QStringLiteral("src"), QStringLiteral("src/a.txt"),
                           QStringLiteral("src/sub"), QStringLiteral("src/sub/b.txt")}));

    write(QStringLiteral("src/a.txt"), "a2", 100);  // changed
    write(QStringLiteral("src/new.txt"), "n", 100); // new
    QFile::remove(path(QStringLiteral("src/sub/b.txt")));
    // The folder and everything left in it are removed, so the next run must remove them from the
    // mirror too.
    QDir(path(QStringLiteral("src/sub"))).removeRecursively(); // folder gone
    QString out;
    ASSERT_EQ(backup(&out), 0) << out.toStdString();
    // The mirror drops sub and its file, and adds new.txt.
    EXPECT_EQ(tree(QStringLiteral("dest/Backups/Docs")),
              (QStringList{QStringLiteral("src"), QStringLiteral("src/a.txt"),
                           QStringLiteral("src/new.txt")}));
    EXPECT_EQ(read(QStringLiteral("dest/Backups/Docs/src/a.txt")), "a2");
    // After a run the catalogue Docs.bmj sits beside the mirror folder, and no _startflag.kwl is
    // left inside it.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("dest/Backups/Docs.bmj"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("dest/Backups/Docs/_startflag.kwl"))));
}

TEST_F(CliRunsTest, IncrementalJobMakesFullCopiesAndKeepsTheNewestTwo) {
    write(QStringLiteral("src/a.txt"), "a", 500);
    ASSERT_EQ(
        cli({QStringLiteral("new"), QStringLiteral("Docs"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\Backups"),
             QStringLiteral("--type"), QStringLiteral("inc"), QStringLiteral("--full-every"),
             QStringLiteral("2"), QStringLiteral("--keep"), QStringLiteral("2")}),
        0);
    // F1 I I F2 I I F3: making F3 removes F1 and its increments.
    for (int run = 0; run < 7; ++run) {
        // Content is the run number, and the age falls by 10 per run, so every run sees a change.
        write(QStringLiteral("src/a.txt"), QByteArray::number(run), 400 - run * 10);
        ASSERT_EQ(backup(), 0) << run;
    }
    // Set folders are sorted by name. Seven runs leave four sets after retention.
    const QStringList sets = QDir(path(QStringLiteral("dest/Backups/Docs")))
                                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QStringList kinds;
    for (const QString& set : sets)
        kinds << set.mid(set.indexOf(QLatin1Char('(')));
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("(Full)"), QStringLiteral("(Incremental)"),
                                  QStringLiteral("(Incremental)"), QStringLiteral("(Full)")}));
    QString log;
    ASSERT_EQ(cli({QStringLiteral("log"), QStringLiteral("Docs")}, &log), 0);
    EXPECT_TRUE(
        log.contains(QStringLiteral("The number of incremental copies (2) has reached the "
                                    "specified value (2). We need to perform a full backup.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Removing the old backups.")));
    // The newest increment holds only what changed, with its own catalogue.
    const QString newest = QStringLiteral("dest/Backups/Docs/") + sets.last();
    EXPECT_EQ(read(newest + QStringLiteral("/src/a.txt")), "6");
}

// Names that Linux allows and Windows does not, and links that lead up the tree and to the
// root, go through a backup and a restore: the restored tree holds the source's own names and
// bytes, the links' targets as files or not at all.
TEST_F(CliRunsTest, NamesLinuxAllowsAndLinksRoundTrip) {
    const QByteArray src = QFile::encodeName(path(QStringLiteral("src")));
    // Each name becomes a file in src and a folder "dir <name>" holding a file of the same name.
    // The last two entries are non-ASCII byte sequences.
    const QList<QByteArray> names = {"10:30 notes.txt",
                                     "back\\slash",
                                     "new\nline",
                                     "quote\"name.txt",
                                     "a*b?c<d>e|f",
                                     "latin1 \xe9t\xe9",
                                     "\xef\x80\xba own code point"};
    for (const QByteArray& name : names) {
        ASSERT_EQ(::mkdir((src + "/dir " + name).constData(), 0755), 0);
        // Each file's content is its own full path, so a file restored under another name or with
        // swapped content breaks the map comparison.
        for (const QByteArray& file : {src + '/' + name, src + "/dir " + name + '/' + name}) {
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0) << file.toStdString();
            ASSERT_EQ(::write(fd, file.constData(), size_t(file.size())), file.size());
            ::close(fd);
        }
    }
    // Two folder links: one to the parent of src, one to the root.
    ASSERT_EQ(::symlink("..", (src + "/up").constData()), 0);
    ASSERT_EQ(::symlink("/", (src + "/sub/root").constData()), 0);
    ASSERT_EQ(
        cli({QStringLiteral("new"), QStringLiteral("Docs"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\Backups")}),
        0);
    QString out;
    ASSERT_EQ(backup(&out), 0) << out.toStdString();
    QString log;
    ASSERT_EQ(cli({QStringLiteral("log"), QStringLiteral("Docs")}, &log), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("The folder link is not followed:")))
        << log.toStdString();
    ASSERT_EQ(cli({QStringLiteral("restore"), QStringLiteral("Docs"), QStringLiteral("--to"),
                   path(QStringLiteral("out"))},
                  &out),
              0)
        << out.toStdString();

    std::map<QByteArray, QByteArray> source;
    // An empty relative makes every key start with "/".
    rawTree(src, {}, source);
    // Folder links are not gone down into, so they are not in the backup.
    source.erase("/up");
    source.erase("/sub/root");
    std::map<QByteArray, QByteArray> restored;
    // The restore recreates src under out.
    rawTree(QFile::encodeName(path(QStringLiteral("out/src"))), {}, restored);
    // Map equality demands the same names, folders and bytes, and no extra entries.
    EXPECT_EQ(restored, source);
}

// Both copies of the catalogue damaged: check names it, --repair rebuilds the catalogue from
// the sets, and every point restores again. A job whose own file is damaged does not run.
TEST_F(CliRunsTest, CheckFindsDamageAndRepairMakesThePointsWorkAgain) {
    ASSERT_EQ(
        cli({QStringLiteral("new"), QStringLiteral("Docs"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\Backups")}),
        0);
    // Three runs give three restore points.
    for (int run = 0; run < 3; ++run) {
        write(QStringLiteral("src/a.txt"), QByteArray::number(run), 400 - run * 10);
        ASSERT_EQ(backup(), 0) << run;
    }
    QString out;
    EXPECT_EQ(cli({QStringLiteral("check"), QStringLiteral("Docs")}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("The backup is sound: 3 restore point(s).")));

    // Overwrites six bytes in the middle of both the current and the previous catalogue.
    for (const char* name : {"dest/Backups/Docs.bmj", "dest/Backups/Docs.bmj.previous"}) {
        QFile f(path(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);
        f.write("damage");
    }
    EXPECT_EQ(cli({QStringLiteral("check"), QStringLiteral("Docs")}, &out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("The backup catalogue is damaged:")))
        << out.toStdString();
    EXPECT_TRUE(
        out.contains(QStringLiteral("The previous version of the backup catalogue is damaged:")));
    // Repair still ends with status 1, since damage was found, but it rebuilds the catalogue from
    // the set folders.
    EXPECT_EQ(
        cli({QStringLiteral("check"), QStringLiteral("Docs"), QStringLiteral("--repair")}, &out),
        1);
    EXPECT_TRUE(out.contains(QStringLiteral("rebuilt from the backup folder: 3 restore point(s)")))
        << out.toStdString();
    // After the repair a plain check passes again.
    EXPECT_EQ(cli({QStringLiteral("check"), QStringLiteral("Docs")}, &out), 0) << out.toStdString();
    ASSERT_EQ(cli({QStringLiteral("points"), QStringLiteral("Docs")}, &out), 0);
    EXPECT_EQ(out.count(QStringLiteral("(Full)")) + out.count(QStringLiteral("(Incremental)")), 3)
        << out.toStdString();
    // Point n holds the content written in run n-1, e.g. point 1 restores "0".
    for (int point = 1; point <= 3; ++point) {
        const QString to = QStringLiteral("out%1").arg(point);
        ASSERT_EQ(cli({QStringLiteral("restore"), QStringLiteral("Docs"), QStringLiteral("--to"),
                       path(to), QStringLiteral("--point"), QString::number(point)},
                      &out),
                  0)
            << out.toStdString();
        EXPECT_EQ(read(to + QStringLiteral("/src/a.txt")), QByteArray::number(point - 1));
    }
    // The next backup starts a new chain with a full set.
    ASSERT_EQ(backup(&out), 0) << out.toStdString();
    ASSERT_EQ(cli({QStringLiteral("log"), QStringLiteral("Docs")}, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("Target: full copy of the source.")));

    // A job file cut in half: the job is still listed, does not run and its file stays.
    const QString jobFile = path(QStringLiteral("config/Zembra Backup/Docs.kwd"));
    QFile f(jobFile);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray whole = f.readAll();
    // Cuts the job file to half its size.
    ASSERT_TRUE(f.resize(whole.size() / 2));
    f.close();
    // Kept so the test can show the failing run leaves the file untouched.
    const QByteArray cut = read(QStringLiteral("config/Zembra Backup/Docs.kwd"));
    QProcess p;
    p.setProcessEnvironment(m_env);
    // Started directly because cli() drops stderr, where the message is expected.
    p.start(QStringLiteral(ZEMBRA_CLI_EXE), {QStringLiteral("backup"), QStringLiteral("Docs")});
    ASSERT_TRUE(p.waitForFinished(60000));
    // Status 3 is expected for a job whose file cannot be read.
    EXPECT_EQ(p.exitCode(), 3);
    EXPECT_TRUE(
        QString::fromUtf8(p.readAllStandardError())
            .contains(QStringLiteral("could not be read. Open the job and save it again.")));
    EXPECT_EQ(read(QStringLiteral("config/Zembra Backup/Docs.kwd")), cut);
}

// One file back: a file that changes in runs 2 and 5 and is deleted in run 6 has three versions
// and a deletion, and each point restores that run's bytes of it and nothing else.
// One byte changed in the folder list of a full set: the check finds it, and the restore reads
// the set folder instead, ends with status 1 at once and makes no folder the backup did not hold.
TEST_F(CliRunsTest, ADamagedSetListIsFoundAndTheRestoreEndsWithStatusOne) {
    ASSERT_EQ(
        cli({QStringLiteral("new"), QStringLiteral("Docs"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\Backups")}),
        0);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("src/d"))));
    write(QStringLiteral("src/a.txt"), "a", 100);
    write(QStringLiteral("src/d/b.txt"), "b", 100);
    ASSERT_EQ(backup(), 0);
    const QString jobFolder = path(QStringLiteral("dest/Backups/Docs"));
    const QStringList sets = QDir(jobFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(sets.size(), 1);
    QFile list(jobFolder + u'/' + sets.first() + QStringLiteral("/_rd.kwl"));
    ASSERT_TRUE(list.open(QIODevice::ReadWrite));
    QByteArray bytes = list.readAll();
    bytes[3] = char(bytes[3] ^ 0x01); // "src" becomes "rrc"
    list.seek(0);
    list.write(bytes);
    list.close();

    QString out;
    EXPECT_EQ(cli({QStringLiteral("check"), QStringLiteral("Docs")}, &out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("The list is damaged:"))) << out.toStdString();
    // The restore still ends with status 1 while recreating the tree from the set folder.
    EXPECT_EQ(cli({QStringLiteral("restore"), QStringLiteral("Docs"), QStringLiteral("--to"),
                   path(QStringLiteral("out"))},
                  &out),
              1)
        << out.toStdString();
    // The restored tree equals the source exactly, so no folder is named after the damaged list.
    EXPECT_EQ(tree(QStringLiteral("out/src")), tree(QStringLiteral("src")));
    EXPECT_EQ(read(QStringLiteral("out/src/d/b.txt")), "b");
}

// Patterns are typed as the computer shows names: "/" separates, and the ":" of a name finds the
// file the backup stores with the mapped character; the output shows the ":" again.
TEST_F(CliRunsTest, PatternsTakeHostNames) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("src/Documents"))));
    write(QStringLiteral("src/Documents/10:30 notes.txt"), "at half past ten", 900);
    write(QStringLiteral("src/Documents/other.txt"), "other", 900);
    ASSERT_EQ(
        cli({QStringLiteral("new"), QStringLiteral("Docs"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\Backups")}),
        0);
    ASSERT_EQ(backup(), 0);
    QString out;
    // The path uses "/" and the ":" exactly as the host shows it.
    ASSERT_EQ(cli({QStringLiteral("versions"), QStringLiteral("Docs"),
                   QStringLiteral("src/Documents/10:30 notes.txt")},
                  &out),
              0)
        << out.toStdString();
    // The first output line is the stored path with backslashes, showing the ":" again.
    EXPECT_EQ(out.split(QLatin1Char('\n')).value(0),
              QStringLiteral("src\\Documents\\10:30 notes.txt"));
    ASSERT_EQ(cli({QStringLiteral("restore"), QStringLiteral("Docs"), QStringLiteral("--to"),
                   path(QStringLiteral("out")), QStringLiteral("--only"),
                   QStringLiteral("src/Documents/10:30*")},
                  &out),
              0)
        << out.toStdString();
    // Only the matching file comes back, and other.txt is left out.
    EXPECT_EQ(tree(QStringLiteral("out")),
              (QStringList{QStringLiteral("src"), QStringLiteral("src/Documents"),
                           QStringLiteral("src/Documents/10:30 notes.txt")}));
    EXPECT_EQ(read(QStringLiteral("out/src/Documents/10:30 notes.txt")), "at half past ten");
}

TEST_F(CliRunsTest, VersionsAndRestoreOfOneFile) {
    write(QStringLiteral("src/report.txt"), "v1", 900);
    write(QStringLiteral("src/other.txt"), "other", 900);
    ASSERT_EQ(
        cli({QStringLiteral("new"), QStringLiteral("Docs"), QStringLiteral("--source"),
             path(QStringLiteral("src")), QStringLiteral("--to"), QStringLiteral("E:\\Backups"),
             QStringLiteral("--full-every"), QStringLiteral("10")}),
        0);
    // seen[i] is report.txt's content at point i+1. "v1" is written before the job exists, "v2"
    // and "v5" in runs 2 and 5, and the empty entry stands for the deletion in run 6.
    const QByteArray seen[] = {"v1", "v2", "v2", "v2", "v5", {}};
    for (int run = 1; run <= 6; ++run) {
        if (run == 2 || run == 5)
            write(QStringLiteral("src/report.txt"), seen[run - 1], 800 - run);
        if (run == 6)
            QFile::remove(path(QStringLiteral("src/report.txt")));
        // other.txt changes in every run, so each run produces a point.
        write(QStringLiteral("src/other.txt"), QByteArray::number(run), 700 - run);
        ASSERT_EQ(backup(), 0) << run;
    }
    QString out;
    // Upper case, backslash and "?" still match src/report.txt, so matching ignores case and
    // accepts either separator.
    ASSERT_EQ(
        cli({QStringLiteral("versions"), QStringLiteral("Docs"), QStringLiteral("SRC\\REP*.t?t")},
            &out),
        0)
        << out.toStdString();
    // Five lines: the path, the deletion, then three 2-byte versions. The last is the full set
    // from run 1, so the newest comes first.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("src\\report.txt"));
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("deleted"))) << lines[1].toStdString();
    for (int i = 2; i <= 4; ++i)
        EXPECT_TRUE(lines[i].contains(QLatin1String(" 2 bytes"))) << lines[i].toStdString();
    EXPECT_TRUE(lines[4].contains(QLatin1String("(Full)")));

    for (int point = 1; point <= 6; ++point) {
        SCOPED_TRACE(point);
        const QString to = QStringLiteral("one%1").arg(point);
        ASSERT_EQ(cli({QStringLiteral("restore"), QStringLiteral("Docs"), QStringLiteral("--to"),
                       path(to), QStringLiteral("--point"), QString::number(point),
                       QStringLiteral("--only"), QStringLiteral("src\\report.txt")},
                      &out),
                  0)
            << out.toStdString();
        const QStringList restored = tree(to);
        // At the deletion point the restore yields nothing, or at most an empty src folder.
        if (seen[point - 1].isEmpty()) {
            EXPECT_TRUE(restored.isEmpty() || restored == QStringList{QStringLiteral("src")})
                << restored.join(u' ').toStdString();
        } else {
            EXPECT_EQ(restored,
                      (QStringList{QStringLiteral("src"), QStringLiteral("src/report.txt")}));
            EXPECT_EQ(read(to + QStringLiteral("/src/report.txt")), seen[point - 1]);
        }
    }
    // A pattern that matches nothing is said so, and nothing starts.
    EXPECT_EQ(
        cli({QStringLiteral("versions"), QStringLiteral("Docs"), QStringLiteral("*.pdf")}, &out),
        3);
    EXPECT_EQ(
        cli({QStringLiteral("restore"), QStringLiteral("Docs"), QStringLiteral("--to"),
             path(QStringLiteral("none")), QStringLiteral("--only"), QStringLiteral("*.pdf")}),
        3);
}
