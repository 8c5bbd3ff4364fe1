// Whole runs through the real zembra-cli on temporary drives: a mirror kept up to date, and an
// incremental job across its full copies and retention.
#include "tests/app/ChildArea.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class CliRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_area.isValid());
        m_env.insert(QStringLiteral("ZEMBRA_DRIVES"),
                     QStringLiteral("E:=") + path(QStringLiteral("dest")));
    }

    QString path(const QString& relative) const { return m_area.path(relative); }

    // Writes a file and gives it a last-write time `age` seconds in the past, so that each change
    // has a time of its own.
    void write(const QString& relative, const QByteArray& bytes, int age) {
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.setFileTime(QDateTime::currentDateTime().addSecs(-age),
                      QFileDevice::FileModificationTime);
    }

    QByteArray read(const QString& relative) const {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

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
        return cli({QStringLiteral("backup"), QStringLiteral("Docs")}, out);
    }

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

} // namespace

TEST_F(CliRunsTest, MirrorFollowsTheSourceAcrossRuns) {
    write(QStringLiteral("src/a.txt"), "a1", 500);
    write(QStringLiteral("src/sub/b.txt"), "b1", 500);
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
    QDir(path(QStringLiteral("src/sub"))).removeRecursively(); // folder gone
    QString out;
    ASSERT_EQ(backup(&out), 0) << out.toStdString();
    EXPECT_EQ(tree(QStringLiteral("dest/Backups/Docs")),
              (QStringList{QStringLiteral("src"), QStringLiteral("src/a.txt"),
                           QStringLiteral("src/new.txt")}));
    EXPECT_EQ(read(QStringLiteral("dest/Backups/Docs/src/a.txt")), "a2");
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
        write(QStringLiteral("src/a.txt"), QByteArray::number(run), 400 - run * 10);
        ASSERT_EQ(backup(), 0) << run;
    }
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
