// Content hashes through the real zembra-cli: stored copies damaged in every way a disk or a
// person damages them, found by check, check --verify-data and restore; incremental chains;
// sets made before hashes were kept; what versions says about content.
#include "tests/app/ChildArea.h"

#include "base/uTextFile.h"
#include "engine/uStorageCatalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace zembra;

const QByteArray kA = "1234 the stored file a 5678";

class CliHashesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_area.isValid());
        m_area.env().insert(QStringLiteral("ZEMBRA_DRIVES"),
                            QStringLiteral("E:=") + path(QStringLiteral("dest")));
    }

    QString path(const QString& relative) const { return m_area.path(relative); }

    void write(const QString& relative, const QByteArray& bytes, int age) {
        ASSERT_TRUE(m_area.write(relative, bytes, age)) << relative.toStdString();
    }
    QByteArray read(const QString& relative) const { return m_area.read(relative); }

    // Standard output and error together: the findings go to the one, the run's errors to the
    // other.
    int cli(const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.setProcessEnvironment(m_area.env());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(ZEMBRA_CLI_EXE), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        if (out)
            *out = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    void newJob(const QStringList& more = {}) {
        ASSERT_EQ(cli(QStringList{QStringLiteral("new"), QStringLiteral("Docs"),
                                  QStringLiteral("--source"), path(QStringLiteral("src")),
                                  QStringLiteral("--to"), QStringLiteral("E:\\Backups")} +
                      more),
                  0);
    }
    int backup() { return cli({QStringLiteral("backup"), QStringLiteral("Docs")}); }
    int check(QString& out, const QStringList& more = {}) {
        return cli(QStringList{QStringLiteral("check"), QStringLiteral("Docs")} + more, &out);
    }
    // The restore's status, with its output and its run log.
    int restore(const QString& to, QString& out, const QStringList& more = {}) {
        const int status = cli(QStringList{QStringLiteral("restore"), QStringLiteral("Docs"),
                                           QStringLiteral("--to"), path(to)} +
                                   more,
                               &out);
        QString log;
        cli({QStringLiteral("log"), QStringLiteral("Docs")}, &log);
        out += log;
        return status;
    }

    QString jobFolder() const { return path(QStringLiteral("dest/Backups/Docs")); }
    QStringList sets() const {
        return QDir(jobFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The stored copy of `relative` (below the source folder) in `set`.
    QString stored(const QString& set, const QString& relative) const {
        QDirIterator it(jobFolder() + u'/' + set, {relative}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

    zembra::test::ChildArea m_area{"src", "dest/Backups"};
};

bool Rewrite(const QString& file, const std::function<void(QByteArray&)>& change) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = f.readAll();
    f.close();
    change(bytes);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// Each damage of one stored copy, beside a sound one, through the three ways of looking at a
// backup. A change that keeps the size is invisible without reading the data: the plain check
// says nothing of it, and the data check and the restore find it. The restore writes the
// damaged copy all the same (a damaged copy is better than none), and a damaged hash file is
// named as such and never makes a sound file look damaged.
TEST_F(CliHashesTest, EveryDamageIsFoundByTheDataCheckAndTheRestore) {
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage; // of a.txt's copy; none: the copy is deleted
        bool ofHashFile;
        bool plainCheckSees;
        const char* finding;
    };
    const auto flip = [](qsizetype at) {
        return [at](QByteArray& b) {
            const qsizetype i = at < 0 ? b.size() + at : at;
            b[i] = char(b[i] ^ 0x08);
        };
    };
    const Case cases[] = {
        {"byte changed at the start", flip(0), false, false, "The stored file is damaged:"},
        {"byte changed in the middle", flip(kA.size() / 2), false, false,
         "The stored file is damaged:"},
        {"byte changed at the end", flip(-1), false, false, "The stored file is damaged:"},
        {"truncated", [](QByteArray& b) { b.truncate(b.size() / 2); }, false, true,
         "The stored file is damaged:"},
        {"grown", [](QByteArray& b) { b += "more"; }, false, true, "The stored file is damaged:"},
        {"deleted", {}, false, true, nullptr},
        {"hash file damaged", flip(40), true, true, "The hash file is damaged:"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path(QStringLiteral("dest/Backups"))).removeRecursively();
        QDir().mkpath(path(QStringLiteral("dest/Backups")));
        if (round++ == 0) {
            write(QStringLiteral("src/a.txt"), kA, 100);
            write(QStringLiteral("src/b.txt"), "bbbb", 100);
            newJob();
        }
        ASSERT_EQ(backup(), 0);
        ASSERT_EQ(sets().size(), 1);
        const QString set = sets().first();
        const QString a = stored(set, QStringLiteral("a.txt"));
        ASSERT_FALSE(a.isEmpty());
        QString out;
        ASSERT_EQ(check(out, {QStringLiteral("--verify-data")}), 0) << out.toStdString();

        if (c.ofHashFile)
            ASSERT_TRUE(
                Rewrite(jobFolder() + u'/' + set + QStringLiteral("/_hashes.kwl"), c.damage));
        else if (c.damage)
            ASSERT_TRUE(Rewrite(a, c.damage));
        else
            ASSERT_TRUE(QFile::remove(a));

        EXPECT_EQ(check(out), c.plainCheckSees ? 1 : 0) << out.toStdString();
        if (c.ofHashFile) {
            EXPECT_TRUE(out.contains(QStringLiteral("The hash file is damaged:")));
        }

        EXPECT_EQ(check(out, {QStringLiteral("--verify-data")}), 1) << out.toStdString();
        const QString named = c.finding ? QString::fromLatin1(c.finding) + u' '
                                        : QStringLiteral("The stored file is missing: ");
        EXPECT_TRUE(out.contains(named)) << out.toStdString();
        if (!c.ofHashFile) { // the damaged file is named with its set
            EXPECT_TRUE(out.contains(set + QStringLiteral("\\src\\a.txt"))) << out.toStdString();
        }
        EXPECT_FALSE(out.contains(QStringLiteral("b.txt"))) << out.toStdString();
        if (c.ofHashFile) {
            EXPECT_FALSE(out.contains(QStringLiteral("The stored file is"))) << out.toStdString();
        }

        const QString to = QStringLiteral("out%1").arg(round);
        EXPECT_EQ(restore(to, out), 1) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("is finished with errors"))) << out.toStdString();
        EXPECT_EQ(read(to + QStringLiteral("/src/b.txt")), "bbbb");
        if (c.ofHashFile) {
            EXPECT_TRUE(out.contains(QStringLiteral("ERROR: The hash file is damaged:")));
            EXPECT_FALSE(out.contains(QStringLiteral("The stored file is"))) << out.toStdString();
            EXPECT_EQ(read(to + QStringLiteral("/src/a.txt")), kA);
        } else if (c.damage) {
            EXPECT_TRUE(out.contains(QStringLiteral("ERROR: The stored file is damaged: ")))
                << out.toStdString();
            QByteArray damaged = kA;
            c.damage(damaged);
            EXPECT_EQ(read(to + QStringLiteral("/src/a.txt")), damaged);
            // Asked to, the restore leaves the damaged copy out.
            const QString skipped = to + QStringLiteral("-skipped");
            EXPECT_EQ(restore(skipped, out, {QStringLiteral("--skip-damaged")}), 1);
            EXPECT_TRUE(out.contains(QStringLiteral("The damaged file is not restored:")))
                << out.toStdString();
            EXPECT_FALSE(QFile::exists(path(skipped + QStringLiteral("/src/a.txt"))));
            EXPECT_EQ(read(skipped + QStringLiteral("/src/b.txt")), "bbbb");
        }
    }
}

// A file unchanged since the full set lies in the full set only: the data check and a restore
// of the newest increment name its damage there; the increment's own file is sound.
TEST_F(CliHashesTest, AnIncrementalChainIsVerifiedInTheSetThatHoldsEachFile) {
    write(QStringLiteral("src/a.txt"), kA, 300);
    write(QStringLiteral("src/b.txt"), "b1", 300);
    newJob();
    ASSERT_EQ(backup(), 0);
    write(QStringLiteral("src/b.txt"), "b2", 200);
    ASSERT_EQ(backup(), 0);
    const QStringList all = sets();
    ASSERT_EQ(all.size(), 2);
    ASSERT_TRUE(all[0].endsWith(QLatin1String("(Full)")));
    ASSERT_TRUE(all[1].endsWith(QLatin1String("(Incremental)")));
    ASSERT_TRUE(stored(all[1], QStringLiteral("a.txt")).isEmpty());
    ASSERT_TRUE(
        Rewrite(stored(all[0], QStringLiteral("a.txt")), [](QByteArray& b) { b[5] = 'X'; }));

    QString out;
    EXPECT_EQ(check(out, {QStringLiteral("--verify-data")}), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("The stored file is damaged: "))) << out.toStdString();
    EXPECT_TRUE(out.contains(all[0] + QStringLiteral("\\src\\a.txt"))) << out.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("The stored file is")), 1) << out.toStdString();

    EXPECT_EQ(restore(QStringLiteral("out"), out), 1);
    EXPECT_TRUE(out.contains(all[0] + QStringLiteral("\\src\\a.txt"))) << out.toStdString();
    EXPECT_EQ(read(QStringLiteral("out/src/b.txt")), "b2");
}

// A set made before hashes were kept: no hash file, and sums of the four lists alone. It stays
// sound to the check and restorable; the data check says it cannot judge it.
TEST_F(CliHashesTest, ASetWithoutHashesStaysReadable) {
    write(QStringLiteral("src/a.txt"), kA, 100);
    newJob();
    ASSERT_EQ(backup(), 0);
    const QString set = jobFolder() + u'/' + sets().first();
    ASSERT_TRUE(QFile::remove(set + QStringLiteral("/_hashes.kwl")));
    std::array<QByteArray, 4> lists;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        QFile list(set + u'/' + kSetListNames[i]);
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        lists[i] = list.readAll();
    }
    QFile sums(set + QStringLiteral("/_sums.kwl"));
    ASSERT_TRUE(sums.open(QIODevice::WriteOnly | QIODevice::Truncate));
    sums.write(SetListSumsContent(lists));
    sums.close();

    QString out;
    EXPECT_EQ(check(out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("The set has no content hashes:")));
    EXPECT_EQ(check(out, {QStringLiteral("--verify-data")}), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("its files are not verified")));
    EXPECT_EQ(restore(QStringLiteral("out"), out), 0) << out.toStdString();
    EXPECT_EQ(read(QStringLiteral("out/src/a.txt")), kA);

    // A hash file the sums name and the set lacks is lost, not old.
    write(QStringLiteral("src/a.txt"), "new", 50);
    ASSERT_EQ(cli({QStringLiteral("backup"), QStringLiteral("Docs")}), 0);
    const QString newest = jobFolder() + u'/' + sets().last();
    ASSERT_TRUE(QFile::remove(newest + QStringLiteral("/_hashes.kwl")));
    EXPECT_EQ(check(out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("The hash file is missing:"))) << out.toStdString();
}

// versions tells a version whose content is the same as the older one (only its time changed)
// from one whose content changed, and says when it cannot know.
TEST_F(CliHashesTest, VersionsSayWhetherTheContentChanged) {
    write(QStringLiteral("src/a.txt"), "v1", 900);
    newJob({QStringLiteral("--full-every"), QStringLiteral("10")});
    ASSERT_EQ(backup(), 0);
    write(QStringLiteral("src/a.txt"), "v1", 800); // touched: a new time, the same bytes
    ASSERT_EQ(backup(), 0);
    write(QStringLiteral("src/a.txt"), "v2", 700);
    ASSERT_EQ(backup(), 0);
    QString out;
    ASSERT_EQ(
        cli({QStringLiteral("versions"), QStringLiteral("Docs"), QStringLiteral("*a.txt")}, &out),
        0);
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << out.toStdString();
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("content changed"))) << out.toStdString();
    EXPECT_TRUE(lines[2].endsWith(QLatin1String("same content as the older version")))
        << out.toStdString();
    EXPECT_FALSE(lines[3].contains(QLatin1String("content"))) << out.toStdString();
}

TEST_F(CliHashesTest, SampleGoesWithTheDataCheckAndTakesAPercentage) {
    write(QStringLiteral("src/a.txt"), kA, 100);
    newJob();
    ASSERT_EQ(backup(), 0);
    QString out;
    EXPECT_EQ(check(out, {QStringLiteral("--sample"), QStringLiteral("50")}), 3);
    for (const char* bad : {"0", "101", "x"})
        EXPECT_EQ(check(out, {QStringLiteral("--verify-data"), QStringLiteral("--sample"),
                              QLatin1String(bad)}),
                  3)
            << bad;
    EXPECT_EQ(check(out, {QStringLiteral("--verify-data"), QStringLiteral("--sample"),
                          QStringLiteral("100")}),
              0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("1 file(s) read back whole and sound")))
        << out.toStdString();
}

} // namespace
